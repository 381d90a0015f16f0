/*
 * Checks the word count, slot choice and fills on small generated songs, without any window. Ids
 * follow the order of creation, so on channel 0 the note with id k sits at index k - 1.
 */
#include "velmora/lyrics_panel/lyrics_fill.hpp"
#include "velmora/lyrics_panel/token_counter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmora::lyrics_panel {
namespace {

using score::MidiChannel;
using score::NoteId;

// `n` notes on channel 0, a quarter apart, ids from 1; more on channel 1.
score::ScoreDocument song(int n, int other = 0) {
    score::ScoreDocument doc;
    for (int i = 0; i < n + other; ++i) {
        score::Note note;
        note.id = NoteId{static_cast<std::uint64_t>(i + 1)};
        note.channel = MidiChannel{static_cast<std::uint8_t>(i < n ? 0 : 1)};
        // Ticks restart for channel 1: song(7, 2) puts ids 8 and 9 at 0 and 480, level with ids 1
        // and 2. The fallback divisor 1 avoids a modulo by zero when n is 0.
        note.start_tick = static_cast<std::uint32_t>((i % (n > 0 ? n : 1)) * 480);
        note.end_tick = note.start_tick + 480;
        note.midi = 60;
        doc.notes.push_back(note);
    }
    doc.next_id = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(other) + 1;
    return doc;
}

TEST(LyricsFill, TokensSlotsAndStarts) {
    EXPECT_EQ(token_count("a  b\tc"), 3u);
    EXPECT_EQ(token_count("  "), 0u);
    EXPECT_EQ(token_count(""), 0u);

    score::ScoreDocument doc = song(3);
    // A "-" note takes no syllable of its own, so it counts as a slot only with every_note.
    doc.notes[1].lyric = "-";
    EXPECT_EQ(lyric_slots(doc, false).size(), 2u);
    EXPECT_EQ(lyric_slots(doc, true).size(), 3u);

    score::ScoreDocument seven = song(7, 2);
    // Ids 3 and 6 are slots 2 and 5; the smaller index is the start.
    EXPECT_EQ(selection_start(seven, {NoteId{6}, NoteId{3}}, false), 2u);
    // Id 8 is on channel 1, outside the active channel's slots, so the start falls back to 0.
    EXPECT_EQ(selection_start(seven, {NoteId{8}}, false), 0u);
    EXPECT_EQ(selection_start(seven, {}, false), 0u);
}

// The kept count follows every change of the text, also one that keeps its
// length.
TEST(LyricsFill, TheTokenCounterFollowsTheText) {
    TokenCounter counter;
    // "la li" and "lali " are both five characters long, so comparing lengths alone would keep the
    // stale count of 2.
    const std::pair<std::string, std::size_t> texts[] = {
        {"", 0}, {"la li", 2}, {"la li", 2}, {"lali ", 1}, {"la li lo", 3}, {"", 0}};
    for (const auto& [text, tokens] : texts) {
        EXPECT_EQ(counter.count(text), tokens) << "'" << text << "'";
    }
}

TEST(LyricsFill, FillsAsManySlotsAsThereAreWords) {
    score::ScoreDocument doc = song(3);
    // Five words meet three slots, so "lu" and "le" find no note.
    fill(doc, "la li lo lu le", 0, false, false);
    EXPECT_EQ(doc.notes[0].lyric, "la");
    EXPECT_EQ(doc.notes[2].lyric, "lo");

    score::ScoreDocument empty = song(3);
    const score::ScoreDocument kept = empty;
    fill(empty, "", 0, false, false);
    EXPECT_EQ(empty, kept);

    score::ScoreDocument from_one = song(3);
    fill(from_one, "x", 1, true, false);
    EXPECT_EQ(from_one.notes[1].lyric, "x");
    EXPECT_EQ(from_one.notes[0].lyric, kept.notes[0].lyric);
}

}  // namespace
}  // namespace velmora::lyrics_panel
