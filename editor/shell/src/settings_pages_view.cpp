/*
 * Draws the settings pages with Dear ImGui, in immediate mode: each call builds a short-lived
 * Page, draws one category and writes edits straight into the caller's settings. Page's small
 * helpers pair each control with a probe name made from the page's prefix, and the page methods
 * string those helpers together. Within a page, order matters: a control that depends on another
 * reads the setting after the other has been drawn, so a change shows in the same frame. The
 * export and keybind pages are handed to callbacks in the context instead.
 */
#include <array>
#include <cfloat>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/settings_controls.hpp"
#include "velmora/shell/settings_pages.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

using app_state::SettingsCategory;
using settings::AppSettings;

// The widths are for a scale of 1 and are multiplied by the toolkit scale where they are used: at
// 1.5, a 140 wide combo takes 210.
constexpr float kComboWidth = 140.0f;
constexpr float kWideComboWidth = 160.0f;
constexpr float kHostComboWidth = 190.0f;
constexpr float kDeviceComboWidth = 300.0f;
constexpr float kQuantizeComboWidth = 72.0f;
constexpr float kRuntimeComboWidth = 200.0f;

// Continues the row with a small button labelled `text` when it fits in the
// window's width, else starts the next line, so the button stays in reach.
void same_line_for_small_button(const char* text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A button is as wide as its text plus the horizontal frame padding on both sides.
    const float width = ImGui::CalcTextSize(text).x + 2.0f * style.FramePadding.x;
    // SameLine comes first so that the space measured next is what remains on the current row,
    // after the previous item. NewLine then undoes it when the button would not fit.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) {
        ImGui::NewLine();
    }
}
constexpr float kFrameLoopGap = 8.0f;

// In the label arrays given to `combo`, a label's position is the integer value of the setting it
// stands for. Reordering labels without the matching enumerators would make saved settings mean
// something else.
constexpr std::array<std::string_view, 3> kRunModeLabels{"Reactive", "Continuous", "While playing"};
constexpr std::array<std::string_view, 4> kSeekDockLabels{"Free (pixel)", "Grid", "Note edges",
                                                          "Grid + notes"};
constexpr std::array<std::string_view, 4> kQuantizeLabels{"1/4", "1/8", "1/16", "1/32"};
constexpr std::array<std::string_view, 2> kLanguageLabels{"English", "Tiếng Việt"};
constexpr std::array<std::string_view, 2> kModelNameLabels{"Romanized", "Localized"};
constexpr std::array<std::string_view, 2> kPresenceLabels{"Silent", "On"};
constexpr std::array<std::string_view, 2> kRendererLabels{settings::kRendererTexts[0].label,
                                                          settings::kRendererTexts[1].label};

// Display text only. What gets stored is the host's own listed name or an empty device name, never
// this string.
constexpr std::string_view kSystemDefault = "System default";

// One page's drawing: its context, the language and its probe prefix.
class Page {
  public:
    // Language and scale are read once here, so a language picked while the page is being drawn
    // changes its texts when the next Page is built.
    Page(SettingsPageContext& c, SettingsCategory page)
        : c_(c),
          s_(c.settings),
          prefix_(settings_page_probe_name(page)),
          vietnamese_(c.settings.language == settings::UiLanguage::Vietnamese),
          scale_(foundation::toolkit().scale) {}

    void frame();
    void synthesis();
    void audio_output();
    void graphics();
    void window();
    void playhead();
    void editor();

