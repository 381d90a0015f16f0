#include "velmora/piano_roll/hit_test.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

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

// Which rows a pointer at `y` can touch: bit 1 with the phone band above the
// row (active-channel notes), bit 2 without it. The same tests as a note's,
// made once per row instead of once per note.
constexpr std::uint8_t kWithBand = 1;
constexpr std::uint8_t kWithoutBand = 2;

// The first of rows 0 … 255 for which `before` is false (256 if none), for a
// `before` that holds for every row up to some row and for none after it.
template <class Before>
std::size_t first_row_not(Before before) {
    std::size_t lo = 0;
    std::size_t hi = 256;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (before(static_cast<std::uint8_t>(mid))) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::array<std::uint8_t, 256> rows_touched(const Mapping& map, const foundation::Rect& grid,
                                           float y) {
    // Row tops grow with the row, so the rows that can touch y are one run:
    // from the first not wholly above it to the last whose band starts above it.
    const std::size_t first =
        first_row_not([&](std::uint8_t r) { return !(map.row_top(r) + kRowHeight >= y); });
    const std::size_t end =
        first_row_not([&](std::uint8_t r) { return map.row_top(r) - kPhoneBandHeight <= y; });
    std::array<std::uint8_t, 256> rows{};
    for (std::size_t r = first; r < end; ++r) {
        const float top = map.row_top(static_cast<std::uint8_t>(r));
        if (!(y <= std::min(top + kRowHeight, grid.max.y))) {
            continue;
        }
        if (y >= std::max(top - kPhoneBandHeight, grid.min.y)) {
            rows[r] |= kWithBand;
        }
        if (y >= std::max(top, grid.min.y)) {
            rows[r] |= kWithoutBand;
        }
    }
    return rows;
}

}  // namespace

std::optional<Hit> hit_test(const score::ScoreDocument& document, ImVec2 pointer,
                            const foundation::Rect& grid, const PianoRollState& state,
                            bool all_channels) {
    const Mapping map = Mapping::of(grid, state);
    const score::MidiChannel active = score::MidiChannel::make(document.active_channel.value);
    const float x = pointer.x;
    const float y = pointer.y;
    // Rows first: they cost no tick conversion, and most notes lie on other rows.
    const std::array<std::uint8_t, 256> rows = rows_touched(map, grid, y);
    for (auto it = document.notes.rbegin(); it != document.notes.rend(); ++it) {
        const score::Note& n = *it;
        const bool on_active = n.channel == active;
        if ((!on_active && !all_channels) ||
            (rows[key_row(n.midi)] & (on_active ? kWithBand : kWithoutBand)) == 0) {
            continue;
        }
        const float top = map.key_top(n.midi);
        const float x0 = map.x(n.start_tick);
        const float left = std::max(x0, grid.min.x);
        if (!(x >= left)) {
            continue;
        }
        const float right = std::min(std::max(map.x(n.end_tick), x0 + kMinNoteWidth), grid.max.x);
        if (!(x <= right)) {
            continue;
        }
        if (on_active && y <= std::min(top, grid.max.y)) {
            return Hit{n.id, NoteHit::Phoneme};
        }
        if (y >= std::max(top, grid.min.y)) {
            return Hit{n.id, body_part(x, left, right)};
        }
    }
    return std::nullopt;
}

}  // namespace velmora::piano_roll
