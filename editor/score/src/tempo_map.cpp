#include "velmora/score/tempo_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "tempo_walk.hpp"
#include "velmora/score/orderings.hpp"

namespace velmora::score {

namespace {

struct QuantizeRow {
    Quantize::Value value;
    std::string_view identifier;
    std::string_view menu_text;
};

constexpr std::array<QuantizeRow, 4> kQuantizeRows{{
    {Quantize::Quarter, "Quarter", "1/4"},
    {Quantize::Eighth, "Eighth", "1/8"},
    {Quantize::Sixteenth, "Sixteenth", "1/16"},
    {Quantize::ThirtySecond, "ThirtySecond", "1/32"},
}};

}  // namespace

std::uint32_t Quantize::ticks(std::uint32_t ppq) const {
    return std::max<std::uint32_t>(ppq >> static_cast<unsigned>(value_), 1);
}

std::string_view Quantize::menu_text() const {
    return kQuantizeRows[value_].menu_text;
}

std::string_view Quantize::identifier() const {
    return kQuantizeRows[value_].identifier;
}

std::optional<Quantize> Quantize::from_identifier(std::string_view text) {
    for (const QuantizeRow& row : kQuantizeRows) {
        if (row.identifier == text) {
            return Quantize(row.value);
        }
    }
    return std::nullopt;
}

}  // namespace velmora::score

namespace velmora::score::tempo_map {

bool bpm_is_valid(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0;
}

double sanitize_bpm(double bpm) {
    return bpm_is_valid(bpm) ? bpm : 120.0;
}

std::vector<TempoPoint> default_tempo_map() {
    return {TempoPoint{.tick = 0, .bpm = 120.0}};
}

namespace {

// The normal form of the points that `keep` accepts: valid tempos in tick
// order, the last of equal ticks winning, a point at tick 0 first.
template <class Keep>
std::vector<TempoPoint> normalized(std::span<const TempoPoint> points, Keep keep) {
    std::vector<TempoPoint> kept;
    kept.reserve(points.size() + 1);
    for (const TempoPoint& p : points) {
        if (bpm_is_valid(p.bpm) && keep(p)) {
            kept.push_back(p);
        }
    }
    sort_tempo_points_by_tick(kept);
    // Merge runs of equal ticks in place; the last point of a run wins.
    std::size_t merged = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (merged > 0 && kept[merged - 1].tick == kept[i].tick) {
            kept[merged - 1].bpm = kept[i].bpm;
        } else {
            kept[merged++] = kept[i];
        }
    }
    kept.resize(merged);
    if (kept.empty() || kept.front().tick != 0) {
        kept.insert(kept.begin(), TempoPoint{.tick = 0, .bpm = 120.0});
    }
    return kept;
}

}  // namespace

std::vector<TempoPoint> normalize_tempo_map(std::span<const TempoPoint> points) {
    return normalized(points, [](const TempoPoint&) { return true; });
}

std::vector<TempoPoint> upsert_tempo_point(std::span<const TempoPoint> points, std::uint32_t tick,
                                           double bpm) {
    std::vector<TempoPoint> copy(points.begin(), points.end());
    auto at =
        std::find_if(copy.begin(), copy.end(), [&](const TempoPoint& p) { return p.tick == tick; });
    if (at != copy.end()) {
        at->bpm = sanitize_bpm(bpm);
    } else {
        copy.push_back(TempoPoint{.tick = tick, .bpm = sanitize_bpm(bpm)});
    }
    return normalize_tempo_map(copy);
}

std::vector<TempoPoint> remove_tempo_point(std::span<const TempoPoint> points, std::uint32_t tick) {
    // The point at tick 0 stays: every map has one.
    return normalized(points, [tick](const TempoPoint& p) { return tick == 0 || p.tick != tick; });
}

namespace {

// Normal form already: the first point at tick 0, ticks strictly increasing,
// every bpm valid. Such a map is converted where it lies, without a copy.
bool is_normal(std::span<const TempoPoint> points) {
    if (points.empty() || points.front().tick != 0) {
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!bpm_is_valid(points[i].bpm) || (i > 0 && points[i - 1].tick >= points[i].tick)) {
            return false;
        }
    }
    return true;
}

}  // namespace

double tick_to_seconds(std::uint32_t ppq, std::span<const TempoPoint> points, double tick) {
    if (!detail::converts(ppq, tick)) {
        return 0.0;
    }
    if (is_normal(points)) {
        return detail::seconds_at(ppq, points, tick);
    }
    // The walk ends in the segment of the last point before `tick`: the
    // points from `tick` on take no part, and are left out before sorting.
    return detail::seconds_at(
        ppq,
        normalized(points,
                   [tick](const TempoPoint& p) { return static_cast<double>(p.tick) < tick; }),
        tick);
}

double seconds_to_tick(std::uint32_t ppq, std::span<const TempoPoint> points, double seconds) {
    if (!detail::converts(ppq, seconds)) {
        return 0.0;
    }
    if (is_normal(points)) {
        return detail::tick_at(ppq, points, seconds);
    }
    return detail::tick_at(ppq, normalize_tempo_map(points), seconds);
}

TempoConverter::TempoConverter(std::uint32_t ppq, std::span<const TempoPoint> points)
    : ppq_(ppq), map_(normalize_tempo_map(points)) {
    starts_.reserve(map_.size());
    starts_.push_back(0.0);
    // With `ppq` 0 nothing converts, and no time is summed.
    for (std::size_t i = 0; ppq_ != 0 && i + 1 < map_.size(); ++i) {
        starts_.push_back(detail::segment_end(ppq_, map_, i, starts_.back()));
    }
}

double TempoConverter::tick_to_seconds(double tick) const {
    if (!detail::converts(ppq_, tick)) {
        return 0.0;
    }
    // The segment is the last whose point lies before `tick`: a tick on a
    // point belongs to the segment that ends there.
    const auto after = std::lower_bound(
        map_.begin() + 1, map_.end(), tick,
        [](const TempoPoint& p, double t) { return static_cast<double>(p.tick) < t; });
    const auto i = static_cast<std::size_t>(after - map_.begin()) - 1;
    return detail::seconds_in_segment(ppq_, map_[i], starts_[i], tick);
}

double TempoConverter::seconds_to_tick(double seconds) const {
    if (!detail::converts(ppq_, seconds)) {
        return 0.0;
    }
    // The segment is the first whose end is not before `seconds`.
    const auto end = std::lower_bound(starts_.begin() + 1, starts_.end(), seconds);
    const auto i = static_cast<std::size_t>(end - starts_.begin()) - 1;
    return detail::tick_in_segment(ppq_, map_[i], starts_[i], seconds);
}

}  // namespace velmora::score::tempo_map