  private:
    [[nodiscard]] std::string_view tr(std::string_view english, std::string_view vietnamese) const {
        return vietnamese_ ? vietnamese : english;
    }
    // The prefix "settings.page.frame" and the control "run_mode" give
    // "settings.page.frame.run_mode".
    [[nodiscard]] std::string probe(std::string_view control) const {
        return fmt::format("{}.{}", prefix_, control);
    }
    // The key does double duty: it goes to the heading together with the UI memory, and it also
    // ends the probe name. It should therefore differ between headings.
    void info_heading(std::string_view heading, std::string_view key, std::string_view help) {
        heading_with_info(c_.memory, heading, key, help, probe(key));
    }
    void heading(std::string_view text) const {
        (void)view::styled_label(
            text, foundation::TextStyle{foundation::FontFamily::Proportional, kHeadingTextSize},
            foundation::toolkit().theme.text);
    }
    static void label(std::string_view text) {
        // A string_view need not end in a null byte, so the end is passed explicitly. The
        // unformatted call also prints a percent sign in an outside name as it is.
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    // A label opening a row of framed controls, on their text's line.
    static void row_label(std::string_view text) {
        ImGui::AlignTextToFramePadding();
        label(text);
    }
    void note(std::string_view text, const foundation::TextStyle& style) const {
        (void)view::styled_label(text, style, kSettingsNoteColour);
    }

    // A combo box labelled (and identified) by `text`; picking an entry
    // stores its index in `value`.
    template <class E, std::size_t N>
    bool combo(std::string_view text, float width, const std::array<std::string_view, N>& labels,
               E& value, std::string_view control) {
        // ImGui wants null-terminated text, hence the copy. The text is also the widget's
        // identity, so a translated label gives the combo a different ImGui id in each language.
        const std::string id(text);
        const auto current = static_cast<std::size_t>(value);
        // A stored value beyond the labels shows a blank box and highlights no entry. It is kept
        // until the user picks something.
        const std::string preview(current < N ? labels[current] : std::string_view());
        ImGui::SetNextItemWidth(width * scale_);
        const bool open = ImGui::BeginCombo(id.c_str(), preview.c_str());
        const std::string name = probe(control);
        foundation::probe_item(name);
        bool changed = false;
        if (open) {
            for (std::size_t i = 0; i < N; ++i) {
                const std::string entry(labels[i]);
                // Clicking the entry that is already current closes the list but stores nothing
                // and is not reported as a change.
                if (ImGui::Selectable(entry.c_str(), i == current) && i != current) {
                    value = static_cast<E>(i);
                    changed = true;
                }
                foundation::probe_item(fmt::format("{}.item.{}", name, i));
            }
            // ImGui requires EndCombo only after a BeginCombo that returned true, so it stays
            // inside this branch.
            ImGui::EndCombo();
        }
        return changed;
    }

    // A label, then a drag field over the field's own type, kept in range.
    template <class T>
    bool drag_row(std::string_view text, const char* id, ImGuiDataType type, T& value, float speed,
                  T min, T max, const char* format, std::string_view control) {
        row_label(text);
        ImGui::SameLine();
        // A tiny negative width makes the field stretch to the right edge of the available space.
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The value and both bounds are passed by address, so `type` has to name the same type as
        // T, and `format` has to suit it too: U64 goes with %llu, U32 with %u. AlwaysClamp asks
        // for typed numbers to be held to the range as well as dragged ones.
        const bool changed = foundation::drag_number(id, type, &value, speed, &min, &max, format,
                                                     ImGuiSliderFlags_AlwaysClamp);
        foundation::probe_item(probe(control));
        return changed;
    }

    void checkbox(std::string_view text, bool& value, std::string_view control) {
        const std::string id(text);
        ImGui::Checkbox(id.c_str(), &value);
        foundation::probe_item(probe(control));
    }

    // A combo whose closed box shows `preview` as plain text, so no "##" in
    // an outside name cuts it.
    bool begin_text_combo(const char* id, std::string_view preview, float width,
                          std::string_view name) {
        // A true result obliges the caller to submit the entries and then call EndCombo; after
        // false it must do neither.
        ImGui::SetNextItemWidth(width * scale_);
        const bool open = ImGui::BeginCombo(id, nullptr, ImGuiComboFlags_CustomPreview);
        foundation::probe_item(name);
        if (ImGui::BeginComboPreview()) {
            label(preview);
            ImGui::EndComboPreview();
        }
        return open;
    }
    // An entry of such a combo: a "##" selectable with the name beside it.
    static bool text_entry(std::size_t index, std::string_view text, bool selected,
                           std::string_view combo) {
        // Every entry uses the same "##entry" label, so the index on the id stack is what keeps
        // them apart, even when two devices share a name.
        ImGui::PushID(static_cast<int>(index));
        // The start of the row is remembered because Selectable moves the cursor on. SameLine(x)
        // then returns to it and the name is drawn over the selectable, which is why overlap is
        // allowed.
        const float x = ImGui::GetCursorPosX();
        const bool clicked =
            ImGui::Selectable("##entry", selected, ImGuiSelectableFlags_AllowOverlap);
        foundation::probe_item(fmt::format("{}.item.{}", combo, index));
        ImGui::SameLine(x);
        label(text);
        ImGui::PopID();
        return clicked;
    }

    SettingsPageContext& c_;
    // The same object as `c_.settings`, held by reference, so controls edit the live settings and
    // there is no separate step to apply them. The context has to outlive the Page.
    AppSettings& s_;
    std::string_view prefix_;
    bool vietnamese_;
    float scale_;
};

// The update cap is held between 10 and 60 and stays editable in each run mode.
void Page::frame() {
    info_heading("Frame loop", "frame_loop_help",
                 "Reactive draws on input. Continuous draws every frame. While playing only loops "
                 "during transport.");
    (void)combo("Run mode", kComboWidth, kRunModeLabels, s_.run_mode, "run_mode");
    ImGui::Dummy(ImVec2(0.0f, kFrameLoopGap * scale_));
    (void)drag_row<std::uint32_t>("Background update cap", "##bg_update_fps", ImGuiDataType_U32,
                                  s_.bg_update_fps, 1.0f, 10, 60, "%u FPS", "bg_update_fps");
}

// The stage providers can be set together or one by one. The combined combo comes first, so the
// separate ones below already show a choice made in it during the same frame.
void Page::synthesis() {
    info_heading(tr("Synthesis", "Tổng hợp"), "synthesis_help",
                 "Backend and parallelism for each model stage.");
    (void)drag_row<std::uint64_t>(tr("Workers", "Luồng"), "##cpu_workers", ImGuiDataType_U64,
                                  s_.cpu_workers, 0.25f, 1, 64, "%llu workers", "cpu_workers");
    ImGui::Separator();
    (void)view::styled_label(tr("Execution", "Thực thi"), foundation::kBodyTextStyle,
                             foundation::toolkit().theme.text);

    // All stages: the common provider, "Mixed" with none selected.
    const std::optional<settings::InferenceProvider> common = common_provider(s_);
    const std::string all_id(tr("All stages", "Tất cả bước"));
    // Worked out before the list is drawn, so after a pick the closed box catches up on the next
    // frame.
    const std::string all_preview(common ? provider_label(*common) : std::string_view("Mixed"));
    ImGui::SetNextItemWidth(kWideComboWidth * scale_);
    const bool all_open = ImGui::BeginCombo(all_id.c_str(), all_preview.c_str());
    const std::string all_name = probe("all_stages");
    foundation::probe_item(all_name);
    if (all_open) {
        for (std::size_t i = 0; i < kProviderLabels.size(); ++i) {
            // The index is taken as the provider's value, so `kProviderLabels` must keep the order
            // of the enumerators.
            const auto value = static_cast<settings::InferenceProvider>(i);
            const std::string entry(kProviderLabels[i]);
            // An empty optional equals no provider, so mixed stages leave every entry unselected.
            // Unlike `combo`, this branch also accepts the current entry; that just writes the
            // same value to the four stages again.
            if (ImGui::Selectable(entry.c_str(), common == value)) {
                s_.timing_provider = value;
                s_.pitch_provider = value;
                s_.melspec_provider = value;
                s_.vocoder_provider = value;
            }
            foundation::probe_item(fmt::format("{}.item.{}", all_name, i));
        }
        ImGui::EndCombo();
    }
    ImGui::Separator();
    (void)inference_provider_combo(tr("Timing", "Thời gian"), s_.timing_provider,
                                   probe("timing_provider"));
    (void)inference_provider_combo(tr("Pitch", "Cao độ"), s_.pitch_provider,
                                   probe("pitch_provider"));
    (void)inference_provider_combo("Mel", s_.melspec_provider, probe("melspec_provider"));
    (void)inference_provider_combo(tr("Wave", "Âm thanh"), s_.vocoder_provider,
                                   probe("vocoder_provider"));
    ImGui::Separator();

    // The runtime row.
    const std::vector<const runtime::catalog::RuntimeMetadata*> runtimes =
        runtime::catalog::host_runtimes();
    row_label("Runtime");
    ImGui::SameLine();
    // One name serves the box and its entries: entry 0 is probed as this name followed by
    // ".item.0".
    const std::string runtime_name = probe("active_runtime");
    if (begin_text_combo("##active_runtime_combo", runtime_row_label(s_, runtimes),
                         kRuntimeComboWidth, runtime_name)) {
        for (std::size_t i = 0; i < runtimes.size(); ++i) {
            const runtime::catalog::RuntimeMetadata& runtime = *runtimes[i];
            if (text_entry(i, runtime_entry_label(runtime), runtime.id == s_.active_runtime,
                           runtime_name)) {
                // Only the id is saved. The component shown in brackets is looked up again from
                // the runtime list each time the row is drawn.
                s_.active_runtime = runtime.id;
            }
        }
        ImGui::EndCombo();
    }
    // Pass the same text here as to the button below, or the fit is measured for the wrong width.
    same_line_for_small_button("Download / Install…");
    if (ImGui::SmallButton("Download / Install…")) {
        // The button only raises a flag in the context for the caller to act on; this page never
        // lowers it.
        c_.runtime_open = true;
    }
    // Stands outside the click branch so that the button is probed on each frame, not just when it
    // is pressed.
    foundation::probe_item(probe("runtime_install"));
    same_line_for_small_button("Setup…");
    if (ImGui::SmallButton("Setup…")) {
        c_.setup_open = true;
    }
    foundation::probe_item(probe("runtime_setup"));
    ImGui::Separator();

    // Both delays are in milliseconds and may be 0. Timing goes up to 2000, which is 2 seconds,
    // and pitch up to 30000, which is 30 seconds.
    info_heading(tr("Debounce", "Độ trễ"), "debounce_help",
                 "Switching to Timing/Pitch requests inference immediately; edits use the "
                 "configured debounce and Pitch reuses cached timing when available.");
    (void)drag_row<std::uint64_t>(tr("Timing", "Thời gian"), "##timing_debounce_ms",
                                  ImGuiDataType_U64, s_.timing_debounce_ms, 1.0f, 0, 2000,
                                  "%llu ms", "timing_debounce_ms");
    (void)drag_row<std::uint64_t>(tr("Pitch", "Cao độ"), "##pitch_debounce_ms", ImGuiDataType_U64,
                                  s_.pitch_debounce_ms, 1.0f, 0, 30000, "%llu ms",
                                  "pitch_debounce_ms");
    ImGui::Separator();
    checkbox("Diagnostic collection", s_.diagnostic_collection, "diagnostic_collection");
    foundation::show_hover_text(
        "Store local t/p/m/v segment geometry and elapsed time in data/diagnostics/ipm.csv.zst. "
        "No score text or audio.");
}

// Follows the same order as `correct_audio_choice`, but with the host combo drawn between the two
// repairs, which is why the steps are called separately here.
void Page::audio_output() {
    info_heading(tr("Audio Output", "Đầu ra âm thanh"), "audio_output_help",
                 "SDL2 picks the native audio backend (PipeWire, PulseAudio or ALSA on Linux). On "
                 "Windows, WASAPI is available by default; ASIO appears only in ASIO-enabled "
                 "builds.");
    // A callback that was not set is treated like one that found no hosts.
    const std::vector<std::string> hosts =
        c_.audio.hosts ? c_.audio.hosts() : std::vector<std::string>{};
    // Returning before the repairs keeps the saved host and device, so a moment without hosts does
    // not wipe the user's choice.
    if (hosts.empty()) {
        (void)view::styled_label("No audio hosts found", foundation::kBodyTextStyle,
                                 foundation::toolkit().theme.warning);
        foundation::probe_item(probe("no_hosts"));
        return;
    }
    (void)correct_audio_host(hosts, s_);

    const std::string host_name = probe("audio_host");
    // For a named host this is a view into the saved string, so it has to be drawn before a pick
    // in the loop below replaces that string.
    const std::string_view host_preview =
        is_default_host(s_.audio_host) ? kSystemDefault : std::string_view(s_.audio_host);
    row_label("Backend");
    ImGui::SameLine();
    if (begin_text_combo("##audio_host", host_preview, kHostComboWidth, host_name)) {
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const std::string_view shown =
                is_default_host(hosts[i]) ? kSystemDefault : std::string_view(hosts[i]);
            // Selection compares the exact name, while the default host is recognised in either
            // letter case for display.
            if (text_entry(i, shown, hosts[i] == s_.audio_host, host_name)) {
                // The device is left alone here. The repair after the combo keeps it if the new
                // host lists the same name and clears it otherwise.
                s_.audio_host = hosts[i];
            }
        }
        ImGui::EndCombo();
    }

