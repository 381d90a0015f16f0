#pragma once

// The phone boundaries Timing mode marks on the grid: which there are, how
// each is drawn, which one the pointer picks, and the per-note boundary
// offsets a reset or a drag writes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// One boundary between two consecutive phone events. Texts point into the
// events.
struct TimingBoundary {
    std::string_view left_phone;
    std::string_view right_phone;
    score::NoteId note_id;          // the later event's note
    std::uint64_t phone_index = 0;  // the later event's index within it
    double tick = 0.0;              // of the later event's start
    float left_end_x = 0.0f;
    float right_start_x = 0.0f;
    float x = 0.0f;           // the boundary, at the later start
    float base_x = 0.0f;      // where it was planned
    bool continuous = false;  // the two meet within 1 ms, planned or edited
    bool edited = false;      // a timing edit moved it
    language::PhoneRole right_role = language::PhoneRole::Pre;
};

inline constexpr std::int64_t kContinuousGap = 10'000;  // 1 ms
inline constexpr float kBoundaryCull = 4.0f;            // points outside the grid

// The boundaries between consecutive events whose x values (with the grid's
// `left`, `scroll_x` and `px_per_tick`) reach within 4 points of the grid,
// in event order, into `out` (cleared first). Pairs of two rests, and pairs
// whose later event is owned by no note, have none. `ordered`: the events
// run in time order (`events_in_time_order`), so the pairs in view are
// found by bisection.
void collect_timing_boundaries(std::span<const sinsy::PhoneEvent> events,
                               const score::tempo_map::TempoConverter& tempo, float left,
                               float right, float scroll_x, float px_per_tick,
                               std::vector<TimingBoundary>& out, bool ordered = false);

// The band at the grid's foot where boundaries are easiest to pick.
inline constexpr float kBandShare = 0.35f;
inline constexpr float kBandMax = 34.0f;
inline constexpr foundation::Rgba kBandFill{241, 245, 249, 120};
[[nodiscard]] float boundary_band_height(float grid_height);

// How one boundary is drawn.
inline constexpr foundation::Rgba kGapBoundaryColour{100, 116, 139};
inline constexpr foundation::Rgba kGapFill{148, 163, 184, 40};
inline constexpr foundation::Rgba kChosenGapFill{148, 163, 184, 70};
inline constexpr float kFootHalfWidth = 5.0f;
inline constexpr float kFootRise = 2.0f;  // above the grid bottom
struct BoundaryStyle {
    foundation::Rgba colour;  // the line's
    float width = 0.0f;
    foundation::Rgba faint;  // the ghost's planned line
    bool ghost = false;      // moved: drawn from the planned x to the new one
};
[[nodiscard]] BoundaryStyle boundary_style(const TimingBoundary& b, bool chosen,
                                           double playhead_tick, const foundation::Theme& theme);
// The gap between the two phones within the grid, when it is drawn.
[[nodiscard]] std::optional<foundation::Rect> boundary_gap(const TimingBoundary& b,
                                                           const foundation::Rect& grid);

// Where the pointer stands for picking: not at all, anywhere in the grid,
// or in the band (which widens the reach).
enum class PickZone : std::uint8_t { None, Grid, Band };
inline constexpr float kBandPick = 24.3f;
inline constexpr float kGridPick = 18.0f;
[[nodiscard]] PickZone pick_zone(ImVec2 pointer, const foundation::Rect& grid);
// How far a pointer x lies from a boundary: 0 inside a gap's phones.
[[nodiscard]] float boundary_distance(const TimingBoundary& b, float x);
// The nearest boundary within reach, the first of equals.
[[nodiscard]] std::optional<std::size_t> pick_boundary(std::span<const TimingBoundary> list,
                                                       float x, PickZone zone);

// A note's offset at a boundary index: 0 past its list.
[[nodiscard]] std::int32_t boundary_offset(const score::Note& n, std::uint64_t index);
// The offset a drag of `dx` points gives at `px_per_tick`, from `orig`.
[[nodiscard]] std::int32_t dragged_offset(float dx, float px_per_tick, std::int32_t orig);
// Sets every target's offset to `offset`; whether any changed. Gone notes
// are skipped, and an index past a list is left alone for 0.
[[nodiscard]] bool set_boundary_offsets(score::ScoreDocument& doc,
                                        std::span<const sinsy::apply_scope::PhoneTarget> targets,
                                        std::int32_t offset);

}  // namespace velmora::piano_roll
