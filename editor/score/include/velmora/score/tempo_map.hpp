#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/language/authored.hpp"

namespace velmora::score {

// The editing grid. An application setting, not part of the document; the
// settings file keeps it as its bare identifier (`Sixteenth`).
class Quantize {
  public:
    enum Value : std::uint8_t { Quarter, Eighth, Sixteenth, ThirtySecond };

    constexpr Quantize() = default;
    constexpr Quantize(Value value) : value_(value) {}  // NOLINT: implicit by design
    constexpr Value value() const { return value_; }

    // The grid step: `ppq` shifted right by 0 to 3 bits, at least one tick.
    std::uint32_t ticks(std::uint32_t ppq) const;
    // "1/4", "1/8", "1/16" or "1/32".
    std::string_view menu_text() const;
    // The variant name, "Quarter" … "ThirtySecond"; also the debug text.
    std::string_view identifier() const;
    // The grid named by its exact identifier.
    static std::optional<Quantize> from_identifier(std::string_view text);

    constexpr bool operator==(const Quantize&) const = default;

  private:
    Value value_ = Quarter;
};

}  // namespace velmora::score

// Tempo maps as plain point lists. Nothing here fails: an invalid bpm (not
// finite, or not above 0) counts as 120.0 or is dropped, an empty map acts
// as 120.0 from tick 0, and a conversion that cannot be made gives 0.0. No
// function changes its input.
namespace velmora::score::tempo_map {

using language::TempoPoint;

// The tempos the tempo dialog sets and an import keeps, in bpm; the
// action bar's field edits a narrower range.
inline constexpr double kLowestEditableBpm = 20.0;
inline constexpr double kHighestEditableBpm = 400.0;

// Finite and above 0 (the smallest positive values included).
bool bpm_is_valid(double bpm);
// The bpm itself when valid, else 120.0.
double sanitize_bpm(double bpm);

// One point: 120.0 bpm from tick 0.
std::vector<TempoPoint> default_tempo_map();

// At least one point, the first at tick 0, ticks strictly increasing, every
// bpm valid. Invalid points are dropped; of points sharing a tick the last
// given wins; a map starting after tick 0 gets 120.0 at tick 0 in front.
std::vector<TempoPoint> normalize_tempo_map(std::span<const TempoPoint> points);

// The normalised map with the sanitised `bpm` at `tick`: the first point at
// that tick takes it, or a new point is added.
std::vector<TempoPoint> upsert_tempo_point(std::span<const TempoPoint> points, std::uint32_t tick,
                                           double bpm);

// The normalised map without the points at `tick`; tick 0 is never removed.
std::vector<TempoPoint> remove_tempo_point(std::span<const TempoPoint> points, std::uint32_t tick);

// Seconds at a tick position: finite and never negative. 0.0 for `ppq` 0 or
// a tick that is not a finite number above 0. The map is normalised first;
// past its last point the last tempo runs on.
double tick_to_seconds(std::uint32_t ppq, std::span<const TempoPoint> points, double tick);

// The tick position at a time, neither rounded nor clamped. 0.0 for `ppq` 0
// or a time that is not a finite number above 0.
double seconds_to_tick(std::uint32_t ppq, std::span<const TempoPoint> points, double seconds);

// One map normalised once, with the time of each of its points, for many
// conversions over it: each conversion is a binary search, and gives the
// same bits as the free functions above.
class TempoConverter {
  public:
    TempoConverter(std::uint32_t ppq, std::span<const TempoPoint> points);

    double tick_to_seconds(double tick) const;
    double seconds_to_tick(double seconds) const;

    std::uint32_t ppq() const { return ppq_; }
    // The normal form of the map given.
    std::span<const TempoPoint> points() const { return map_; }

  private:
    std::uint32_t ppq_;
    std::vector<TempoPoint> map_;
    // Seconds at each point, summed segment by segment from tick 0.
    std::vector<double> starts_;
};

}  // namespace velmora::score::tempo_map