    // The devices of the host the combo leaves, so a host chosen in this
    // frame is already used.
    const std::vector<std::string> devices =
        c_.audio.devices_of ? c_.audio.devices_of(s_.audio_host) : std::vector<std::string>{};
    (void)correct_audio_device(devices, s_);
    const std::string device_name = probe("audio_device");
    row_label("Output device");
    ImGui::SameLine();
    if (begin_text_combo(
            "##audio_device",
            s_.audio_device.empty() ? kSystemDefault : std::string_view(s_.audio_device),
            kDeviceComboWidth, device_name)) {
        // Entry 0 is an extra one for the system default, stored as an empty name, so it can be
        // picked even when the host lists no devices.
        if (text_entry(0, kSystemDefault, s_.audio_device.empty(), device_name)) {
            s_.audio_device.clear();
        }
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // Shifted by one to make room for the default entry: `devices[0]` is entry 1 and is
            // probed with ".item.1".
            if (text_entry(i + 1, devices[i], devices[i] == s_.audio_device, device_name)) {
                s_.audio_device = devices[i];
            }
        }
        ImGui::EndCombo();
    }
    // Checked after the combo, so the note follows a host picked in this frame.
    if (is_wasapi_host(s_.audio_host)) {
        note("Windows native backend", foundation::kSmallTextStyle);
    }
}

