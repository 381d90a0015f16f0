#pragma once

#include <array>
#include <cstdint>

#include "velmora/foundation/ph_icon.hpp"

namespace velmora::foundation {

// What the piano roll edits: notes in Plan; in Timing and Pitch the note grid
// is read only.
enum class EditorMode : std::uint8_t { Plan, Timing, Pitch };

// The piano roll's edit tools, in the order of their buttons.
enum class EditTool : std::uint8_t { Pointer, Pencil, Eraser, SplitJoin, Slur };

inline constexpr std::array<EditTool, 5> kEditTools{
    EditTool::Pointer, EditTool::Pencil, EditTool::Eraser, EditTool::SplitJoin, EditTool::Slur};

[[nodiscard]] constexpr PhIcon edit_tool_icon(EditTool tool) {
    switch (tool) {
        case EditTool::Pointer:
            return kIconCursor;
        case EditTool::Pencil:
            return kIconPencilSimple;
        case EditTool::Eraser:
            return kIconEraser;
        case EditTool::SplitJoin:
            return kIconScissors;
        case EditTool::Slur:
            return kIconBezierCurve;
    }
    return kIconCursor;
}

}  // namespace velmora::foundation
