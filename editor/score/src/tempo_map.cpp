#include "velmora/score/tempo_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>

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

std::vector<TempoPoint> normalize_tempo_map(std::span<const TempoPoint> points) {
    std::vector<TempoPoint> kept;
    kept.reserve(points.size() + 1);
    for (const TempoPoint& p : points) {
        if (bpm_is_valid(p.bpm)) {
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
    if (tick == 0) {
        return normalize_tempo_map(points);
    }
    std::vector<TempoPoint> rest;
    rest.reserve(points.size());
    std::copy_if(points.begin(), points.end(), std::back_inserter(rest),
                 [&](const TempoPoint& p) { return p.tick != tick; });
    return normalize_tempo_map(rest);
}

double tick_to_seconds(std::uint32_t ppq, std::span<const TempoPoint> points, double tick) {
    if (!detail::converts(ppq, tick)) {
        return 0.0;
    }
    return detail::seconds_at(ppq, normalize_tempo_map(points), tick);
}

double seconds_to_tick(std::uint32_t ppq, std::span<const TempoPoint> points, double seconds) {
    if (!detail::converts(ppq, seconds)) {
        return 0.0;
    }
    return detail::tick_at(ppq, normalize_tempo_map(points), seconds);
}

}  // namespace velmora::score::tempo_map
