#pragma once

// Slurs on the grid: which marked notes an arc joins, and the arc itself.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/score/note.hpp"

namespace velmora::piano_roll {

inline constexpr foundation::Rgba kSlurColour{79, 70, 229};
inline constexpr float kSlurWidth = 2.0f;
inline constexpr int kSlurSegments = 20;

// Fills `marked` (cleared first, its capacity kept) with the indices of the
// notes that carry a slur mark, ordered by (channel, start tick, id) and,
// among equals, by index: the order of a stable sort.
void sort_slur_marks(std::span<const score::Note> notes, std::vector<std::uint32_t>& marked);

// The walk over the marked notes in that order. A shown Start becomes the
// pending start; a Stop, shown or not, clears it, and a shown Stop on the
// pending start's channel closes an arc. A hidden Start changes nothing, nor
// does a note without a mark, which the walk never sees.
class SlurWalk {
  public:
    // The index of the start note of the arc that ends at `note`, if one does.
    [[nodiscard]] std::optional<std::uint32_t> step(std::uint32_t index, const score::Note& note,
                                                    bool shown);

  private:
    std::optional<std::uint32_t> pending_;
    score::MidiChannel pending_channel_;
};

// The quadratic arc from the bottom of one note's row to another's.
struct SlurArc {
    ImVec2 p0;
    ImVec2 p1;  // the control point
    ImVec2 p2;
    float sag = 0.0f;

    // The point at `t` in 0 … 1.
    [[nodiscard]] ImVec2 at(float t) const;
};

// The arc from x_a (the start note's start) at y_a to x_b (the stop note's
// end) at y_b, where each y is its row's bottom less one point: none when it
// lies wholly outside the grid (more than 24 points above it).
[[nodiscard]] std::optional<SlurArc> slur_arc(float x_a, float y_a, float x_b, float y_b,
                                              const foundation::Rect& grid);

// A segment is left out when both its ends lie on the same outer side of
// the grid.
[[nodiscard]] bool slur_segment_shown(ImVec2 a, ImVec2 b, const foundation::Rect& grid);

}  // namespace velmora::piano_roll
