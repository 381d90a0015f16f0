/*
 * Checks that a set of selected ids becomes two parallel lists, spans and keys, in ascending id
 * order whatever the order of the notes in the document. An empty selection gives an empty result.
 */
#include "velmora/piano_roll/move_start.hpp"

#include <gtest/gtest.h>

namespace velmora::piano_roll {
namespace {

TEST(MoveStartPositions, AscendingIdsOfNotesThatExist) {
    score::ScoreDocument doc;
    const auto add = [&](std::uint64_t id, std::uint32_t start, std::uint8_t key) {
        score::Note n;
        n.id = score::NoteId{id};
        n.start_tick = start;
        n.end_tick = start + 100;
        n.midi = key;
        doc.notes.push_back(n);
    };
    add(3, 0, 64);
    add(1, 200, 60);
    add(3, 500, 70);  // a second note with id 3: the first counts
    // Id 9 has no note and is left out, so the lists hold two entries, not three.
    const std::set<score::NoteId> selection{score::NoteId{9}, score::NoteId{1}, score::NoteId{3}};
    const MoveStartPositions p = move_start_positions(selection, doc);
    const std::vector<score::MovedNote> spans{{score::NoteId{1}, 200, 300},
                                              {score::NoteId{3}, 0, 100}};
    EXPECT_EQ(p.spans, spans);
    EXPECT_EQ(p.keys, (std::vector<std::uint8_t>{60, 64}));
    EXPECT_EQ(move_start_positions({}, doc), MoveStartPositions{});
}

}  // namespace
}  // namespace velmora::piano_roll
