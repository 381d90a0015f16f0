#include "velmora/piano_roll/hit_test.hpp"

#include <algorithm>

#include "velmora/piano_roll/mapping.hpp"

namespace velmora::piano_roll {

namespace {

constexpr float kMinNoteWidth = 4.0f;
constexpr float kPhoneBandHeight = 14.0f;
constexpr float kNarrowestEdges = 12.0f;

// The part of a body band `left` … `right` that `x` lies on.
NoteHit body_part(float x, float left, float right) {
    const float w = right - left;
    const float e = std::clamp(0.22f * w, 8.0f, 14.0f);
    const float zone = w >= 2.0f * e + 6.0f ? e : w >= kNarrowestEdges ? w / 4.0f : -1.0f;
    if (zone < 0.0f) {
        return NoteHit::Body;
    }
    if (x - left <= zone) {
        return NoteHit::LeftEdge;
    }
    if (right - x <= zone) {
        return NoteHit::RightEdge;
    }
    return NoteHit::Body;
}

}  // namespace

std::optional<Hit> hit_test(const score::ScoreDocument& document, ImVec2 pointer,
                            const foundation::Rect& grid, const PianoRollState& state,
                            bool all_channels) {
    const Mapping map = Mapping::of(grid, state);
    const score::MidiChannel active = score::MidiChannel::make(document.active_channel.value);
    const float x = pointer.x;
    const float y = pointer.y;
    for (auto it = document.notes.rbegin(); it != document.notes.rend(); ++it) {
        const score::Note& n = *it;
        const bool on_active = n.channel == active;
        if (!on_active && !all_channels) {
            continue;
        }
        const float x0 = map.x(n.start_tick);
        const float left = std::max(x0, grid.min.x);
        const float right = std::min(std::max(map.x(n.end_tick), x0 + kMinNoteWidth), grid.max.x);
        if (!(x >= left && x <= right)) {
            continue;
        }
        const float top = map.key_top(n.midi);
        if (on_active && y >= std::max(top - kPhoneBandHeight, grid.min.y) &&
            y <= std::min(top, grid.max.y)) {
            return Hit{n.id, NoteHit::Phoneme};
        }
        if (y >= std::max(top, grid.min.y) && y <= std::min(top + kRowHeight, grid.max.y)) {
            return Hit{n.id, body_part(x, left, right)};
        }
    }
    return std::nullopt;
}

}  // namespace velmora::piano_roll
