/*
 * Pairs slur starts with slur ends and shapes the curve drawn between them. sort_slur_marks lists
 * the marked notes by channel and time, SlurWalk::step takes them one by one and yields the start
 * that an end closes, and slur_arc turns the two positions into a quadratic curve. The walk holds
 * a single pending start, so it relies on that sorted order.
 */
#include "velmora/piano_roll/slur_arc.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace velmora::piano_roll {

void sort_slur_marks(std::span<const score::Note> notes, std::vector<std::uint32_t>& marked) {
    marked.clear();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].slur) {
            marked.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // The index breaks ties, so an unstable sort orders as a stable one
    // would, and needs no buffer of its own. Notes kept in note order are
    // mostly in this order already.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const score::Note& x = notes[a];
        const score::Note& y = notes[b];
        return std::tuple(x.channel.value, x.start_tick, x.id.value, a) <
               std::tuple(y.channel.value, y.start_tick, y.id.value, b);
    };
    // The check is linear, so a list already in order skips the sort.
    if (!std::is_sorted(marked.begin(), marked.end(), before)) {
        std::sort(marked.begin(), marked.end(), before);
    }
}

// Returns the index of the matching start when note closes a slur, and nothing otherwise. Only a
// shown start replaces the pending one. An end always clears it, even when hidden or on another
// channel, so no later end can pair with it.
std::optional<std::uint32_t> SlurWalk::step(std::uint32_t index, const score::Note& note,
                                            bool shown) {
    if (!note.slur) {
        return std::nullopt;
    }
    if (*note.slur == score::SlurEdge::Start) {
        if (shown) {
            pending_ = index;
            pending_channel_ = note.channel;
        }
        return std::nullopt;
    }
    const std::optional<std::uint32_t> start = pending_;
    pending_.reset();
    if (shown && start && pending_channel_ == note.channel) {
        return start;
    }
    return std::nullopt;
}

ImVec2 SlurArc::at(float t) const {
    const float u = 1.0f - t;
    return ImVec2(u * u * p0.x + 2.0f * u * t * p1.x + t * t * p2.x,
                  u * u * p0.y + 2.0f * u * t * p1.y + t * t * p2.y);
}

std::optional<SlurArc> slur_arc(float x_a, float y_a, float x_b, float y_b,
                                const foundation::Rect& grid) {
    // The 24 px below the lower end leave room for the curve, whose sag is at most 22.
    if (x_b < grid.min.x || x_a > grid.max.x || grid.min.y > std::max(y_a, y_b) + 24.0f ||
        std::min(y_a, y_b) > grid.max.y) {
        return std::nullopt;
    }
    SlurArc arc;
    arc.p0 = ImVec2(x_a + 4.0f, y_a);
    arc.p2 = ImVec2(x_b - 4.0f, y_b);
    // Ends 100 px apart sag by 12 px; short arcs stay at 8 and long ones stop at 22.
    arc.sag = std::clamp(0.12f * std::max(std::abs(arc.p2.x - arc.p0.x), 8.0f), 8.0f, 22.0f);
    // Screen y grows downwards, so the control point hangs below the lower end, held 1 px inside
    // the grid's bottom edge.
    arc.p1 = ImVec2((arc.p0.x + arc.p2.x) / 2.0f,
                    std::min(std::max(y_a, y_b) + arc.sag, grid.max.y - 1.0f));
    return arc;
}

// Rejects a segment only when both ends lie beyond the same edge, so one that passes outside a
// corner still counts as shown.
bool slur_segment_shown(ImVec2 a, ImVec2 b, const foundation::Rect& grid) {
    return !((a.x < grid.min.x && b.x < grid.min.x) || (a.x > grid.max.x && b.x > grid.max.x) ||
             (a.y < grid.min.y && b.y < grid.min.y) || (a.y > grid.max.y && b.y > grid.max.y));
}

}  // namespace velmora::piano_roll