// The latency is held between 1 and 3, and it stays editable for either renderer even though the
// help text ties it to the GPU one.
void Page::graphics() {
    info_heading("Present", "graphics_help",
                 "Present mode and frame latency apply to the GPU renderer; GL3 only switches "
                 "VSync on or off. Restart to apply.");
    (void)combo("Renderer", kComboWidth, kRendererLabels, s_.renderer, "renderer");
    (void)combo("Present mode", kComboWidth, settings::kPresentModeLabels, s_.present_mode,
                "present_mode");
    (void)drag_row<std::uint32_t>("Desired max frame latency", "##max_frame_latency",
                                  ImGuiDataType_U32, s_.max_frame_latency, 0.1f, 1, 3, "%u",
                                  "max_frame_latency");
    // Built after the renderer and present mode combos, so it describes what they now hold. It is
    // empty, and nothing is drawn, unless the OpenGL renderer is chosen.
    if (const std::optional<std::string> text = vsync_note(s_)) {
        note(*text, foundation::kBodyTextStyle);
        foundation::probe_item(probe("vsync_note"));
    }
}

// The heading and the language label keep the language this Page was built with, so picking
// another one shows from the next frame on.
void Page::window() {
    heading(tr("Window", "Cửa sổ"));
    (void)combo(tr("Language", "Ngôn ngữ"), kComboWidth, kLanguageLabels, s_.language, "language");
    (void)combo("Cast names", kComboWidth, kModelNameLabels, s_.model_name_mode, "model_name_mode");
    ImGui::Separator();
    checkbox("Custom title bar (DIY frame)", s_.custom_frame, "custom_frame");
    ImGui::Separator();
    (void)combo("Discord activity", kComboWidth, kPresenceLabels, s_.discord_presence,
                "discord_presence");
    foundation::show_hover_text("On shows Velmora SVS and a rotating activity line in Discord.");
    ImGui::Separator();
    checkbox("Autosave settings", s_.autosave, "autosave");
}

