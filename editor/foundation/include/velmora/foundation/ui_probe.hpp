#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/foundation/rect.hpp"

namespace velmora::foundation {

// One probed item of a frame: where it was laid out, the hover text it
// showed in that frame, if any, and the visible text a view reported for it.
struct ProbedItem {
    Rect rect;
    std::optional<std::string> hover_text;
    std::optional<std::string> text;
};

// What views report about their items for tests, attached to the toolkit
// context. It holds the items probed since it was last cleared.
class UiProbe {
  public:
    void record(std::string_view name, ProbedItem item);
    [[nodiscard]] const ProbedItem* find(std::string_view name) const;
    void clear() { items_.clear(); }
    // Every item recorded, by name.
    [[nodiscard]] const std::map<std::string, ProbedItem, std::less<>>& items() const {
        return items_;
    }

  private:
    std::map<std::string, ProbedItem, std::less<>> items_;
};

// Called by views right after an item: with a probe attached, records the
// item's rectangle and the hover text it shows under `name`. Without one it
// costs a pointer test.
void probe_item(std::string_view name);
// The same, also recording the item's visible `text` (a label, a button's
// caption), for tests that read what a view shows.
void probe_item(std::string_view name, std::string_view text);

// Called by views inside a window (between Begin and End): with a probe
// attached, records the current window's position and size under `name`,
// with no hover text. Without one it costs a pointer test.
void probe_window(std::string_view name);
// The same, also recording the window's visible `text` (its title).
void probe_window(std::string_view name, std::string_view text);

// Attaches `text` to the latest item as its hover text, shown after ImGui's
// tooltip delay (ImGui's SetItemTooltip), and notes it for a probe.
void show_hover_text(std::string_view text);

// Shows `text` as a tooltip at once, for hover texts that belong to no item
// (a cell a view paints): ImGui's SetTooltip, without the delay. With a
// probe attached, records it under `name` as that item's hover text.
void show_tooltip(std::string_view name, std::string_view text);

}  // namespace velmora::foundation
