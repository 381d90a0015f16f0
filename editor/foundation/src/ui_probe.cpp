/*
 * Records where named items and windows were drawn and with what text, and shows the tooltips
 * whose text goes into those records. Recording is skipped while the toolkit context has no probe.
 * The item functions read ImGui's last item, so they must follow the widget they describe before
 * another is submitted. Hover text waits in the context beside its item's ID, so show_hover_text
 * has to run before probe_item for the item's record to include it.
 */
#include "velmora/foundation/ui_probe.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

std::string shown_text_name(std::string_view name, std::size_t ordinal) {
    return std::string(name) + "#" + std::to_string(ordinal);
}

std::optional<std::pair<std::string_view, std::size_t>> parse_shown_text_name(
    std::string_view name) {
    // The last hash counts, as the name may hold others: "a#b#3" gives "a#b" and 3.
    const std::size_t hash = name.rfind('#');
    if (hash == std::string_view::npos || hash == 0 || hash + 1 == name.size()) {
        return std::nullopt;
    }
    std::size_t ordinal = 0;
    const char* first = name.data() + hash + 1;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, ordinal);
    // Refuses an ordinal that overflows or has trailing characters, such as "a#3x".
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    // The returned name is a view into the argument and is valid only as long as that text.
    return std::pair{name.substr(0, hash), ordinal};
}

// A second record under the same name replaces the first.
void UiProbe::record(std::string_view name, ProbedItem item) {
    items_.insert_or_assign(std::string(name), std::move(item));
}

void UiProbe::record_reachable(ReachableButton button) {
    // The key needs its own copy because the button, name included, is moved into the map.
    std::string name = button.name;
    reachable_.insert_or_assign(std::move(name), std::move(button));
}

const ProbedItem* UiProbe::find(std::string_view name) const {
    const auto it = items_.find(name);
    return it == items_.end() ? nullptr : &it->second;
}

namespace {

void record_item(ToolkitContext& t, std::string_view name, std::optional<std::string> text) {
    ProbedItem item{Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, std::nullopt,
                    std::move(text)};
    const ImGuiID id = ImGui::GetItemID();
    // ImGui gives items such as plain text the ID 0, which must not match an unset hover item.
    if (id != 0 && id == t.hover_item) {
        item.hover_text = t.hover_text;
    }
    t.probe->record(name, std::move(item));
}

}  // namespace

void probe_item(std::string_view name) {
    ToolkitContext& t = toolkit();
    if (t.probe == nullptr) {
        return;
    }
    record_item(t, name, std::nullopt);
}

void probe_item(std::string_view name, std::string_view text) {
    ToolkitContext& t = toolkit();
    if (t.probe == nullptr) {
        return;
    }
    record_item(t, name, std::string(text));
}

void probe_dialog_button(std::string_view name) {
    ToolkitContext& t = toolkit();
    if (t.probe == nullptr) {
        return;
    }
    record_item(t, name, std::nullopt);
    // The clip rectangle in force is the window's (a child's within its
    // parent's), which the toolkit keeps within the main viewport.
    const ImDrawList& list = *ImGui::GetWindowDrawList();
    // Storing the clip rectangle beside the item's own lets a reader tell whether the button is
    // cut off or scrolled out of view.
    t.probe->record_reachable(
        ReachableButton{std::string(name), Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                        Rect{list.GetClipRectMin(), list.GetClipRectMax()}});
}

namespace {

void record_window(std::string_view name, std::optional<std::string> text) {
    ToolkitContext& t = toolkit();
    if (t.probe == nullptr) {
        return;
    }
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    t.probe->record(name, ProbedItem{Rect{pos, ImVec2(pos.x + size.x, pos.y + size.y)},
                                     std::nullopt, std::move(text)});
}

}  // namespace

void probe_window(std::string_view name) {
    record_window(name, std::nullopt);
}

void probe_window(std::string_view name, std::string_view text) {
    // Checked here as well, so no string is built when there is no probe.
    if (toolkit().probe != nullptr) {
        record_window(name, std::string(text));
    }
}

// Saves the reason in force for the destructor to put back, so scopes can nest.
DrawnOnPurpose::DrawnOnPurpose(std::string_view reason)
    : previous_(std::exchange(toolkit().drawn_on_purpose, reason)) {}

DrawnOnPurpose::~DrawnOnPurpose() {
    toolkit().drawn_on_purpose = previous_;
}

namespace {

// A tooltip holding `text`, in place of any other of this frame (as ImGui's
// SetTooltip), wrapped within the main window (`tooltip_label`); the
// tooltip window's rectangle.
Rect tooltip(std::string_view text) {
    // EndTooltip may be called only when the begin call returned true, hence the early return with
    // an empty rectangle.
    if (!ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePrevious, ImGuiWindowFlags_None)) {
        return Rect{};
    }
    tooltip_label(text);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::EndTooltip();
    return Rect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

}  // namespace

void show_hover_text(std::string_view text) {
    if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        return;
    }
    (void)tooltip(text);
    ToolkitContext& t = toolkit();
    if (t.probe != nullptr) {
        // Ending the tooltip window brings back the last item of the window around it, so this is
        // still the hovered item's ID.
        t.hover_item = ImGui::GetItemID();
        t.hover_text = std::string(text);
    }
}

// Does no hover test of its own: the caller decides when the tooltip shows.
void show_tooltip(std::string_view name, std::string_view text) {
    if (text.empty()) {
        return;
    }
    const Rect rect = tooltip(text);
    ToolkitContext& t = toolkit();
    if (t.probe != nullptr) {
        t.probe->record(name, ProbedItem{rect, std::string(text), std::nullopt});
    }
}

}  // namespace velmora::foundation
