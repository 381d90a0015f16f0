/*
 * Draws the licences dialog: a crate count above a scrolling list of tree rows, each of which
 * unfolds into the licence texts of one crate. The catalogue comes from the cell passed in and is
 * asked for only while the dialog is open, so the cost of loading falls on the first frame that
 * shows it. The window's close button clears the caller's flag, and the outcome reports that
 * change once.
 */
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/styled_text.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/about.hpp"
#include "velmora/shell/about_layout.hpp"
#include "velmora/shell/dialog_window.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

// Takes points and multiplies by the toolkit's scale, so 6 points at a scale of 1.5 leave 9
// pixels.
void gap(float points) {
    ImGui::Dummy(ImVec2(0.0f, points * foundation::toolkit().scale));
}

// A body-text label in the theme's text colour.
void body_label(std::string_view text) {
    foundation::label(text, foundation::kBodyTextStyle, foundation::TextTone::Strong);
}

// One licence text: a read-only field as tall as the text, so the scroll area
// around it scrolls rather than the field.
void license_text(const std::string& text) {
    // The font is chosen before the text is measured, so that the size fits the font the field is
    // drawn in.
    const foundation::StyleFont font(foundation::kSmallTextStyle);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 measured = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // The field fills the space left but grows to its longest line, so it needs no sideways
    // scrolling of its own. With 500 pixels left, a text 700 wide, padding of 4 and a scrollbar of
    // 14, it is 700 + 8 + 14 = 722 wide.
    const float width = std::max(ImGui::GetContentRegionAvail().x,
                                 measured.x + (style.FramePadding.x * 2.0f) + style.ScrollbarSize);
    const float height = measured.y + (style.FramePadding.y * 2.0f);
    // The field is read-only, so ImGui never writes through the pointer.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    char* const buffer = const_cast<char*>(text.c_str());
    // The buffer size counts the terminating null that c_str guarantees, hence the + 1.
    ImGui::InputTextMultiline("##text", buffer, text.size() + 1, ImVec2(width, height),
                              ImGuiInputTextFlags_ReadOnly);
    foundation::hold_keyboard_while_typing();
}

void row_body(const LicenseCrateRow& row) {
    if (row.licenses.empty()) {
        body_label(kNoLicenseText);
        return;
    }
    for (std::size_t j = 0; j < row.licenses.size(); ++j) {
        const LicenseText& license = row.licenses[j];
        // Every text field is called ##text, so the index must be on the ID stack to keep the
        // fields of one crate apart.
        ImGui::PushID(static_cast<int>(j));
        if (j > 0) {
            ImGui::Separator();
        }
        foundation::strong_label(license.id);
        gap(kLicenseIdGap);
        license_text(*license.text);
        ImGui::PopID();
    }
}

}  // namespace

LicensesOutcome show_licenses_dialog(bool& show_licenses, LicenseCatalogCell& catalog) {
    LicensesOutcome outcome;
    // Returning before the catalogue is touched keeps a closed dialog from loading it. It also
    // means that show_licenses is true from here on unless this frame clears it.
    if (!show_licenses) {
        return outcome;
    }
    const LicenseCatalog& rows = catalog.get();
    const foundation::ToolkitContext& t = foundation::toolkit();
    if (begin_dialog_window(main_window::dialog_window(main_window::DialogWindow::Licenses),
                            show_licenses, false)) {
        foundation::probe_window("licences.window");
        const std::string count = crate_count_label(rows.rows.size());
        body_label(count);
        foundation::probe_item("licences.count", count);
        gap(kCountGap);
        const std::string scroll(kLicensesScrollId);
        if (ImGui::BeginChild(scroll.c_str(), ImVec2(0.0f, 0.0f), ImGuiChildFlags_None,
                              ImGuiWindowFlags_HorizontalScrollbar)) {
            // Rows as long as their authors' list run on to the right, where
            // the area scrolls.
            const foundation::DrawnOnPurpose scrolled("licences.rows");
            // The probe names are formatted strings, so they are built only when a probe is there
            // to take them.
            const bool probing = t.probe != nullptr;
            for (std::size_t i = 0; i < rows.rows.size(); ++i) {
                const LicenseCrateRow& row = rows.rows[i];
                ImGui::PushID(static_cast<int>(i));
                // The node has no text of its own; the title is drawn beside it as a label. Only
                // the arrow opens the row, not a click elsewhere on the node.
                const bool open = ImGui::TreeNodeEx("##row", ImGuiTreeNodeFlags_OpenOnArrow);
                if (probing) {
                    // The arrow: the node's first square, as wide as it is tall.
                    const ImVec2 min = ImGui::GetItemRectMin();
                    const ImVec2 max = ImGui::GetItemRectMax();
                    const float arrow = ImGui::GetTreeNodeToLabelSpacing();
                    view::probe_rect(fmt::format("licences.row.{}.arrow", i),
                                     {min, ImVec2(min.x + arrow, max.y)});
                }
                ImGui::SameLine();
                foundation::strong_label(row.title);
                if (probing) {
                    foundation::probe_item(fmt::format("licences.row.{}.title", i));
                }
                if (open) {
                    row_body(row);
                    // TreeNodeEx pushes onto the ID stack only when it returns true, so the pop
                    // belongs inside this branch.
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
        }
        // ImGui wants EndChild, and End for the window, whatever BeginChild and Begin returned, so
        // both calls stand outside their branches.
        ImGui::EndChild();
    }
    ImGui::End();
    // The flag was true on entry, so false here means the window was closed during this frame.
    outcome.closed = !show_licenses;
    return outcome;
}

}  // namespace velmora::shell
