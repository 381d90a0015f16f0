#pragma once

// The debug overlay (F12): the panel's regions outlined and named, the note
// under the pointer, the playhead tick and a four-line readout of the state.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/piano_roll_params.hpp"

namespace velmora::piano_roll {

inline constexpr float kDebugTextSize = 10.0f;

// One outlined region; `name` empty for none.
struct DebugRegion {
    foundation::Rect rect;
    float width = 1.0f;
    foundation::Rgba colour;
    std::string_view name;
    ImVec2 name_offset{4.0f, 4.0f};  // from the region's left-top corner
};

// The panel, the ruler, the keys column, the grid and the lanes area, in
// that order.
[[nodiscard]] std::array<DebugRegion, 5> debug_regions(const PianoRollLayout& layout);

inline constexpr foundation::Rgba kHitOutline{239, 68, 68, 220};
inline constexpr float kHitOutlineWidth = 1.5f;
inline constexpr float kHitRounding = 2.0f;
inline constexpr float kHitTextRise = 12.0f;  // above the row top
inline constexpr foundation::Rgba kHitTextColour{220, 38, 38};
inline constexpr float kPlayTextInset = 4.0f;  // right of the playhead
inline constexpr float kPlayTextDrop = 14.0f;  // below the grid top
inline constexpr foundation::Rgba kPlayTextColour{239, 68, 68};

// The readout panel.
inline constexpr float kReadoutWidth = 420.0f;
inline constexpr float kReadoutHeight = 56.0f;
inline constexpr float kReadoutRounding = 4.0f;
inline constexpr foundation::Rgba kReadoutFill{15, 23, 42, 200};
inline constexpr foundation::Rgba kReadoutText{226, 232, 240};
inline constexpr float kReadoutLineHeight = 12.0f;

// The top of the readout's first line: 58 points above the grid bottom, or
// in Timing 90 (but at least 20 below the grid top).
[[nodiscard]] float readout_top(const PianoRollLayout& layout, foundation::EditorMode mode);

// "n1,n2,…" of the first six selected ids, or "—".
[[nodiscard]] std::string selection_text(const std::set<score::NoteId>& selection);
// "none", "Create", "Move×{}", "Resize n{} {}", "Timing n{}[{}] off={}" or
// "Seek".
[[nodiscard]] std::string drag_text(const std::optional<DragState>& drag);
// The notes with a timing nudge or a boundary offset list, even one of zeros.
[[nodiscard]] std::size_t timing_edit_count(const score::ScoreDocument& document);

// The four readout lines.
[[nodiscard]] std::array<std::string, 4> debug_readout(const PianoRollParams& params);

}  // namespace velmora::piano_roll
