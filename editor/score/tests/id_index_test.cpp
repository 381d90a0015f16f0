/*
 * Checks that an IdIndex, built from a note list or from a count and a callable, finds the first
 * position of an id and answers npos for an id it does not hold.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmora/score/id_index.hpp"

namespace velmora::score {
namespace {

TEST(score_id_index, FirstPositionOfEveryId) {
    std::vector<Note> notes(5);
    const std::uint64_t ids[] = {7, 3, 7, 0, 3};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].id = NoteId{ids[i]};
    }
    const IdIndex index(notes);
    EXPECT_EQ(index.find(NoteId{7}), 0u);
    EXPECT_EQ(index.find(NoteId{3}), 1u);
    // Id 0 is an ordinary key, found at position 3 here, yet absent from an empty index.
    EXPECT_EQ(index.find(NoteId{0}), 3u);
    EXPECT_EQ(index.find(NoteId{4}), IdIndex::npos);
    EXPECT_EQ(IdIndex(std::vector<Note>{}).find(NoteId{0}), IdIndex::npos);
}

// Ids that share their hash's top bits probe on; every one is still found.
TEST(score_id_index, ManyIdsWithCollidingSlots) {
    std::vector<NoteId> ids;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        // The largest value, 4999 << 40, still fits in 64 bits, so all ids stay distinct.
        ids.push_back(NoteId{i << 40});
    }
    const IdIndex index(ids.size(), [&](std::size_t i) { return ids[i]; });
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(index.find(ids[i]), i);
    }
    EXPECT_EQ(index.find(NoteId{1}), IdIndex::npos);
}

}  // namespace
}  // namespace velmora::score
