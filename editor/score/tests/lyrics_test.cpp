/*
 * Checks which notes of a ScoreDocument take words and how text is written onto them. Slots are
 * notes in start order, leaving out those inside a slur and those whose lyric only continues a
 * word; fill_lyrics writes onto slots, fill_lyrics_all_notes onto slurred notes too, and
 * apply_lyric_text from one chosen note onwards. Table rows build a document with sung, make the
 * call and compare the outcome. A seeded test also holds lyric_slots_for against plain_slots, a
 * second walk written here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {
namespace {

using testing_support::note_at;

using Lyric = std::optional<std::string>;
using Mark = std::optional<SlurEdge>;

// A channel-0 note i (id i, ticks 100·i to 100·i + 100) with a lyric and mark.
Note sung(std::uint64_t id, Lyric lyric = {}, Mark mark = {}, std::uint8_t channel = 0) {
    // Start ticks grow with the id, so time order is id order until at_tick moves a note: sung(6)
    // runs from 600 to 700 wherever it stands in a list.
    Note n = note_at(id, static_cast<std::uint32_t>(100 * id),
                     static_cast<std::uint32_t>(100 * id + 100), 60, channel);
    n.lyric = std::move(lyric);
    n.slur = mark;
    return n;
}

std::vector<NoteId> ids(std::initializer_list<std::uint64_t> values) {
    std::vector<NoteId> out;
    for (std::uint64_t v : values) {
        out.push_back(NoteId{v});
    }
    return out;
}

// Answers in list order, not time order, so expected rows line up with the notes as they were
// listed.
std::vector<Lyric> lyrics_of(const ScoreDocument& doc) {
    std::vector<Lyric> out;
    out.reserve(doc.notes.size());
    for (const Note& n : doc.notes) {
        out.push_back(n.lyric);
    }
    return out;
}

std::vector<Mark> marks_of(const ScoreDocument& doc) {
    std::vector<Mark> out;
    out.reserve(doc.notes.size());
    for (const Note& n : doc.notes) {
        out.push_back(n.slur);
    }
    return out;
}

ScoreDocument with_notes(std::vector<Note> notes) {
    ScoreDocument doc;
    doc.notes = std::move(notes);
    return doc;
}

// gtest makes this part of the test's name, so row names must be unique within a suite and hold no
// spaces or punctuation.
std::string row_name(const auto& info) {
    return std::string(info.param.name);
}

const Mark kStart = SlurEdge::Start;
const Mark kStop = SlurEdge::Stop;

// ---- lyric slots ----------------------------------------------------------------

struct SlotCase {
    const char* name;
    std::vector<Note> notes;
    // Empty walks the notes of all channels together.
    std::optional<MidiChannel> channel;
    std::vector<NoteId> slots;
};

// gtest finds this overload by argument lookup and prints the row's name on failure instead of the
// struct's bytes.
void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name;
}

class LyricSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(LyricSlots, SkipSlurredAndContinuationNotes) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(with_notes(c.notes).lyric_slots_for(c.channel), c.slots);
}

Note at_tick(Note n, std::uint32_t start) {
    n.start_tick = start;
    return n;
}

// SlurAndContinuation in time order: 1 takes a slot, 2 takes one because it starts a slur despite
// its "+", 3 lies inside, 4 closes the slur without a slot, 5 is a bare "+", 6 takes the last
// slot. A second Start inside a slur takes a slot of its own. With no channel given, one slur
// state runs across channels, so the Start of note 1 on channel 0 hides notes 2 and 3 on channel
// 1.
INSTANTIATE_TEST_SUITE_P(
    score_lyrics, LyricSlots,
    testing::Values(SlotCase{"SlurAndContinuation",
                             {sung(6, "li"), sung(1, "la"), sung(2, "+", kStart), sung(3),
                              sung(4, {}, kStop), sung(5, "+")},
                             MidiChannel{0},
                             ids({1, 2, 6})},
                    SlotCase{"StopWithoutSlurIsAnOrdinaryNote",
                             {sung(1, "la", kStop), sung(2, "-", kStop), sung(3)},
                             MidiChannel{0},
                             ids({1, 3})},
                    SlotCase{"StartInsideASlurStartsAnother",
                             {sung(1, {}, kStart), sung(2, {}, kStart), sung(3), sung(4, {}, kStop),
                              sung(5)},
                             MidiChannel{0},
                             ids({1, 2, 5})},
                    SlotCase{"OnlyExactMarksContinue",
                             {sung(1, " +"), sung(2, "++"), sung(3, ""), sung(4)},
                             MidiChannel{0},
                             ids({1, 2, 3, 4})},
                    SlotCase{"EqualStartsById",
                             {at_tick(sung(9), 0), at_tick(sung(4), 0), at_tick(sung(7), 0)},
                             MidiChannel{0},
                             ids({4, 7, 9})},
                    SlotCase{"OneChannelOnly",
                             {sung(1), sung(2, {}, {}, 1), sung(3, {}, kStart, 1)},
                             MidiChannel{1},
                             ids({2, 3})},
                    SlotCase{"AllNotesWithoutAChannel",
                             {sung(3, {}, {}, 1), sung(1, {}, kStart), sung(2, {}, {}, 1)},
                             std::nullopt,
                             ids({1})}),
    [](const auto& info) { return row_name(info); });

// The slot walk written out plainly: every note of the channel stably sorted
// into time order, then walked with the inside-slur flag.
std::vector<NoteId> plain_slots(const std::vector<Note>& notes, MidiChannel channel) {
    std::vector<Note> walk;
    std::ranges::copy_if(notes, std::back_inserter(walk),
                         [&](const Note& n) { return n.channel == channel; });
    // The id breaks ties between equal starts. Notes equal in both keep their list order, which
    // matters because the random documents repeat ids.
    std::ranges::stable_sort(walk, {}, [](const Note& n) { return std::pair(n.start_tick, n.id); });
    std::vector<NoteId> slots;
    bool inside = false;
    for (const Note& n : walk) {
        const bool mark = n.lyric == "+" || n.lyric == "-";
        // Start is tested first, so such a note takes a slot whatever its lyric and even inside an
        // open slur.
        if (n.slur == SlurEdge::Start) {
            slots.push_back(n.id);
            inside = true;
        } else if (inside && n.slur == SlurEdge::Stop) {
            inside = false;
        } else if (!inside && !mark) {
            // A Stop with no slur open also arrives here and counts as an ordinary note.
            slots.push_back(n.id);
        }
    }
    return slots;
}

// The small ranges make clashes likely: up to 11 notes share eight ids, six start ticks and two
// channels, so equal starts, repeated ids and unpaired slur marks come up. The fixed seed makes a
// failing round repeatable.
TEST(score_lyrics, SlotsMatchThePlainWalkInAnyListOrder) {
    std::mt19937 rng(5208);
    const std::vector<Lyric> lyrics = {{}, "la", "+", "-", "++"};
    for (int round = 0; round < 1000; ++round) {
        ScoreDocument doc;
        const std::size_t count = rng() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            Note n = note_at(rng() % 8 + 1, rng() % 6 * 100, 0, 60, rng() % 2);
            n.end_tick = n.start_tick + 100;
            n.lyric = lyrics[rng() % lyrics.size()];
            n.slur = rng() % 3 == 0 ? kStart : rng() % 3 == 0 ? kStop : Mark{};
            doc.notes.push_back(n);
        }
        if (rng() % 2 == 0) {
            doc.sort_notes();  // the usual case: already in time order per channel
        }
        for (std::uint8_t c = 0; c < 2; ++c) {
            ASSERT_EQ(doc.lyric_slots_for(MidiChannel{c}), plain_slots(doc.notes, MidiChannel{c}))
                << "round " << round;
        }
    }
}

// Channel 20 is read as 15, so note 4 on channel 0 stays out. Note 1 opens a slur that is never
// closed, which hides 2 and 3 from lyric_slots, while all_note_slots lists them regardless of
// slurs and marks.
TEST(score_lyrics, ActiveChannelSlotsCapTheChannel) {
    ScoreDocument doc =
        with_notes({sung(2, {}, {}, 15), sung(1, {}, kStart, 15), sung(3, "+", {}, 15), sung(4)});
    doc.active_channel = MidiChannel{20};
    EXPECT_EQ(doc.lyric_slots(), ids({1}));
    EXPECT_EQ(doc.all_note_slots(), ids({1, 2, 3}));
}

// ---- filling slots ----------------------------------------------------------------

struct FillCase {
    const char* name;
    std::vector<Note> notes;
    const char* text;
    std::size_t start;
    std::vector<Lyric> lyrics;
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class LyricFill : public testing::TestWithParam<FillCase> {};

TEST_P(LyricFill, WritesWordsIntoSlots) {
    const FillCase& c = GetParam();
    ScoreDocument doc = with_notes(c.notes);
    // Taken before the call, because filling slots must leave every slur mark as it was.
    const std::vector<Mark> marks = marks_of(doc);
    doc.fill_lyrics(c.text, c.start);
    EXPECT_EQ(lyrics_of(doc), c.lyrics);
    EXPECT_EQ(marks_of(doc), marks);
}

const std::vector<Note> kFive = {sung(1, "a"), sung(2, "b"), sung(3, "c"), sung(4, "d"),
                                 sung(5, "e")};

// Start 4 leaves one of five slots, so "x" lands on note 5 and the other words are dropped. With
// the largest start, adding the second word's index would wrap to 0, yet nothing may change. In
// SlotsNotRecomputedWhileWriting the slots must be settled before the first write: once note 1
// holds "+", a fresh walk would no longer count it and the later words would land elsewhere.
INSTANTIATE_TEST_SUITE_P(
    score_lyrics, LyricFill,
    testing::Values(FillCase{"ExtraWordsDropped", kFive, "x y z", 4, {"a", "b", "c", "d", "x"}},
                    FillCase{"WhiteSpaceOnly", kFive, " \t\n\u00a0", 0, {"a", "b", "c", "d", "e"}},
                    FillCase{"StartPastTheSlots", kFive, "x", 5, {"a", "b", "c", "d", "e"}},
                    FillCase{"StartAtTheTopOfTheRange",
                             kFive,
                             "x y",
                             std::numeric_limits<std::size_t>::max(),
                             {"a", "b", "c", "d", "e"}},
                    FillCase{"CutAtUnicodeSpaces",
                             kFive,
                             "x\u00a0y\u3000z\r\nw\u2028v",
                             0,
                             {"x", "y", "z", "w", "v"}},
                    FillCase{
                        "SlurredNotesSkipped",
                        {sung(1), sung(2, {}, kStart), sung(3), sung(4, {}, kStop), sung(5, "-")},
                        "x y z",
                        0,
                        {"x", "y", {}, {}, "-"}},
                    FillCase{"SlotsNotRecomputedWhileWriting",
                             {sung(1), sung(2), sung(3)},
                             "+ + la",
                             0,
                             {"+", "+", "la"}}),
    [](const auto& info) { return row_name(info); });

// ---- filling every note, with auto-slur ------------------------------------------------

struct AllNotesCase {
    const char* name;
    const char* text;
    std::size_t start;
    bool auto_slur;
    // Slur marks of notes 1 to n before the call; the length also sets how many channel-0 notes
    // there are.
    std::vector<Mark> before;
    std::vector<Lyric> lyrics;
    std::vector<Mark> marks;
};

void PrintTo(const AllNotesCase& c, std::ostream* os) {
    *os << c.name;
}

class LyricFillAllNotes : public testing::TestWithParam<AllNotesCase> {};

TEST_P(LyricFillAllNotes, WritesEveryNoteAndSlursRuns) {
    const AllNotesCase& c = GetParam();
    ScoreDocument doc;
    for (std::size_t i = 0; i < c.before.size(); ++i) {
        doc.notes.push_back(sung(i + 1, "o", c.before[i]));
    }
    // A note of another channel is present during the fill and taken off before the comparison, so
    // the rows list channel-0 notes alone.
    doc.notes.push_back(sung(99, "other", kStart, 1));
    doc.fill_lyrics_all_notes(c.text, c.start, c.auto_slur);
    doc.notes.pop_back();
    EXPECT_EQ(lyrics_of(doc), c.lyrics);
    EXPECT_EQ(marks_of(doc), c.marks);
}

// With auto_slur, a run is a written note plus the "+" or "-" notes right after it. A run of two
// or more gets Start on its first note and Stop on its last; other written notes lose their mark.
// So "a + b + +" gives Start, Stop, Start, none, Stop. The first written note begins a run even if
// it is a "+" itself, but alone it opens nothing. Notes before `start` or past the last word keep
// their marks.
INSTANTIATE_TEST_SUITE_P(
    score_lyrics, LyricFillAllNotes,
    testing::Values(
        AllNotesCase{"RunInside",
                     "la + + li",
                     0,
                     true,
                     {kStop, kStart, {}, kStop},
                     {"la", "+", "+", "li"},
                     {kStart, {}, kStop, {}}},
        AllNotesCase{"AutoSlurOffKeepsMarks",
                     "la + + li",
                     0,
                     false,
                     {kStop, kStart, {}, kStop},
                     {"la", "+", "+", "li"},
                     {kStop, kStart, {}, kStop}},
        AllNotesCase{"RunAtTheEnd", "la +", 0, true, {{}, {}}, {"la", "+"}, {kStart, kStop}},
        AllNotesCase{
            "LeadingMarkOpensNothing", "+ la", 0, true, {kStart, kStop}, {"+", "la"}, {{}, {}}},
        AllNotesCase{"TwoLeadingMarks",
                     "+ + la",
                     0,
                     true,
                     {{}, {}, {}},
                     {"+", "+", "la"},
                     {kStart, kStop, {}}},
        AllNotesCase{"TwoRuns",
                     "a + b + +",
                     0,
                     true,
                     {{}, {}, {}, {}, {}},
                     {"a", "+", "b", "+", "+"},
                     {kStart, kStop, kStart, {}, kStop}},
        AllNotesCase{"RunStartsAtTheFirstWrittenNote",
                     "- x",
                     1,
                     true,
                     {kStart, kStart, kStop},
                     {"o", "-", "x"},
                     {kStart, {}, {}}},
        AllNotesCase{"NotesPastTheWordsKeepMarks",
                     "la +",
                     0,
                     true,
                     {{}, {}, kStart, kStop},
                     {"la", "+", "o", "o"},
                     {kStart, kStop, kStart, kStop}},
        AllNotesCase{"NoWordsChangeNothing",
                     " \u3000",
                     0,
                     true,
                     {kStart, kStop},
                     {"o", "o"},
                     {kStart, kStop}}),
    [](const auto& info) { return row_name(info); });

// ---- one note's lyric ------------------------------------------------------------

struct ApplyCase {
    const char* name;
    std::uint64_t id;
    const char* text;
    // The expected return value: false when no lyric ends up different, even if the text held
    // words.
    bool changed;
    std::vector<Lyric> lyrics;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LyricApplyText : public testing::TestWithParam<ApplyCase> {};

TEST_P(LyricApplyText, SetsOrSpreadsWords) {
    const ApplyCase& c = GetParam();
    // Listed out of time order, so the expected lyrics and marks read as notes 4, 1, 2, 3, 5. Note
    // 5 is alone on channel 1.
    ScoreDocument doc = with_notes({sung(4, "d", kStop), sung(1, "la"), sung(2, {}, kStart),
                                    sung(3, "+"), sung(5, {}, {}, 1)});
    doc.fill_lyrics_all_notes("", 0, true);  // no words: nothing at all
    EXPECT_EQ(doc.apply_lyric_text(NoteId{c.id}, c.text), c.changed);
    EXPECT_EQ(lyrics_of(doc), c.lyrics);
    EXPECT_EQ(marks_of(doc), (std::vector<Mark>{kStop, {}, kStart, {}, {}}));
}

// Several words spread in time order over the chosen note's own channel: from note 2, "do re mi"
// reaches 2, 3 and 4, so the first entry becomes "mi". From note 4 or 5 no later note follows on
// the channel and the extra words are dropped. A single word is trimmed before it is compared, and
// blank text removes the lyric instead of storing an empty string.
INSTANTIATE_TEST_SUITE_P(
    score_lyrics, LyricApplyText,
    testing::Values(
        ApplyCase{"SameLyric", 1, "la", false, {"d", "la", {}, "+", {}}},
        ApplyCase{"Trimmed", 2, "\u00a0 la\t", true, {"d", "la", "la", "+", {}}},
        ApplyCase{"TrimmedEqual", 1, " la ", false, {"d", "la", {}, "+", {}}},
        ApplyCase{"BlankClears", 1, "", true, {"d", {}, {}, "+", {}}},
        ApplyCase{"BlankWithoutLyric", 2, "  ", false, {"d", "la", {}, "+", {}}},
        ApplyCase{"MissingNote", 9, "x", false, {"d", "la", {}, "+", {}}},
        ApplyCase{"MissingNoteSeveralWords", 9, "x y", false, {"d", "la", {}, "+", {}}},
        ApplyCase{"WordsSpreadIgnoringSlurs", 2, "do re mi", true, {"mi", "la", "do", "re", {}}},
        ApplyCase{"LastNoteTakesOnlyTheFirst", 4, "do re mi", true, {"do", "la", {}, "+", {}}},
        ApplyCase{"OtherChannelsUntouched", 5, "do re", true, {"d", "la", {}, "+", "do"}},
        ApplyCase{"SpreadChangingNothing", 3, "+ d", false, {"d", "la", {}, "+", {}}}),
    [](const auto& info) { return row_name(info); });

// ---- channels in use ----------------------------------------------------------------

TEST(score_lyrics, UsedChannelsAddTheActiveChannel) {
    struct Row {
        std::vector<std::uint8_t> note_channels;
        std::uint8_t active;
        std::vector<MidiChannel> expected;
    };
    // Expected channels ascend without repeats and include the active one even when no note uses
    // it; an active channel of 20 counts as 15.
    const std::vector<Row> rows = {
        {{3, 1, 3}, 7, {MidiChannel{1}, MidiChannel{3}, MidiChannel{7}}},
        {{}, 4, {MidiChannel{4}}},
        {{2}, 20, {MidiChannel{2}, MidiChannel{15}}},
        {{15, 0}, 15, {MidiChannel{0}, MidiChannel{15}}},
    };
    for (const Row& row : rows) {
        ScoreDocument doc;
        std::uint64_t id = 1;
        for (std::uint8_t c : row.note_channels) {
            doc.notes.push_back(sung(id++, {}, {}, c));
        }
        doc.active_channel = MidiChannel{row.active};
        EXPECT_EQ(doc.used_channels(), row.expected) << "active " << int{row.active};
    }
}

}  // namespace
}  // namespace velmora::score
