#pragma once

// What fitting an import's notes into their channels did to them. A voice
// sings one note at a time: a note that overlaps one placed before it on its
// channel starts after it, one that runs into the next is cut there, one
// with no room left is dropped (`ScoreDocument::place_notes_on_channels`), and
// a note of no length never comes in. The import says so, one warning per
// kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora/im_export/io_error.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export {

class NotePlacementReport {
  public:
    // The notes asked for, each against the note the document made of it
    // (none: dropped), as `place_notes_on_channels` answered.
    void compare(std::span<const score::NoteToAdd> asked,
                 std::span<const std::optional<score::PlacedNote>> placed);
    // Notes of no length, left out before placing.
    void no_length(std::size_t count) { no_length_ += count; }

    // The first ticks through `map` (an import that rescales its ticks).
    template <class Map>
    void map_ticks(Map map) {
        for (Changed* kind : {&moved_, &shortened_, &dropped_}) {
            kind->first_tick = map(kind->first_tick);
        }
    }

    // In this order, each only when it happened: "{n} overlapping notes
    // moved (first at tick {t})" (code "overlapping-notes-moved"), "{n}
    // overlapping notes shortened (first at tick {t})"
    // ("overlapping-notes-shortened"), "{n} overlapping notes dropped (first
    // at tick {t})" ("overlapping-notes-dropped") and "{n} notes of no
    // length dropped" ("empty-notes-dropped"); {t} is the earliest start
    // asked for among them. A note both moved and cut counts as moved.
    [[nodiscard]] std::vector<IoWarning> warnings() const;

  private:
    struct Changed {
        std::size_t count = 0;
        std::uint32_t first_tick = 0;
        void add(std::uint32_t tick);
    };
    Changed moved_;
    Changed shortened_;
    Changed dropped_;
    std::size_t no_length_ = 0;
};

}  // namespace velmora::im_export
