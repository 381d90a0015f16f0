/*
 * Compares the notes that were asked for with where they ended up and turns the differences into
 * import warnings. compare sorts each differing note into one tally of dropped, moved or
 * shortened, and warnings then emits one line per tally that is not empty. The two spans are
 * matched by index, so they must be in the same order.
 */
#include "velmora/im_export/note_placement.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::im_export {

void NotePlacementReport::Changed::add(std::uint32_t tick) {
    // The stored tick means nothing until the first add; after that the minimum is kept, so notes
    // may arrive in any order.
    first_tick = count == 0 ? tick : std::min(first_tick, tick);
    ++count;
}

void NotePlacementReport::compare(std::span<const score::NoteToAdd> asked,
                                  std::span<const std::optional<score::PlacedNote>> placed) {
    for (std::size_t i = 0; i < asked.size() && i < placed.size(); ++i) {
        const score::NoteToAdd& wanted = asked[i];
        if (!placed[i]) {
            dropped_.add(wanted.start);
            continue;
        }
        const score::OccupiedSpan& got = placed[i]->span;
        // An empty or reversed request counts as one tick long: start 480, end 480 expects an end
        // of 481.
        const std::uint32_t end =
            wanted.end > wanted.start ? wanted.end : static_cast<std::uint32_t>(wanted.start + 1u);
        // A move outranks a shortening, so a note with both is counted once.
        if (got.start != wanted.start) {
            moved_.add(wanted.start);
        } else if (got.end < end) {
            shortened_.add(wanted.start);
        }
    }
}

std::vector<IoWarning> NotePlacementReport::warnings() const {
    std::vector<IoWarning> out;
    const struct {
        const Changed& kind;
        const char* code;
        const char* what;
    } kinds[] = {
        {moved_, "overlapping-notes-moved", "moved"},
        {shortened_, "overlapping-notes-shortened", "shortened"},
        {dropped_, "overlapping-notes-dropped", "dropped"},
    };
    for (const auto& kind : kinds) {
        if (kind.kind.count > 0) {
            out.push_back(
                {kind.code, fmt::format("{} overlapping notes {} (first at tick {})",
                                        kind.kind.count, kind.what, kind.kind.first_tick)});
        }
    }
    if (no_length_ > 0) {
        out.push_back(
            {"empty-notes-dropped", fmt::format("{} notes of no length dropped", no_length_)});
    }
    return out;
}

}  // namespace velmora::im_export
