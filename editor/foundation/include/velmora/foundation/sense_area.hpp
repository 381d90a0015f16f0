#pragma once

#include <cstdint>
#include <string_view>

#include "velmora/foundation/pointer_tracker.hpp"
#include "velmora/foundation/rect.hpp"

namespace velmora::foundation {

enum class SenseFlags : std::uint8_t {
    None = 0,
    // Items submitted later over the same place take the pointer from this
    // one (ImGui's SetNextItemAllowOverlap).
    AllowOverlap = 1,
};

// Senses clicks and drags of both buttons over `rect` (screen coordinates)
// through an invisible button named `id`, placed at the rectangle's corner;
// the cursor ends after it, as after any item. The tracker's state is kept
// under the item's id in the toolkit, so the area must be sensed every frame
// (a frame without it starts over). The item is probed under `id`. A
// rectangle with no width or height (or a size that is not a number) senses
// nothing: the response is empty and no item is submitted.
[[nodiscard]] PointerResponse sense_area(std::string_view id, const Rect& rect,
                                         SenseFlags flags = SenseFlags::None);

}  // namespace velmora::foundation