void Page::playhead() {
    heading(tr("Playhead", "Đầu phát"));
    (void)combo("Seek dock", kWideComboWidth, kSeekDockLabels, s_.seek_dock, "seek_dock");
    // Read after the combo, so a change applies in this frame.
    ImGui::BeginDisabled(s_.seek_dock == settings::SeekDockMode::Free);
    (void)drag_row<float>("Dock radius", "##seek_dock_px", ImGuiDataType_Float, s_.seek_dock_px,
                          0.5f, 1.0f, 48.0f, "%.1f px", "seek_dock_px");
    // Each BeginDisabled needs its EndDisabled, whether or not its condition was true; without it
    // the grey state would spread to the controls that follow.
    ImGui::EndDisabled();
    checkbox("Auto-follow playhead while playing", s_.auto_follow, "auto_follow");
    // Tested after the checkbox, so ticking it frees the slider at once.
    ImGui::BeginDisabled(!s_.auto_follow);
    row_label("Follow dock");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kWideComboWidth * scale_);
    // The position is a fraction of the width: 0.25 reads "0.25 × width" followed by "from left".
    // The bounds are named constants because the slider takes their addresses.
    constexpr float kDockMin = 0.0f;
    constexpr float kDockMax = 0.85f;
    (void)foundation::slider_number("##auto_follow_dock", ImGuiDataType_Float, &s_.auto_follow_dock,
                                    &kDockMin, &kDockMax, "%.2f × width",
                                    ImGuiSliderFlags_AlwaysClamp);
    foundation::probe_item(probe("auto_follow_dock"));
    ImGui::SameLine();
    label("from left");
    ImGui::EndDisabled();
}

