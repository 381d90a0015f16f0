#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/foundation/rect.hpp"

namespace velmora::foundation {

// One probed item of a frame: where it was laid out, the hover text it
// showed in that frame, if any, and the visible text a view reported for it.
struct ProbedItem {
    Rect rect;
    std::optional<std::string> hover_text;
    std::optional<std::string> text;
};

// One text drawn in a frame, where the user sees it: its whole extent as laid
// out (before any clipping), the window it was drawn in with that window's
// visible rectangle, and the cell it was drawn into (the clip rectangle in
// force, a table cell's, a button's inner area). Where it was drawn:
// `in_menu` in a menu, whose rows hold a label and a shortcut; `in_field` as
// the text of a field the user types into, which scrolls it; `in_scroll_list`
// in a scroll area with a vertical scroll bar, whose rows run on past its
// edges; `in_item` inside the interactive item last laid out (a button's
// caption, a combo's or a field's text, a check box's label), rather than as
// a label of its own. `floating` names the top-level window it was drawn in
// when that window floats over the others where it opens (a tool window or a
// dialog, not a docked panel, a popup or a tooltip), and `floating_whole` is
// that window's whole rectangle, out of sight too. `drawn_on_purpose` names
// why it may be cut at its cell or lie over other texts, when the view said
// so (`DrawnOnPurpose`).
struct DrawnText {
    std::string text;
    Rect extent;
    std::string window;
    Rect visible;
    Rect cell;
    bool in_menu = false;
    bool in_field = false;
    bool in_scroll_list = false;
    bool in_item = false;
    std::string floating;
    std::string drawn_on_purpose;
    Rect floating_whole;
};

// A button that must stay in reach: a dialog's own (its Close, Cancel, OK,
// the commands it is there for) or a floating window's close button. Where
// it was laid out, drawn or not (a button out of sight draws nothing), and
// the room it must lie whole in: the clip rectangle in force where it was
// laid out, within the main window.
struct ReachableButton {
    std::string name;
    Rect rect;
    Rect room;
};

// What views report about their items for tests, attached to the toolkit
// context. It holds the items probed, the buttons that must stay in reach,
// and the texts drawn where a program hooks the toolkit's text drawing (the
// gallery programs), since it was last cleared.
class UiProbe {
  public:
    void record(std::string_view name, ProbedItem item);
    void record_text(DrawnText text) { texts_.push_back(std::move(text)); }
    // Replaces an earlier record of the same name.
    void record_reachable(ReachableButton button);
    [[nodiscard]] const ProbedItem* find(std::string_view name) const;
    void clear() {
        items_.clear();
        texts_.clear();
        reachable_.clear();
    }
    // Every item recorded, by name.
    [[nodiscard]] const std::map<std::string, ProbedItem, std::less<>>& items() const {
        return items_;
    }
    // Every text recorded, in drawing order.
    [[nodiscard]] const std::vector<DrawnText>& texts() const { return texts_; }
    // Every button that must stay in reach, by name.
    [[nodiscard]] const std::map<std::string, ReachableButton, std::less<>>& reachable() const {
        return reachable_;
    }

  private:
    std::map<std::string, ProbedItem, std::less<>> items_;
    std::vector<DrawnText> texts_;
    std::map<std::string, ReachableButton, std::less<>> reachable_;
};

// The name a probe file gives the `ordinal`-th text shown by an item whose
// texts come and go (the status line), kept after a later text took its
// place: "status.line#3". Ordinals count from 0 at the program's start, one
// count for every item so kept.
[[nodiscard]] std::string shown_text_name(std::string_view name, std::size_t ordinal);

// The item's name and the ordinal in such a name; none for any other name.
[[nodiscard]] std::optional<std::pair<std::string_view, std::size_t>> parse_shown_text_name(
    std::string_view name);

// While one lives, the texts drawn may be cut at their cell or lie over other
// texts on purpose (a lyric clipped to its note, the names of the debug
// overlay over the regions they name): a probe recording drawn texts marks
// them with `reason`, which the text-fit check names as an exception. Costs
// two assignments. Nests; `reason` must outlive the scope.
class DrawnOnPurpose {
  public:
    explicit DrawnOnPurpose(std::string_view reason);
    ~DrawnOnPurpose();
    DrawnOnPurpose(const DrawnOnPurpose&) = delete;
    DrawnOnPurpose& operator=(const DrawnOnPurpose&) = delete;

  private:
    std::string_view previous_;
};

// Called by views right after an item: with a probe attached, records the
// item's rectangle and the hover text it shows under `name`. Without one it
// costs a pointer test.
void probe_item(std::string_view name);
// The same, also recording the item's visible `text` (a label, a button's
// caption), for tests that read what a view shows.
void probe_item(std::string_view name, std::string_view text);

// Called by a dialog right after one of its own buttons (its Close, Cancel,
// OK, the commands it is there for): as `probe_item`, and with a probe
// attached also records the button as one that must stay in reach, within
// the clip rectangle in force and the main window. Without one it costs a
// pointer test.
void probe_dialog_button(std::string_view name);

// Called by views inside a window (between Begin and End): with a probe
// attached, records the current window's position and size under `name`,
// with no hover text. Without one it costs a pointer test.
void probe_window(std::string_view name);
// The same, also recording the window's visible `text` (its title).
void probe_window(std::string_view name, std::string_view text);

// Hover texts are wrapped so that their tooltip lies within the main window
// (`tooltip_label`, label.hpp), and each takes the place of any other shown
// in the same frame.

// Attaches `text` to the latest item as its hover text, shown after ImGui's
// tooltip delay (ImGui's SetItemTooltip), and notes it for a probe.
void show_hover_text(std::string_view text);

// Shows `text` as a tooltip at once, for hover texts that belong to no item
// (a cell a view paints) or that show without the delay: ImGui's
// SetTooltip. With a probe attached, records it under `name` as that item's
// hover text, with the tooltip's rectangle (whole from the frame after it
// first shows, which only measures it).
void show_tooltip(std::string_view name, std::string_view text);

}  // namespace velmora::foundation
