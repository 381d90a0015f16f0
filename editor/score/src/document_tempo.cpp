#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "velmora/base/checked.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::score {

namespace {

using language::TempoPoint;

constexpr std::uint32_t kTickMax = std::numeric_limits<std::uint32_t>::max();

// Nearest tick, halves away from zero: NaN and anything below 0 give 0,
// anything above the range its largest tick. Narrowed before the cast, which
// would be undefined for NaN or an out-of-range value.
std::uint32_t narrow_tick(double value) {
    const double rounded = base::round_half_away(value);
    if (!(rounded > 0.0)) {
        return 0;
    }
    if (rounded >= static_cast<double>(kTickMax)) {
        return kTickMax;
    }
    return static_cast<std::uint32_t>(rounded);
}

// Nearest offset, halves away from zero: NaN gives 0, the rest is clamped to
// the signed 32-bit range.
std::int32_t narrow_offset(double value) {
    const double rounded = base::round_half_away(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, lo, hi));
}

// The three conversions of a remap, over maps normalised once.
struct Remap {
    tempo_map::TempoConverter old_tempo;
    tempo_map::TempoConverter new_tempo;

    double old_seconds(double tick) const { return old_tempo.tick_to_seconds(tick); }
    double new_seconds(double tick) const { return new_tempo.tick_to_seconds(tick); }
    double new_tick(double seconds) const { return new_tempo.seconds_to_tick(seconds); }

    // A timing edit of `offset` ticks from a note's start keeps its length in
    // seconds, measured under the new tempo from the new start.
    std::int32_t offset(std::uint32_t start, std::uint32_t new_start, std::int32_t offset) const {
        if (offset == 0) {
            return 0;
        }
        const double s = static_cast<double>(start);
        const double wall =
            old_seconds(s + static_cast<double>(offset)) - old_seconds(s) + new_seconds(new_start);
        return narrow_offset(new_tick(wall) - static_cast<double>(new_start));
    }

    void apply(Note& note) const {
        const std::uint32_t start = narrow_tick(new_tick(old_seconds(note.start_tick)));
        std::uint32_t end = narrow_tick(new_tick(old_seconds(note.end_tick)));
        if (end <= start) {
            end = start == kTickMax ? kTickMax : start + 1;
        }
        note.timing_nudge_ticks = offset(note.start_tick, start, note.timing_nudge_ticks);
        for (std::int32_t& o : note.timing_boundary_offsets) {
            o = offset(note.start_tick, start, o);
        }
        note.start_tick = start;
        note.end_tick = end;
    }
};

std::uint32_t at_least_one(std::uint32_t ppq) {
    return ppq == 0 ? 1 : ppq;
}

// Installs a normal map and the tempo at its tick 0.
void install(ScoreDocument& doc, std::vector<TempoPoint> map) {
    doc.tempo_map = std::move(map);
    doc.tempo_bpm = tempo_map::sanitize_bpm(doc.tempo_map.front().bpm);
}

}  // namespace

double ScoreDocument::tick_to_seconds(double tick) const {
    return tempo_map::tick_to_seconds(ppq, tempo_map, tick);
}

double ScoreDocument::seconds_to_tick(double seconds) const {
    return tempo_map::seconds_to_tick(ppq, tempo_map, seconds);
}

double ScoreDocument::hts_to_tick(std::int64_t hts) const {
    return seconds_to_tick(static_cast<double>(hts) / 10'000'000.0);
}

double ScoreDocument::bpm_at_tick(std::uint32_t tick) const {
    if (tempo_map.empty()) {
        return 120.0;
    }
    // A loaded map may be stored out of order: the tempo is read from its
    // normal form, as the conversions read it.
    const std::vector<TempoPoint> map = tempo_map::normalize_tempo_map(tempo_map);
    std::size_t i = 0;
    while (i + 1 < map.size() && map[i + 1].tick <= tick) {
        ++i;
    }
    return tempo_map::sanitize_bpm(map[i].bpm);
}

void ScoreDocument::normalize_tempo() {
    if (tempo_map.empty()) {
        install(*this, {TempoPoint{.tick = 0, .bpm = tempo_map::sanitize_bpm(tempo_bpm)}});
    } else {
        install(*this, tempo_map::normalize_tempo_map(tempo_map));
    }
}

void ScoreDocument::replace_tempo_map(std::vector<TempoPoint> points) {
    install(*this, tempo_map::normalize_tempo_map(points));
}

std::uint32_t ScoreDocument::max_tick() const {
    // In 64 bits: 16 × ppq exceeds 32 bits for ppq above 268,435,455.
    const std::uint64_t four_bars =
        std::min<std::uint64_t>(std::uint64_t{16} * ppq, std::uint64_t{kTickMax});
    std::uint64_t longest = four_bars;
    for (const Note& n : notes) {
        longest = std::max<std::uint64_t>(longest, n.end_tick);
    }
    return static_cast<std::uint32_t>(longest);
}

std::uint32_t ScoreDocument::snap_tick(std::uint32_t tick, Quantize grid) const {
    const std::uint64_t step = grid.ticks(ppq);
    // In 64 bits, so the last ticks of the range do not wrap to 0; a grid
    // line past the range gives way to the last one inside it.
    const std::uint64_t snapped = (tick + step / 2) / step * step;
    if (snapped > kTickMax) {
        return static_cast<std::uint32_t>(kTickMax / step * step);
    }
    return static_cast<std::uint32_t>(snapped);
}

void ScoreDocument::remap_ticks_preserving_wall(std::span<Note> notes, std::uint32_t old_ppq,
                                                std::span<const TempoPoint> old_map,
                                                std::uint32_t new_ppq,
                                                std::span<const TempoPoint> new_map) {
    const Remap remap{tempo_map::TempoConverter(old_ppq, old_map),
                      tempo_map::TempoConverter(new_ppq, new_map)};
    for (Note& note : notes) {
        remap.apply(note);
    }
}

void ScoreDocument::set_tempo_point_preserving_wall(std::uint32_t tick, double bpm) {
    normalize_tempo();
    std::vector<TempoPoint> changed = tempo_map::upsert_tempo_point(tempo_map, tick, bpm);
    const std::uint32_t base = at_least_one(ppq);
    remap_ticks_preserving_wall(notes, base, tempo_map, base, changed);
    install(*this, std::move(changed));
}

void ScoreDocument::remove_tempo_point_preserving_wall(std::uint32_t tick) {
    if (tick == 0) {
        return;
    }
    normalize_tempo();
    std::vector<TempoPoint> changed = tempo_map::remove_tempo_point(tempo_map, tick);
    if (changed == tempo_map) {
        return;
    }
    const std::uint32_t base = at_least_one(ppq);
    remap_ticks_preserving_wall(notes, base, tempo_map, base, changed);
    install(*this, std::move(changed));
}

void ScoreDocument::replace_timebase_preserving_wall(std::uint32_t new_ppq,
                                                     std::vector<TempoPoint> new_map) {
    normalize_tempo();
    const std::uint32_t old_base = at_least_one(ppq);
    const std::uint32_t new_base = at_least_one(new_ppq);
    std::vector<TempoPoint> normal = tempo_map::normalize_tempo_map(new_map);
    remap_ticks_preserving_wall(notes, old_base, tempo_map, new_base, normal);
    ppq = new_base;
    install(*this, std::move(normal));
}

}  // namespace velmora::score