void Page::editor() {
    heading(tr("Editor", "Biên tập"));
    checkbox("Snap notes to grid", s_.snap_notes, "snap_notes");
    row_label("Quantize");
    ImGui::SameLine();
    // The setting is wrapped in a type of its own, which `combo` cannot cast to an index, so a
    // plain number is edited instead and written back only after a real change. Picking "1/16"
    // gives 2, which is cast to the matching Value.
    auto quantize = static_cast<std::size_t>(s_.quantize.value());
    if (combo("##settings_q", kQuantizeComboWidth, kQuantizeLabels, quantize, "quantize")) {
        s_.quantize = static_cast<score::Quantize::Value>(quantize);
    }
}

}  // namespace

// Draws one page into the current ImGui window; call it once per frame while the page is visible.
void show_settings_page(SettingsCategory page, SettingsPageContext& context) {
    const float scale = foundation::toolkit().scale;
    // An invisible spacer with no height that makes the content at least the minimum width. If the
    // minimum were 400 and the scale 1.5, a region 500 wide would get a spacer of 600.
    ImGui::Dummy(
        ImVec2(std::max(ImGui::GetContentRegionAvail().x, kSettingsPageMinWidth * scale), 0.0f));
    Page p(context, page);
    switch (page) {
        case SettingsCategory::Frame:
            p.frame();
            return;
        case SettingsCategory::Synthesis:
            p.synthesis();
            return;
        case SettingsCategory::AudioOutput:
            p.audio_output();
            return;
        case SettingsCategory::Export:
            // The body comes from outside through a callback; if none is set, the page stays blank
            // below the spacer. An edited template travels back through `pending_template`.
            if (context.bodies.export_page) {
                context.bodies.export_page(context.document, context.project_name,
                                           context.pending_template);
            }
            return;
        case SettingsCategory::Graphics:
            p.graphics();
            return;
        case SettingsCategory::Window:
            p.window();
            return;
        case SettingsCategory::Playhead:
            p.playhead();
            return;
        case SettingsCategory::Editor:
            p.editor();
            return;
        case SettingsCategory::Keybinds:
            if (context.bodies.keybinds_page) {
                // This callback receives the settings themselves, so it edits them directly as the
                // built-in pages do.
                context.bodies.keybinds_page(context.settings);
            }
            return;
    }
}

}  // namespace velmora::shell
