#pragma once

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/response.hpp"

namespace velmora::foundation {

// One frame of raw pointer input as one item sees it.
struct PointerSample {
    bool hovered = false;  // the item is hovered, with nothing above it
    // The pointer; a position that is not finite means there is none (the
    // pointer left the window).
    ImVec2 pointer{};
    bool primary_down = false;
    bool secondary_down = false;
    // The click count of the latest primary press (ImGui's
    // io.MouseClickedCount): 1 for a single press, 2 for a double click's
    // second press. Read on the frame the button goes down.
    int press_count = 0;
};

// An item's response with its press and drag states. Positions are those of
// the samples.
struct PointerResponse : Response {
    bool pressed = false;         // the primary button went down on the item
    bool double_clicked = false;  // a click whose press had count 2
    bool drag_started = false;    // the travel from the press passed the click travel
    bool dragged = false;         // held after the drag started, inside the item or not
    bool drag_stopped = false;    // released after a drag; never a click too
    ImVec2 press_pos{};           // where the latest primary press on the item was
    ImVec2 pointer_pos{};         // the latest known pointer
};

// Turns an item's raw pointer samples, one per frame, into its response. A
// press on the item captures the button until it is released; the release is
// a click when the pointer never travelled more than the click travel from
// the press and is over the item. This is the click rule of the icon buttons,
// so the two never disagree. Pure: the caller brings the samples.
class PointerTracker {
  public:
    [[nodiscard]] PointerResponse update(const Rect& rect, const PointerSample& sample,
                                         float click_travel);
    // Lets go of a held primary press: the drag ends here, with no drag stop,
    // and its release is no click. The next press captures again.
    void release_primary();

  private:
    struct Button {
        bool down = false;       // as in the previous sample
        bool captured = false;   // pressed on the item and still held
        bool travelled = false;  // moved beyond the click travel since the press
        ImVec2 press{};
    };

    // Advances one button; answers whether the press was this frame.
    static bool press_edge(Button& button, bool down, const PointerSample& sample, ImVec2 pointer);

    Button primary_;
    Button secondary_;
    int press_count_ = 0;
    ImVec2 pointer_{};
};

}  // namespace velmora::foundation
