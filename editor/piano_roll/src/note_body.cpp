/*
 * Works out how a note looks and where it lies: its body, outline style, highlight and halo, plus
 * the tick that counts as sounding.
 */
#include "velmora/piano_roll/note_body.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::piano_roll {

std::uint32_t sounding_tick(double playhead_tick) {
    // The negated test also catches NaN, which like a negative playhead gives 0. Larger values are
    // capped before the cast, and the rest lose their fraction, so 479.9 gives 479.
    if (!(playhead_tick > 0.0)) {
        return 0;
    }
    if (playhead_tick >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(playhead_tick);
}

foundation::Rect note_body(float x_start, float x_end, float row_top) {
    // A row top of 100 gives a body from 101 to 117.
    return foundation::Rect{ImVec2(x_start, row_top + 1.0f),
                            ImVec2(std::max(x_end, x_start + kNoteMinWidth), row_top + 17.0f)};
}

bool note_culled(const foundation::Rect& body, const foundation::Rect& grid) {
    // A body that just touches the grid's edge is kept.
    return body.min.y > grid.max.y || body.max.y < grid.min.y || body.min.x > grid.max.x ||
           body.max.x < grid.min.x;
}

BodyStyle body_style(bool active, bool sounding, bool selected) {
    // The first match wins, so a selected note that is sounding shows the sounding style.
    if (!active) {
        return BodyStyle{kGhostFill, kGhostOutline, 1.0f};
    }
    if (sounding) {
        return BodyStyle{kSoundingFill, kNoteOutline, 2.5f};
    }
    if (selected) {
        return BodyStyle{kNoteFill, kSelectedOutline, 2.0f};
    }
    return BodyStyle{kNoteFill, kNoteOutline, 1.5f};
}

bool body_drawn(const foundation::Rect& body) {
    return body.width() > 0.5f && body.height() > 0.5f;
}

std::optional<foundation::Rect> note_highlight(const foundation::Rect& body) {
    if (!(body.width() > 8.0f && body.height() > 6.0f)) {
        return std::nullopt;
    }
    // A body 20 wide gets a strip 16 wide, starting 1 unit in.
    const ImVec2 min(body.min.x + 1.0f, body.min.y + 1.0f);
    return foundation::Rect{
        min, ImVec2(min.x + std::max(body.width() - 4.0f, 1.0f), min.y + kHighlightHeight)};
}

foundation::Rect note_halo(const foundation::Rect& body) {
    return body.expanded(kHaloGap);
}

}  // namespace velmora::piano_roll
