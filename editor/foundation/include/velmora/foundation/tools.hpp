#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "velmora/foundation/ph_icon.hpp"

namespace velmora::foundation {

// What the piano roll edits: notes in Plan; in Timing and Pitch the note grid
// is read only.
enum class EditorMode : std::uint8_t { Plan, Timing, Pitch };
static_assert(sizeof(EditorMode) == 1);

// The piano roll's edit tools, in the order of their buttons.
enum class EditTool : std::uint8_t { Pointer, Pencil, Eraser, SplitJoin, Slur };
static_assert(sizeof(EditTool) == 1);

inline constexpr std::array<EditTool, 5> kEditTools{
    EditTool::Pointer, EditTool::Pencil, EditTool::Eraser, EditTool::SplitJoin, EditTool::Slur};

// The value's name, as the debug readouts print it: "Plan", "Timing", "Pitch".
[[nodiscard]] constexpr std::string_view name(EditorMode mode) {
    switch (mode) {
        case EditorMode::Plan:
            return "Plan";
        case EditorMode::Timing:
            return "Timing";
        case EditorMode::Pitch:
            return "Pitch";
    }
    return "Plan";
}

// The value's name: "Pointer", "Pencil", "Eraser", "SplitJoin", "Slur".
[[nodiscard]] constexpr std::string_view name(EditTool tool) {
    switch (tool) {
        case EditTool::Pointer:
            return "Pointer";
        case EditTool::Pencil:
            return "Pencil";
        case EditTool::Eraser:
            return "Eraser";
        case EditTool::SplitJoin:
            return "SplitJoin";
        case EditTool::Slur:
            return "Slur";
    }
    return "Pointer";
}

// The name the action bar shows for a tool.
[[nodiscard]] constexpr std::string_view tool_label(EditTool tool) {
    switch (tool) {
        case EditTool::Pointer:
            return "Select";
        case EditTool::Pencil:
            return "Draw";
        case EditTool::Eraser:
            return "Erase";
        case EditTool::SplitJoin:
            return "Split";
        case EditTool::Slur:
            return "Slur";
    }
    return "Select";
}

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
