/*
 * Draws the About dialog for one frame and returns what happened in it: the dialog was closed, the
 * licenses were opened, or a web page could not be opened. The outcome is built afresh on each
 * call, so an event shows only in the result of the frame in which it occurred. The two visibility
 * flags belong to the caller and are changed in place.
 */
#include <string>

#include <imgui.h>

#include "velmora/base/version.hpp"
#include "velmora/foundation/link.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/about.hpp"
#include "velmora/shell/about_layout.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

// Measures the text in the same style it is drawn with, since the offset that centres it depends
// on that width.
void centred_line(std::string_view text, const foundation::TextStyle& style,
                  foundation::Rgba colour, float avail) {
    const ImVec2 size = view::measure(text, style);
    (void)view::styled_label(text, style, colour, centred_offset(avail, size.x));
}

void gap(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

}  // namespace

AboutOutcome show_about(bool& show_about, bool& show_licenses, LicenseCatalogCell& catalog,
                        platform::Launcher& launcher) {
    AboutOutcome outcome;
    if (!show_about) {
        return outcome;
    }
    const foundation::ToolkitContext& t = foundation::toolkit();
    // Its width, and its height from its content: where the main window is
    // smaller, the main window's, and the content scrolls.
    if (begin_dialog_window(main_window::dialog_window(main_window::DialogWindow::About),
                            show_about, false)) {
        foundation::probe_window("about.window");
        // Read once, before the first item, so that all centred lines share one width.
        const float avail = ImGui::GetContentRegionAvail().x;
        centred_line(kProductName, kAboutTitleText, t.theme.text, avail);
        centred_line(version_label(base::product_version()), foundation::kBodyTextStyle,
                     t.theme.text, avail);
        centred_line(kSubtitle, foundation::kBodyTextStyle, t.theme.text, avail);
        gap(kCreditGap);
        centred_line(kEngineCredit, foundation::kBodyTextStyle, t.theme.text, avail);
        gap(kSeparatorGap);

        ImGui::Separator();
        (void)view::styled_label(foundation::kIconScales.utf8(), kBuiltWithIconText,
                                 kBuiltWithIconColour);
        foundation::probe_item("about.icon");
        ImGui::SameLine();
        // Passed as a begin and end pointer because a string_view need not end in a null
        // character.
        ImGui::TextUnformatted(kBuiltWith.data(), kBuiltWith.data() + kBuiltWith.size());

        // Gives the entries' widgets an id scope of their own.
        ImGui::PushID("built_with");
        ImGui::Indent();
        for (const BuiltWithEntry& entry : kBuiltWithEntries) {
            const std::string name = std::string(entry.name) + ": ";
            ImGui::TextUnformatted(name.c_str());
            // Zero spacing makes the link follow the ": " directly, as if both were one line of
            // text.
            ImGui::SameLine(0.0f, 0.0f);
            const foundation::Response r = foundation::link(entry.path);
            foundation::probe_item(entry.probe);
            if (r.clicked) {
                if (auto opened = launcher.open_web_page(entry.url); !opened) {
                    outcome.link_error = std::move(opened.error());
                }
            }
        }
        ImGui::Unindent();
        ImGui::PopID();

        ImGui::Separator();
        const std::string button(kLicensesButton);
        if (ImGui::Button(button.c_str())) {
            (void)catalog.get();
            // Taken before the flag is set: pressing the button while the licenses window is
            // already open reports no new opening.
            outcome.licenses_opened = !show_licenses;
            show_licenses = true;
        }
        foundation::probe_item("about.licenses");
        gap(kCopyrightGap);
        centred_line(kCopyright, foundation::kSmallTextStyle, t.theme.text, avail);
    }
    // Outside the if, because ImGui wants End for every begun window, even when its content is not
    // drawn.
    ImGui::End();
    // The dialog was open on entry, so a false flag here means it was cleared during this call.
    outcome.closed = !show_about;
    return outcome;
}

}  // namespace velmora::shell
