/*
 * Decides where the inline lyric field goes and what a frame's keys, focus and clicks do to it, as
 * plain functions that keep no state.
 */
#include "velmora/piano_roll/inline_lyric.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::piano_roll {

namespace {

constexpr float kLeastWidth = 140.0f;
constexpr float kGridShare = 0.55f;
constexpr float kRaise = 2.0f;
constexpr float kBottomRoom = 24.0f;

}  // namespace

LyricPlacement lyric_placement(float x0, float x1, float row_top, const foundation::Rect& grid) {
    // In a grid 1000 wide, a 50-wide note gets 140 and a 900-wide one gets 550. The grid's share
    // wins over the least width, so a grid 200 wide gives 110.
    const float w = std::min(kGridShare * grid.width(), std::max(std::abs(x1 - x0), kLeastWidth));
    // The upper bound is never let below the lower one, which std::clamp requires.
    const float left = std::clamp(x0, grid.min.x, std::max(grid.max.x - w, grid.min.x));
    const float top =
        std::clamp(row_top - kRaise, grid.min.y, std::max(grid.max.y - kBottomRoom, grid.min.y));
    return LyricPlacement{ImVec2(left, top), w};
}

LyricDecision lyric_decision(bool focus, bool lost_focus, bool escape, bool enter, bool tab,
                             std::uint8_t grace, bool click_outside) {
    // Escape wins over Tab, and Tab over Enter. Enter commits even during the grace frames, while
    // a focus loss or an outside click has to wait until they are over.
    if (focus && escape) {
        return LyricDecision::Cancel;
    }
    if (focus && tab) {
        return LyricDecision::CommitAndAdvance;
    }
    const bool over = grace == 0;
    if ((focus && enter) || (lost_focus && over) || (over && click_outside)) {
        return LyricDecision::Commit;
    }
    return LyricDecision::None;
}

}  // namespace velmora::piano_roll
