#pragma once

// The debug panel's texts as plain values: the grid's rows (`debug_rows`),
// the focused timing node's lines (`focused_node_lines`) and the legend.
// Calls no ImGui function.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/foundation/tools.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::main_window {

struct DebugInputs {
    const score::ScoreDocument* document = nullptr;
    foundation::EditorMode mode = foundation::EditorMode::Plan;
    foundation::EditTool tool = foundation::EditTool::Pointer;
    bool snap_notes = true;
    score::Quantize quantize;
    settings::SeekDockMode seek_dock = settings::SeekDockMode::Free;
    const std::set<score::NoteId>* selection = nullptr;
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
    float pixels_per_tick = 0.0f;
    std::string_view drag;  // the drag state's debug notation, "None" without one
    std::optional<std::pair<score::NoteId, std::size_t>> focused_timing_node;
    double playhead_tick = 0.0;
    std::uint64_t orchestration_generation = 0;
    std::span<const sinsy::PhoneEvent> phones;  // this frame's copy
};

struct DebugRow {
    std::string_view label;
    std::string value;

    friend bool operator==(const DebugRow&, const DebugRow&) = default;
};

// The grid, in its order: mode, tool, playhead, scroll, zoom, quantize,
// selection, gap / BSP, drag, phones, timing edits, preview gen.
[[nodiscard]] std::vector<DebugRow> debug_rows(const DebugInputs& in);

// The focused node's section, when a node is focused: the note's three
// lines when the note exists (else none), and the matching phone's text.
struct FocusedNodeLines {
    std::vector<std::string> note;
    std::optional<std::string> phone;
};
[[nodiscard]] std::optional<FocusedNodeLines> focused_node_lines(const DebugInputs& in);

// The optional lyric in debug notation: None, or Some("…") with \ and "
// escaped.
[[nodiscard]] std::string lyric_debug(const std::optional<std::string>& lyric);

// The "Debug" window around the panel: its title and id, and its first-use
// place and width, in points: it opens beside the developer tools window
// (12 points from the left, 280 wide), not over it.
inline constexpr const char* kDebugWindowTitle = "Debug###velmora_debug";
inline constexpr float kDebugWindowX = 300.0f;
inline constexpr float kDebugWindowY = 80.0f;
inline constexpr float kDebugWindowWidth = 340.0f;

inline constexpr std::string_view kDebugHint = "F12 toggles · overlays on roll";
inline constexpr std::string_view kDebugLegend =
    "blue = ruler  green = roll  pink = PHONES\n"
    "amber = timing rail  blue slabs = node hit width\n"
    "red outline = note under pointer";

}  // namespace velmora::main_window
