#pragma once

#include <optional>

namespace velmora::foundation {

// A row's right-aligned part, placed after the row's left part has been laid
// out: it ends at the window's content edge when the row has room for it, and
// otherwise gives way instead of being drawn over the left part. Widths are
// in pixels; x coordinates are the window's (ImGui's cursor positions).

// The room on the row just laid out, from the item spacing after its last
// item to the window's content edge; 0 when none is left.
[[nodiscard]] float row_room();

// Where a part `width` wide starts so that it ends at the content edge of the
// row just laid out; none when it would start before the room begins.
[[nodiscard]] std::optional<float> row_end_x(float width);

// Puts the next item, `width` wide, at the end of the row just laid out when
// it fits there (row_end_x), else at the end of a row of its own below.
void place_at_row_end(float width);

}  // namespace velmora::foundation
