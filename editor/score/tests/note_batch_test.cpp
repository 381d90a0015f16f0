/*
 * Checks that adding notes through a NoteBatch gives the same ids, refusals and final document as
 * calling add_note_on_channel on the document for each note. Two documents that start alike
 * receive the same requests, and they are compared only after finish() has been called on the
 * batch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/note_batch.hpp"

namespace velmora::score {
namespace {

struct Request {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t key = 0;
    MidiChannel channel;
};

// Seeded random requests: overlaps, repeated spans, reversed and empty
// spans, keys above 127, all sixteen channels.
std::vector<Request> random_requests(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::vector<Request> requests;
    std::uint32_t cursor = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Request r;
        const std::uint32_t pick = random() % 10;
        // The first request has nothing to repeat, so a pick of 0 then falls through to a new
        // span.
        if (pick == 0 && !requests.empty()) {
            r = requests[random() % requests.size()];  // the same span again
        } else {
            cursor += random() % 300;
            // One pick in ten starts anywhere from 0 to the cursor, which breaks the otherwise
            // rising order of starts.
            r.start = pick == 1 ? static_cast<std::uint32_t>(random() % (cursor + 1)) : cursor;
            r.end = pick == 2 ? r.start : r.start + static_cast<std::uint32_t>(random() % 900);
            r.key = static_cast<std::uint8_t>(random() % 140);
            r.channel = MidiChannel{static_cast<std::uint8_t>(random() % 16)};
        }
        requests.push_back(r);
    }
    return requests;
}

TEST(NoteBatch, EqualsOneAddPerNote) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        ScoreDocument start;
        if (seed % 4 == 0) {
            // Notes already there, out of order, and one holding a later id.
            start.add_note_on_channel(500, 900, 60, MidiChannel{3});
            start.add_note_on_channel(0, 200, 62, MidiChannel{0});
            start.notes.push_back(start.notes.front());
            // The counter reaches this id after five more notes, so the run also covers an id that
            // is already taken.
            start.notes.back().id = NoteId{start.next_id + 5};
            start.notes.back().channel = MidiChannel{1};
        }
        const std::vector<Request> requests = random_requests(seed, 250);

        ScoreDocument one_by_one = start;
        std::vector<std::optional<NoteId>> expected_ids;
        expected_ids.reserve(requests.size());
        for (const Request& r : requests) {
            expected_ids.push_back(
                one_by_one.add_note_on_channel(r.start, r.end, r.key, r.channel));
        }

        ScoreDocument batched = start;
        NoteBatch batch(batched);
        std::vector<std::optional<NoteId>> ids;
        ids.reserve(requests.size());
        for (const Request& r : requests) {
            const Note* note = batch.add_note_on_channel(r.start, r.end, r.key, r.channel);
            // The id is copied out at once, so nothing depends on the pointer after the next add.
            ids.push_back(note != nullptr ? std::optional(note->id) : std::nullopt);
        }
        batch.finish();

        EXPECT_EQ(ids, expected_ids) << "seed " << seed;
        EXPECT_EQ(batched, one_by_one) << "seed " << seed;
    }
}

TEST(NoteBatch, EdgesOfTheRange) {
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    // The first span is empty at the last tick, where start + 1 would wrap to 0. The others are a
    // one-tick span, a reversed span, and an empty span with a key above 127.
    const std::vector<Request> requests = {{kLast, kLast, 60, {}},
                                           {kLast - 1, kLast, 60, {}},
                                           {kLast - 1, 0, 61, {}},
                                           {5, 5, 200, {}}};
    ScoreDocument one_by_one;
    ScoreDocument batched;
    NoteBatch batch(batched);
    for (const Request& r : requests) {
        // EXPECT_EQ evaluates each argument once, so both documents get exactly one add per
        // request.
        EXPECT_EQ(batch.add_note_on_channel(r.start, r.end, r.key, r.channel) != nullptr,
                  one_by_one.add_note_on_channel(r.start, r.end, r.key, r.channel).has_value());
    }
    batch.finish();
    EXPECT_EQ(batched, one_by_one);

    // The id to hand out is taken: nothing is added, the counter stays.
    ScoreDocument taken;
    taken.add_note_on_channel(0, 10, 60, {});
    taken.next_id = 1;
    NoteBatch refused(taken);
    // The span 100 to 200 overlaps nothing, so the refusal comes from the id alone.
    EXPECT_EQ(refused.add_note_on_channel(100, 200, 60, {}), nullptr);
    refused.finish();
    EXPECT_EQ(taken.next_id, 1U);
    EXPECT_EQ(taken.notes.size(), 1U);
}

}  // namespace
}  // namespace velmora::score
