#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::score::testing_support {

// The text of a file under tests/data.
std::string read_data(std::string_view name);

// The document that every tests/data/full.* fixture describes.
ScoreDocument full_document();

// What the readers make of a text holding only the seven required keys
// (name "untitled", 480 ppq, 120 bpm, 4/4, no notes, next id 1): the tempo
// map, channel, casts and metadata at their reading defaults.
ScoreDocument minimal_document();

// A note with the seven required keys of the test texts: id 1, 0 to 480,
// key 60, no marks.
Note minimal_note();

// A plain note for editing tables: no lyric, no marks.
Note note_at(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi = 60,
             std::uint8_t channel = 0);

// The notes of a document as (id, start, end), in list order.
struct Placed {
    std::uint64_t id;
    std::uint32_t start;
    std::uint32_t end;

    bool operator==(const Placed&) const = default;
};
void PrintTo(const Placed& p, std::ostream* os);
std::vector<Placed> placed(const ScoreDocument& doc);

// One row of a reader table: a read that succeeds gives the minimal document
// changed by `expect`; one that fails gives `error`.
struct ReadCase {
    const char* name;
    const char* text;
    void (*expect)(ScoreDocument&);
    const char* error;
};

void PrintTo(const ReadCase& c, std::ostream* os);

inline void same(ScoreDocument&) {}
// The minimal document holding minimal_note().
void one_note(ScoreDocument& d);

inline ReadCase ok(const char* name, const char* text, void (*expect)(ScoreDocument&) = same) {
    return ReadCase{name, text, expect, nullptr};
}
inline ReadCase fails(const char* name, const char* text, const char* error) {
    return ReadCase{name, text, nullptr, error};
}

}  // namespace velmora::score::testing_support
