/*
 * Draws one frame of the setup wizard and applies that frame's click to the wizard's state. The
 * window function obtains a SetupFrame only while the window shows its body; show_setup_wizard
 * then updates the state, builds one WizardView from it and hands both to a short-lived Frame,
 * which draws the header, the current step's body, the footer and the navigation row. A click is
 * only recorded while drawing and applied after it, so the view on screen stays consistent to the
 * end of the frame. A web link that fails to open is reported beside the event, not through it.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/link.hpp"
#include "velmora/foundation/spinner.hpp"
#include "velmora/foundation/text_document.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/setup/setup_event.hpp"
#include "velmora/setup/wizard_view.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"
#include "wizard_texts.hpp"

namespace velmora::setup_ui {

namespace {

using foundation::TextTone;

constexpr foundation::TextStyle kHeadingStyle{foundation::FontFamily::Bold, 20.0f};
constexpr float kDocumentMaxHeight = 350.0f;
constexpr float kEulaMaxHeight = 300.0f;
constexpr float kSpinnerRadius = 7.0f;

// The height is multiplied by the toolkit's scale, so gap(10) at scale 2 adds 20 pixels; ImGui's
// own item spacing comes on top.
void gap(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

void heading(std::string_view text) {
    foundation::label(text, kHeadingStyle, TextTone::Strong);
}

void text(std::string_view s) {
    foundation::label(s, foundation::kBodyTextStyle, foundation::TextTone::Strong);
}

// The texts a step says in sentences, and the paths it names, wrap at the
// window's edge: the window may be as narrow as a small main window.
void paragraph(std::string_view s) {
    foundation::wrapped_label(s, foundation::kBodyTextStyle, foundation::TextTone::Strong);
}

void weak_paragraph(std::string_view s) {
    foundation::wrapped_label(s, foundation::kBodyTextStyle, foundation::TextTone::Weak);
}

void monospace(std::string_view s) {
    foundation::wrapped_label(s, foundation::kMonospaceTextStyle, TextTone::Strong);
}

void green(std::string_view s) {
    foundation::wrapped_label(s, foundation::kBodyTextStyle, kReadyColour);
}

// A button under a fixed id whatever its text, enabled or greyed. The text
// may hold catalogue words, so it is painted over an unlabelled button and
// never becomes a label.
bool button(std::string_view label, std::string_view id, bool enabled) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The end pointer is passed because a string_view need not end in a null. The text is measured
    // whole, even past a "##", which matches AddText below.
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    // Text plus padding on both sides, as ImGui sizes a labelled button: a text 80 wide with a
    // padding of 4 gives 88.
    const ImVec2 size(text.x + (style.FramePadding.x * 2.0f),
                      text.y + (style.FramePadding.y * 2.0f));
    // ImGui hides what follows "##" but still hashes it, so "##back" stays the same widget when
    // the visible words change.
    const std::string hidden = fmt::format("##{}", id);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(hidden.c_str(), size);
    // Reads the rectangle of the button just submitted, so no other item may come between the two.
    const ImVec2 at(ImGui::GetItemRectMin().x + style.FramePadding.x,
                    ImGui::GetItemRectMin().y + style.FramePadding.y);
    // The colour is fetched before EndDisabled because BeginDisabled lowers the style's alpha,
    // which GetColorU32 applies; fetched later, a greyed button would carry a bright label.
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    ImGui::EndDisabled();
    return clicked && enabled;
}

void install_folder(std::string_view folder) {
    text(kInstallFolder);
    ImGui::SameLine();
    monospace(folder);
}

// One frame's drawing: the events of its clicks and the link's refusal.
struct Frame {
    // Both references are borrowed from the caller, so a Frame must not outlive the call that made
    // it.
    const setup::SetupFrame& frame;
    platform::Launcher& launcher;
    std::optional<setup::SetupEvent> event;
    std::optional<std::string> link_error;

    // The first event of a frame wins and later ones are dropped, so the caller has at most one
    // event to apply. The body is drawn before the navigation row and so takes precedence over it.
    void click(setup::SetupEvent e) {
        if (!event) {
            event = std::move(e);
        }
    }

    // Opening a page records no setup event. A success leaves link_error as it was; a second
    // refusal in the same frame would replace the first.
    void open(std::string_view url) {
        if (auto opened = launcher.open_web_page(url); !opened) {
            link_error = std::move(opened.error());
        }
    }

    void header(const setup::WizardView& view) {
        // A dash goes before each entry but the first, so three entries get two dashes.
        for (std::size_t i = 0; i < view.header.size(); ++i) {
            if (i > 0) {
                ImGui::SameLine();
                foundation::weak_label("—");
                ImGui::SameLine();
            }
            const setup::HeaderEntry& entry = view.header[i];
            foundation::label(entry.text, foundation::kBodyTextStyle,
                              entry.current ? TextTone::Strong : TextTone::Weak);
            // Probe names count from 1 while the loop counts from 0: the first entry is
            // "setup.step.1".
            foundation::probe_item(fmt::format("setup.step.{}", i + 1));
        }
    }

    // The body overloads are chosen by std::visit from the type held in view.body, so a step type
    // that fits no overload fails to compile instead of drawing nothing.
    void body(const setup::WelcomeView& v) {
        gap(10.0f);
        heading(kWelcomeHeading);
        gap(8.0f);
        foundation::text_document("velmora_setup_readme", welcome_text(), kDocumentMaxHeight);
        gap(8.0f);
        weak_paragraph(v.notice);
    }

    void body(const setup::EulaView& v) {
        gap(10.0f);
        heading(kEulaHeading);
        paragraph(kEulaIntro);
        gap(8.0f);
        foundation::text_document("velmora_setup_eula", eula_text(), kEulaMaxHeight);
        gap(8.0f);
        // The checkbox flips this local copy, since the view is const. The state changes only when
        // the event is applied, and the next frame's view brings the new value back.
        bool accepted = v.accepted;
        const std::string check(kEulaCheck);
        if (ImGui::Checkbox(check.c_str(), &accepted)) {
            click(setup::SetEulaAccepted{accepted});
        }
        foundation::probe_item("setup.eula_check");
    }

    void body(const setup::OnnxView& v) {
        gap(10.0f);
        heading(kOnnxHeading);
        paragraph(kOnnxIntro);
        gap(8.0f);
        install_folder(v.install_folder);
        if (v.active_runtime) {
            green(*v.active_runtime);
            foundation::probe_item("setup.active_runtime");
            gap(4.0f);
        }
        // Without a chooser the step ends here, with no combo, details, license link or download
        // button.
        if (!v.chooser) {
            foundation::label(kNoPlatform, foundation::kBodyTextStyle, kNoPlatformColour);
            foundation::probe_item("setup.no_platform");
            return;
        }
        const setup::RuntimeChooser& c = *v.chooser;
        // On the line of the combo's text.
        ImGui::AlignTextToFramePadding();
        text(kComponentLabel);
        ImGui::SameLine();
        // The null preview and the CustomPreview flag leave the combo's face empty;
        // BeginComboPreview below paints it, so the face can use the toolkit's text style.
        if (ImGui::BeginCombo("##setup_runtime_combo", nullptr, ImGuiComboFlags_CustomPreview)) {
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                // Taken before the selectable moves the cursor to the next line. SameLine(x) then
                // returns to the start of the row, and the text lands on top of the selectable.
                const float x = ImGui::GetCursorPosX();
                if (ImGui::Selectable("##entry", c.items[i].selected)) {
                    // Only the index is recorded; it refers to the items of this frame's view, and
                    // the event is applied before that view is gone.
                    click(setup::SelectRuntime{i});
                }
                ImGui::SameLine(x);
                text(c.items[i].text);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        } else {
            foundation::probe_item("setup.runtime_combo");
        }
        if (ImGui::BeginComboPreview()) {
            text(c.face);
            ImGui::EndComboPreview();
        }
        paragraph(c.details);
        if (c.hint) {
            foundation::warning_label(*c.hint);
            foundation::probe_item("setup.runtime_hint");
        }
        paragraph(kArchiveNote);
        if (foundation::link(kLicenseLink).clicked) {
            open(setup::onnx_runtime_license_url);
        }
        foundation::probe_item("setup.runtime_license");
        // The label comes from the view and may change with the state, while the id stays fixed,
        // so ImGui keeps treating it as one button.
        if (button(c.download_label, "download_runtime", c.download_enabled)) {
            click(setup::DownloadRuntime{});
        }
        foundation::probe_item("setup.download_runtime");
    }

    void voice_row(const setup::VoiceRow& row) {
        // Each row's checkbox is labelled "##sel", so the voice's id on the ID stack keeps them
        // apart. It also ties the checkbox to the voice and not to its position in the list.
        ImGui::PushID(row.id.data(), row.id.data() + row.id.size());
        bool ticked = row.ticked;
        ImGui::BeginDisabled(!row.enabled);
        // BeginDisabled already stops the checkbox from changing; the second test keeps a disabled
        // row from recording an event even without it.
        if (ImGui::Checkbox("##sel", &ticked) && row.enabled) {
            click(setup::SetVoiceSelected{row.id, ticked});
        }
        ImGui::EndDisabled();
        foundation::probe_item(fmt::format("setup.voice.{}", row.id));
        ImGui::SameLine();
        foundation::strong_label(row.name);
        ImGui::SameLine();
        foundation::weak_label(row.version);
        ImGui::SameLine();
        if (row.installed) {
            green(row.status);
        } else {
            foundation::weak_label(row.status);
        }
        ImGui::PopID();
    }

    void body(const setup::VoicesView& v) {
        gap(10.0f);
        heading(kVoicesHeading);
        paragraph(kVoicesIntro);
        install_folder(v.install_folder);
        gap(6.0f);
        // As high as its rows from the step's first frame (a child that
        // fitted its content would be empty until it had measured it), up to
        // its most; a row is one check box high.
        const foundation::ToolkitContext& t = foundation::toolkit();
        const float rows = static_cast<float>(v.rows.size());
        // Each row counts as a frame plus its spacing, less the spacing after the last one: 3 rows
        // with a frame of 20 and a spacing of 4 give 3 × 24 − 4 = 68. With no rows this would be
        // −4, and BeginChild reads zero or negative heights as relative to the space left, hence
        // the minimum of 1.
        const float height = std::min(
            std::max((rows * ImGui::GetFrameHeightWithSpacing()) - ImGui::GetStyle().ItemSpacing.y,
                     1.0f),
            kVoicesMaxHeight * t.scale);
        if (ImGui::BeginChild("velmora_setup_voices", ImVec2(0.0f, height))) {
            foundation::probe_window("setup.voices");
            for (const setup::VoiceRow& row : v.rows) {
                voice_row(row);
            }
        }
        // EndChild is called whether or not BeginChild returned true, as ImGui requires for child
        // windows.
        ImGui::EndChild();
        // The links and the checkbox appear together or not at all, depending on whether the view
        // has terms.
        if (v.terms) {
            gap(6.0f);
            text(kVoiceTerms);
            for (std::size_t i = 0; i < v.terms->links.size(); ++i) {
                const setup::VoiceTerm& term = v.terms->links[i];
                ImGui::SameLine();
                // The index on the ID stack keeps two links apart even when their names are equal.
                ImGui::PushID(static_cast<int>(i));
                if (foundation::link(term.name).clicked) {
                    open(term.url);
                }
                ImGui::PopID();
            }
            bool accepted = v.terms->accepted;
            const std::string check(kTermsCheck);
            if (ImGui::Checkbox(check.c_str(), &accepted)) {
                click(setup::SetTermsAccepted{accepted});
            }
            foundation::probe_item("setup.terms_check");
        }
        if (button(v.download_label, "download_voices", v.download_enabled)) {
            click(setup::DownloadVoices{});
        }
        foundation::probe_item("setup.download_voices");
    }

    void body(const setup::ReadyView& v) {
        gap(18.0f);
        heading(kReadyHeading);
        paragraph(kReadyIntro);
        weak_paragraph(kReadyNote);
        gap(14.0f);
        if (v.runtime) {
            green(*v.runtime);
        }
        if (v.voice) {
            green(*v.voice);
        }
        gap(8.0f);
        weak_paragraph(v.library);
    }

    // Error and busy status are independent: either, both or neither may appear, each under its
    // own separator and the error first.
    void footer(const setup::WizardView& view, platform::Repaint& repaint) {
        if (view.error) {
            ImGui::Separator();
            foundation::error_label(*view.error);
            foundation::probe_item("setup.error");
            paragraph(kRetryAdvice);
        }
        if (view.busy_status) {
            ImGui::Separator();
            foundation::spinner(kSpinnerRadius);
            // Asks for a later frame so that the spinner keeps turning without input. The request
            // is renewed on each frame drawn with a busy status and stops with it. The cast is
            // needed because seconds in floating point do not convert implicitly to whole
            // nanoseconds; 0.05 s would become 50,000,000 ns.
            repaint.request_repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(foundation::kSpinnerRepaintSeconds)));
            ImGui::SameLine();
            paragraph(*view.busy_status);
            foundation::probe_item("setup.status");
        }
    }

    // The left button keeps the id "back" on every step, but on the welcome step it means setting
    // up later, so its event and probe name change there.
    void navigation(const setup::WizardView& view, bool welcome) {
        ImGui::Separator();
        const setup::Navigation& nav = view.navigation;
        if (button(nav.back_label, "back", nav.back_enabled)) {
            // Both arms are wrapped in SetupEvent because the two event types differ and the
            // conditional needs one common type.
            click(welcome ? setup::SetupEvent{setup::SetUpLater{}}
                          : setup::SetupEvent{setup::Back{}});
        }
        foundation::probe_dialog_button(welcome ? "setup.later" : "setup.back");
        const ImGuiStyle& style = ImGui::GetStyle();
        // Must match the width button() computes, or the forward button would miss the right edge.
        // With the content ending at 600, a text 72 wide and a padding of 4, the button is 80 wide
        // and starts at 520.
        const float width =
            ImGui::CalcTextSize(nav.forward_label.c_str()).x + (style.FramePadding.x * 2.0f);
        ImGui::SameLine(ImGui::GetContentRegionMax().x - width);
        if (button(nav.forward_label, "forward", nav.forward_enabled)) {
            click(setup::Forward{});
        }
        foundation::probe_dialog_button("setup.forward");
    }
};

}  // namespace

// Draws into the current ImGui window, so the caller must have begun one.
app_state::SetupAnswer show_setup_wizard(setup::SetupState& state, const setup::SetupFrame& frame,
                                         platform::Launcher& launcher, platform::Repaint& repaint) {
    // The state takes in the frame before the view is built from it, and apply() below gets the
    // same frame, so the click is judged against the inputs that were drawn.
    setup::begin_frame(state, frame);
    const setup::WizardView view = setup::wizard_view(state, frame);
    Frame f{frame, launcher, std::nullopt, std::nullopt};
    // The steps scroll in what the window leaves above the navigation row,
    // which stays in sight however small a main window makes the window.
    if (ImGui::BeginChild("velmora_setup_body",
                          ImVec2(0.0f, foundation::body_height_above_buttons()))) {
        f.header(view);
        ImGui::Separator();
        std::visit([&f](const auto& body) { f.body(body); }, view.body);
        f.footer(view, repaint);
    }
    ImGui::EndChild();
    // Drawn after EndChild, and so outside the scrolling area, even when the body is clipped.
    f.navigation(view, std::holds_alternative<setup::WelcomeView>(view.body));

    app_state::SetupAnswer answer;
    // Passed on whether or not there was an event, so a refused link is reported on a frame with
    // no other click.
    answer.link_error = std::move(f.link_error);
    if (f.event) {
        setup::EventOutcome outcome = setup::apply(state, *f.event, frame);
        // The wish to close is only reported; the window's show flag is left for the caller to
        // clear.
        answer.close = outcome.close_requested;
        answer.action = std::move(outcome.action);
    }
    return answer;
}

namespace {

// Begins the window, and with it shown, draws the body over `frame()`.
template <typename MakeFrame>
app_state::SetupAnswer setup_window(bool& show_setup, setup::SetupState& state,
                                    const MakeFrame& frame, platform::Launcher& launcher,
                                    platform::Repaint& repaint) {
    // A hidden window returns this empty answer without asking for a frame.
    app_state::SetupAnswer answer;
    if (!show_setup) {
        return answer;
    }
    const float scale = foundation::toolkit().scale;
    const std::string title(kSetupWindowTitle);
    // Its own size, or the main window's where that is smaller: its body
    // scrolls there.
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = title.c_str(),
        .first_size = ImVec2(kSetupWindowWidth * scale, kSetupWindowHeight * scale),
        .fixed_size = true,
    });
    if (ImGui::Begin(title.c_str(), &show_setup,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        foundation::probe_window("setup.window");
        // frame() is called only here, so a hidden or collapsed window gathers nothing. A frame
        // returned by value lives until the end of this statement, which covers the whole call.
        answer = show_setup_wizard(state, frame(), launcher, repaint);
    }
    ImGui::End();
    return answer;
}

}  // namespace

app_state::SetupAnswer show_setup_window(bool& show_setup, setup::SetupState& state,
                                         const SetupWindowInputs& inputs) {
    // The lambda puts off gathering the inputs until the window is known to be shown.
    return setup_window(
        show_setup, state,
        [&inputs] {
            return setup::SetupFrame::gather(inputs.settings, inputs.busy, inputs.status);
        },
        inputs.launcher, inputs.repaint);
}

// Takes a frame the caller has already built, so the wizard can be drawn from chosen inputs
// instead of gathered ones.
app_state::SetupAnswer show_setup_window(bool& show_setup, setup::SetupState& state,
                                         const setup::SetupFrame& frame,
                                         platform::Launcher& launcher, platform::Repaint& repaint) {
    // The return type is spelled out because a deduced one would drop the reference and copy the
    // frame.
    return setup_window(
        show_setup, state, [&frame]() -> const setup::SetupFrame& { return frame; }, launcher,
        repaint);
}

}  // namespace velmora::setup_ui
