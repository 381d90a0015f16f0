/*
 * Checks the note edits of a score document: adding, resizing, splitting, joining, slurring,
 * removing, moving and pushing overlapping notes apart. The table tests build a document with
 * with_notes, make one edit and compare the outcome with the row, often against a copy taken
 * beforehand to show that a refused edit changes nothing. The randomised tests run the same edit
 * through a slower reference (plain_fit, plain_move or a loop of single adds) and expect equal
 * results. Spans are half-open: a note ending at tick 480 leaves tick 480 free for the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {
namespace {

using testing_support::note_at;
using testing_support::Placed;
using testing_support::placed;

// The highest tick a 32-bit position can hold. Adding one to it wraps to 0, which is why a
// one-tick note cannot start here.
constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();
// Bounds a rigid move in both directions. The negative of this value still fits in 32 signed bits,
// so the limits stay symmetric and the minimum int32 is cut to -kMaxOffset.
constexpr std::int32_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// Stores the list exactly as given, without sorting or checking it, so a test can start from notes
// that are unordered, overlapping or share an id. Other document fields keep their defaults until
// the test sets them.
ScoreDocument with_notes(std::vector<Note> notes) {
    ScoreDocument doc;
    doc.notes = std::move(notes);
    return doc;
}

// GoogleTest puts this string into the test's name, so row names must be unique within a table and
// use only characters valid in an identifier. Being a template, the function can't be handed over
// by its bare name, hence the small lambda at each instantiation.
std::string row_name(const auto& info) {
    return std::string(info.param.name);
}

// ---- adding ----------------------------------------------------------------

struct AddCase {
    const char* name;
    std::vector<Note> notes;
    // The request goes to the call unadjusted: the end may lie at or before the start, and the key
    // may exceed 127.
    std::uint32_t start;
    std::uint32_t end;
    std::uint8_t key;
    std::uint8_t channel;
    // Where the note should land after pushing and clipping. Empty means the add must be refused.
    std::optional<OccupiedSpan> expected;
    // Expected pitch after the cap at 127. Rows that expect a refusal leave it at 0, since it
    // isn't read for them.
    std::uint8_t midi = 0;
};

// GoogleTest finds this overload through the namespace of its argument and prints the row's name
// on failure instead of the raw bytes of the struct. It has to stay in the same namespace as the
// row type.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class EditAddNote : public testing::TestWithParam<AddCase> {};

TEST_P(EditAddNote, FitsIntoFreeSpaceOrChangesNothing) {
    const AddCase& c = GetParam();
    ScoreDocument doc = with_notes(c.notes);
    // The rows use ids 1 and 2, so 7 is free, and both the returned id and the step to 8 can be
    // checked exactly.
    doc.next_id = 7;
    const ScoreDocument before = doc;
    const std::optional<NoteId> id =
        doc.add_note_on_channel(c.start, c.end, c.key, MidiChannel{c.channel});
    // A refusal has to leave the whole document as it was, next_id included in what the caller may
    // rely on, so the copy is compared rather than just the note count.
    if (!c.expected) {
        EXPECT_FALSE(id);
        EXPECT_EQ(doc, before);
        return;
    }
    // Stops the test if the id is wrong, because the lookup of note 7 further down is dereferenced
    // without a null check.
    ASSERT_EQ(id, NoteId{7});
    EXPECT_EQ(doc.next_id, 8u);
    ASSERT_EQ(doc.notes.size(), c.notes.size() + 1);
    // Comparing whole notes also catches a stray value in a field that the row doesn't mention.
    Note fresh = note_at(7, c.expected->start, c.expected->end, c.midi, c.channel);
    EXPECT_EQ(*doc.note(NoteId{7}), fresh);
    // The list must end up ordered by channel, then start, pitch and id. The row
    // PushedThroughTouchingNotes passes its notes out of order, so placing the new note correctly
    // isn't enough: the older ones must be put in order too.
    EXPECT_TRUE(std::ranges::is_sorted(doc.notes, {}, [](const Note& n) {
        return std::tuple(n.channel, n.start_tick, n.midi, n.id);
    }));
}

// An end at or before the start is first widened to one tick, so 100 to 50 becomes 100 to 101. The
// start then moves to the end of any note covering it: 50 to 300 over notes 0-100 and 100-200 goes
// to 100, then 200, giving 200-300. The end stays where it was asked for, so a pushed note gets
// shorter, and it is cut at the next note's start. If nothing is left, the add is refused. At
// kLastTick the widened end wraps to 0, which also leaves no room.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditAddNote,
    testing::Values(
        AddCase{"EmptySpanOnEmptyChannelIsOneTick", {}, 0, 0, 200, 0, OccupiedSpan{0, 1}, 127},
        AddCase{"EndBeforeStartBecomesOneTick", {}, 100, 50, 60, 0, OccupiedSpan{100, 101}, 60},
        AddCase{"PushedOutOfCoveringNote",
                {note_at(1, 480, 960)},
                600,
                1200,
                60,
                0,
                OccupiedSpan{960, 1200},
                60},
        AddCase{"ClippedAtNextNote",
                {note_at(1, 480, 960)},
                300,
                700,
                60,
                0,
                OccupiedSpan{300, 480},
                60},
        AddCase{"NoteStartingThereBlocks", {note_at(1, 480, 960)}, 480, 960, 60, 0, {}},
        AddCase{"NoteEndingThereDoesNotBlock",
                {note_at(1, 0, 480)},
                480,
                960,
                60,
                0,
                OccupiedSpan{480, 960},
                60},
        AddCase{"PushedThroughTouchingNotes",
                {note_at(2, 100, 200), note_at(1, 0, 100)},
                50,
                300,
                60,
                0,
                OccupiedSpan{200, 300},
                60},
        AddCase{"OtherChannelsDoNotBlock",
                {note_at(1, 480, 960, 60, 1)},
                480,
                960,
                60,
                0,
                OccupiedSpan{480, 960},
                60},
        AddCase{"LastTickWrapsToNoFit", {}, kLastTick, kLastTick, 60, 0, {}},
        AddCase{"EndsAtLastTick",
                {},
                kLastTick - 1,
                0,
                60,
                3,
                OccupiedSpan{kLastTick - 1, kLastTick},
                60}),
    [](const auto& info) { return row_name(info); });

// After the largest id has been handed out, next_id stays there instead of wrapping to 0. The
// second add asks for ticks that are free, so its refusal can come only from the id.
TEST(score_edit, AddNoteKeepsNextIdAtTheTop) {
    ScoreDocument doc;
    doc.next_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(doc.add_note(0, 10, 60), NoteId{std::numeric_limits<std::uint64_t>::max()});
    EXPECT_EQ(doc.next_id, std::numeric_limits<std::uint64_t>::max());
    // The id it would hand out now is taken: nothing is added.
    const ScoreDocument before = doc;
    EXPECT_FALSE(doc.add_note(100, 200, 60));
    EXPECT_EQ(doc, before);
}

// Ticks 200 to 300 are free, so the clash between next_id and note 3 is the one reason to refuse.
// The call doesn't skip ahead to a free id.
TEST(score_edit, AddNoteRefusesAnIdAlreadyHeld) {
    ScoreDocument doc = with_notes({note_at(3, 0, 100)});
    doc.next_id = 3;
    const ScoreDocument before = doc;
    EXPECT_FALSE(doc.add_note(200, 300, 60));
    EXPECT_EQ(doc, before);
}

// The cap applies to the new note alone: channel 20 gives a note on 15, while the active channel
// still reads 20.
TEST(score_edit, AddNoteUsesTheActiveChannelCappedAt15) {
    ScoreDocument doc;
    doc.active_channel = MidiChannel{20};
    const std::optional<NoteId> id = doc.add_note(0, 10, 60);
    ASSERT_TRUE(id);
    EXPECT_EQ(doc.note(*id)->channel, MidiChannel{15});
    EXPECT_EQ(doc.active_channel, MidiChannel{20});
}

// ---- resizing ----------------------------------------------------------------

struct SpanCase {
    const char* name;
    std::uint64_t id;
    std::uint32_t start;
    std::uint32_t end;
    // Empty leaves the pitch alone. A value is capped at 127 before it is stored.
    std::optional<std::uint8_t> key;
    bool changed;
    std::vector<Placed> after;
    // Expected pitch of the first note in the list, which is note 1 in each row because resizing
    // doesn't reorder the list.
    std::uint8_t midi = 60;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class EditSetNoteSpan : public testing::TestWithParam<SpanCase> {};

// The note being resized doesn't block itself, so note 1 at 480-960 can move to 500-1000 across
// its old span. Note 2 at 1200-1400 still pushes and clips.
TEST_P(EditSetNoteSpan, FitsIgnoringTheNoteItself) {
    const SpanCase& c = GetParam();
    ScoreDocument doc = with_notes({note_at(1, 480, 960), note_at(2, 1200, 1400)});
    EXPECT_EQ(doc.set_note_span(NoteId{c.id}, c.start, c.end, c.key), c.changed);
    EXPECT_EQ(placed(doc), c.after);
    EXPECT_EQ(doc.notes[0].midi, c.midi);
}

// A request for 900-1300 is cut to 900-1200 by note 2. One for 1250-1300 starts inside note 2 and
// is pushed to 1400, past its own end, so the call returns false and the old span stays. In
// NotReSorted note 1 lands behind note 2 in time yet keeps its place in the list. MissingId also
// passes key 70, which must not reach note 1.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditSetNoteSpan,
    testing::Values(
        SpanCase{"Shortened", 1, 480, 600, {}, true, {{1, 480, 600}, {2, 1200, 1400}}},
        SpanCase{"MovedOverItsOwnSpan", 1, 500, 1000, {}, true, {{1, 500, 1000}, {2, 1200, 1400}}},
        SpanCase{"ClippedAtTheNextNote", 1, 900, 1300, {}, true, {{1, 900, 1200}, {2, 1200, 1400}}},
        SpanCase{"InsideAnotherNote", 1, 1250, 1300, {}, false, {{1, 480, 960}, {2, 1200, 1400}}},
        SpanCase{"KeyCapped", 1, 480, 960, 200, true, {{1, 480, 960}, {2, 1200, 1400}}, 127},
        SpanCase{"NotReSorted", 1, 2000, 2100, {}, true, {{1, 2000, 2100}, {2, 1200, 1400}}},
        SpanCase{"MissingId", 9, 0, 10, 70, false, {{1, 480, 960}, {2, 1200, 1400}}}),
    [](const auto& info) { return row_name(info); });

// ---- fitting: the binary-searched walk against the walk itself ----------------

// The fitting walk as plainly as it can be written.
std::optional<OccupiedSpan> plain_fit(const std::vector<Note>& notes, MidiChannel channel,
                                      std::uint32_t start, std::uint32_t end,
                                      const std::set<NoteId>& ignored) {
    // An empty or inverted request never fits here. Widening it to one tick is left to the caller,
    // as plain_move does.
    if (start >= end) {
        return std::nullopt;
    }
    std::vector<OccupiedSpan> spans;
    for (const Note& n : notes) {
        if (n.channel == channel && !ignored.contains(n.id)) {
            spans.push_back(OccupiedSpan{n.start_tick, n.end_tick});
        }
    }
    // Sorting by start makes a single pass enough: a span skipped because it starts after the
    // current tick is followed only by spans that start no earlier, so none of them can push the
    // tick either.
    std::ranges::stable_sort(spans, {}, &OccupiedSpan::start);
    std::uint32_t current = start;
    for (const OccupiedSpan& s : spans) {
        // Moves the tick to the end of a span that covers it. With spans 0-100 and 100-200 and a
        // start of 50, it goes to 100 and then 200. An empty or inverted span can't satisfy both
        // tests, so it never pushes.
        if (s.start <= current && s.end > current) {
            current = s.end;
        }
    }
    // The pushes have used up the request, for example a start moved to 200 when the end is 150.
    if (current >= end) {
        return std::nullopt;
    }
    // The first span after the tick cuts the end, and the sort order makes it the nearest one. An
    // empty span cuts too: one at 120-120 turns 100-200 into 100-120.
    for (const OccupiedSpan& s : spans) {
        if (s.start > current) {
            end = std::min(end, s.start);
            break;
        }
    }
    return OccupiedSpan{current, end};
}

// Random notes on channels 0 to 2, overlapping or not, some of them empty or
// inverted, with ids that may repeat.
std::vector<Note> random_notes(std::mt19937& rng, std::size_t count, std::uint32_t range) {
    std::uniform_int_distribution<std::uint32_t> tick(0, range);
    std::uniform_int_distribution<std::uint32_t> length(0, range / 8);
    std::uniform_int_distribution<int> channel(0, 2);
    // Up to count + 2, so some ids occur twice while others in the range are missing.
    std::uniform_int_distribution<std::uint64_t> id(1, count + 2);
    std::vector<Note> notes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t start = tick(rng);
        // About one note in sixteen runs backwards by a random length, or is empty if that length
        // is 0. Taking the smaller of start and length keeps the subtraction from wrapping below
        // tick 0.
        const std::uint32_t end =
            rng() % 16 == 0 ? start - std::min(start, length(rng)) : start + length(rng);
        notes.push_back(note_at(id(rng), start, end, 60, static_cast<std::uint8_t>(channel(rng))));
    }
    return notes;
}

TEST(score_edit, FitMatchesThePlainWalkAndStaysFree) {
    // The fixed seed repeats the same rounds on each run of a build, and the round number in the
    // message tells which one failed.
    std::mt19937 rng(1207);
    for (int round = 0; round < 2000; ++round) {
        const ScoreDocument doc = with_notes(random_notes(rng, rng() % 12, 1000));
        std::set<NoteId> ignored;
        // Ignoring goes by id, so when two notes share an id, both are left out of the fit.
        for (const Note& n : doc.notes) {
            if (rng() % 4 == 0) {
                ignored.insert(n.id);
            }
        }
        const MidiChannel channel{static_cast<std::uint8_t>(rng() % 3)};
        // Starts reach past the 1000-tick range of note starts, and the length can be 0, so
        // requests behind the notes and empty requests both occur.
        const std::uint32_t start = rng() % 1100;
        const std::uint32_t end = start + rng() % 400;
        const std::optional<OccupiedSpan> fit =
            doc.fit_interval_ignoring(channel, start, end, ignored);
        ASSERT_EQ(fit, plain_fit(doc.notes, channel, start, end, ignored)) << "round " << round;
        if (!fit) {
            continue;
        }
        // These checks don't lean on plain_fit: a result must lie within the request, have a
        // positive length and touch no note that counts. They would catch a mistake shared by both
        // versions of the walk.
        EXPECT_LE(start, fit->start);
        EXPECT_LT(fit->start, fit->end);
        EXPECT_LE(fit->end, end);
        for (const Note& n : doc.notes) {
            // Empty and inverted notes occupy no ticks, so there is nothing for the result to
            // overlap.
            if (n.channel == channel && !ignored.contains(n.id) && n.start_tick < n.end_tick) {
                EXPECT_TRUE(n.end_tick <= fit->start || n.start_tick >= fit->end)
                    << "round " << round << ": overlaps " << n.start_tick << "-" << n.end_tick;
            }
        }
    }
}

// The batch against one call per note, on documents that may already hold
// overlapping, zero-length, out-of-order or id-sharing notes, with repeated
// and overlapping spans over all sixteen channels (and one beyond), and with
// `next_id` sometimes at an id already held or at the top of the range.
TEST(score_edit, BatchAddEqualsOneAddPerNote) {
    std::mt19937 rng(6161);
    constexpr std::uint64_t kTopId = std::numeric_limits<std::uint64_t>::max();
    for (int round = 0; round < 1500; ++round) {
        ScoreDocument doc = with_notes(random_notes(rng, rng() % 10, 800));
        // Spreads the notes over channels 0 to 16. The last of these lies beyond the sixteen usual
        // channels, so the batch must treat it just as the single add does.
        for (Note& n : doc.notes) {
            n.channel = MidiChannel{static_cast<std::uint8_t>(rng() % 17)};
        }
        if (rng() % 2 == 0) {
            doc.sort_notes();  // merged with the batch rather than sorted again
        }
        switch (rng() % 6) {
            case 0:
                // Leaves one to three ids before the top, so a longer batch runs out of ids
                // partway. Later entries must then be refused, as they are one call at a time.
                doc.next_id = kTopId - rng() % 3;
                break;
            case 1:
                doc.next_id = 1 + rng() % 4;  // perhaps an id held
                break;
            default:
                // Above any id held here: at most nine notes with ids up to 11.
                doc.next_id = 20;
        }
        std::vector<NoteToAdd> additions;
        const std::size_t count = rng() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            // Repeats an earlier request about one time in five. The second copy meets the note
            // that the first one added, so the batch has to see its own additions and not just the
            // notes it started with.
            if (!additions.empty() && rng() % 5 == 0) {
                additions.push_back(additions[rng() % additions.size()]);
                continue;
            }
            const std::uint32_t start = rng() % 900;
            // About one request in eight ends up to three ticks before its start, or is empty at
            // tick 0, and so takes the one-tick path. The others are 1 to 200 ticks long.
            const std::uint32_t end = rng() % 8 == 0 ? start - std::min<std::uint32_t>(start, 3)
                                                     : start + 1 + rng() % 200;
            // Keys run to 139, which exercises the cap at 127.
            additions.push_back(NoteToAdd{start, end, static_cast<std::uint8_t>(rng() % 140),
                                          MidiChannel{static_cast<std::uint8_t>(rng() % 17)}});
        }
        // Now and then the batch ends with a request at the last tick, whose one-tick end wraps,
        // so it finds no room.
        if (rng() % 50 == 0) {
            additions.push_back(NoteToAdd{kLastTick, kLastTick, 60, MidiChannel{0}});
        }

        // Both sides must begin from the same document, so the copy is taken before either of them
        // adds anything.
        ScoreDocument one_by_one = doc;
        std::vector<std::optional<NoteId>> expected;
        expected.reserve(additions.size());
        for (const NoteToAdd& a : additions) {
            expected.push_back(one_by_one.add_note_on_channel(a.start, a.end, a.key, a.channel));
        }
        const std::vector<std::optional<NoteId>> ids = doc.add_notes_on_channels(additions);
        // One result per request, in request order, with an empty entry where a note was refused.
        // The documents are compared afterwards, since equal ids alone wouldn't show equal spans.
        ASSERT_EQ(ids, expected) << "round " << round;
        ASSERT_EQ(doc, one_by_one) << "round " << round;
    }
}

// With note 1 ignored, 50 is free and note 2 cuts the end to 100. With nothing ignored, 50 is
// pushed to 100 and then 200, past the requested 150. The empty request 150-150 fails even though
// note 2 is ignored, because this call doesn't widen it to one tick as adding does.
TEST(score_edit, FitIntervalIgnoresTheGivenNoteOnly) {
    const ScoreDocument doc = with_notes({note_at(1, 0, 100), note_at(2, 100, 200)});
    EXPECT_EQ(doc.fit_interval(MidiChannel{0}, 50, 150, NoteId{1}), (OccupiedSpan{50, 100}));
    EXPECT_EQ(doc.fit_interval(MidiChannel{0}, 50, 150, std::nullopt), std::nullopt);
    EXPECT_EQ(doc.fit_interval(MidiChannel{0}, 150, 150, NoteId{2}), std::nullopt);
}

// ---- splitting ----------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::uint32_t at;
    // The slur mark on the note before the split. The two marks below are what each half should
    // carry afterwards.
    std::optional<SlurEdge> mark;
    bool split;
    std::optional<SlurEdge> left_mark;
    std::optional<SlurEdge> right_mark;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class EditSplitNote : public testing::TestWithParam<SplitCase> {};

TEST_P(EditSplitNote, SplitsStrictlyInside) {
    const SplitCase& c = GetParam();
    // Fills in many fields with values other than the defaults, so that the comparison shows which
    // half keeps each of them.
    Note n = note_at(4, 0, 960, 62, 2);
    n.lyric = "la";
    n.phoneme_override = "l,a";
    n.language_override = LanguageId::from("en");
    n.timing_nudge_ticks = 5;
    n.timing_boundary_offsets = {3, 4};
    n.slur = c.mark;
    n.breath = true;
    n.accent = true;
    n.staccato = true;
    n.dynamic = "mf";
    n.pitch_expression.points = {PitchPoint{0.5f, 30.0f}};
    n.pitch_expression.vibrato = VibratoSettings{};
    ScoreDocument doc = with_notes({n});
    doc.next_id = 9;
    const ScoreDocument before = doc;

    const std::optional<NoteId> right_id = doc.split_note(NoteId{4}, c.at);
    if (!c.split) {
        EXPECT_FALSE(right_id);
        EXPECT_EQ(doc, before);
        return;
    }
    ASSERT_EQ(right_id, NoteId{9});
    EXPECT_EQ(doc.next_id, 10u);
    ASSERT_EQ(placed(doc), (std::vector<Placed>{{4, 0, c.at}, {9, c.at, 960}}));

    // The left half keeps the id, lyric, language and pitch expression. Its timing nudge and
    // boundary offsets are reset, and its end moves to the split tick.
    Note left = n;
    left.end_tick = c.at;
    left.timing_nudge_ticks = 0;
    left.timing_boundary_offsets.clear();
    left.slur = c.left_mark;
    EXPECT_EQ(doc.notes[0], left);

    // The right half starts from a plain note and gets only the fields set below, so a lyric,
    // language or pitch expression copied over from the original would fail the comparison.
    Note right = note_at(9, c.at, 960, 62, 2);
    right.phoneme_override = "l,a";
    right.breath = true;
    right.accent = true;
    right.staccato = true;
    right.dynamic = "mf";
    right.slur = c.right_mark;
    EXPECT_EQ(doc.notes[1], right);
}

// The split tick must lie strictly inside 0-960, so neither half can be empty: 0 and 960 are
// refused, while 1 is accepted and leaves a one-tick left half. A slur starting on the note now
// ends on the right half. A slur ending on it moves there whole, leaving the left half unmarked.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditSplitNote,
    testing::Values(SplitCase{"AtItsStart", 0, {}, false, {}, {}},
                    SplitCase{"AtItsEnd", 960, {}, false, {}, {}},
                    SplitCase{"PastItsEnd", 2000, {}, false, {}, {}},
                    SplitCase{"Unmarked", 480, {}, true, {}, {}},
                    SplitCase{"StartStaysSlurredToTheRight", 480, SlurEdge::Start, true,
                              SlurEdge::Start, SlurEdge::Stop},
                    SplitCase{"StopMovesRight", 1, SlurEdge::Stop, true, {}, SlurEdge::Stop}),
    [](const auto& info) { return row_name(info); });

// Tick 480 lies well inside note 1, so the first call fails because the new half would take id 2,
// which is held. The second names a note that doesn't exist.
TEST(score_edit, SplitRefusesAnIdAlreadyHeldAndMissingNotes) {
    ScoreDocument doc = with_notes({note_at(1, 0, 960), note_at(2, 960, 1000)});
    doc.next_id = 2;
    const ScoreDocument before = doc;
    EXPECT_FALSE(doc.split_note(NoteId{1}, 480));
    EXPECT_FALSE(doc.split_note(NoteId{7}, 480));
    EXPECT_EQ(doc, before);
}

// ---- joining ----------------------------------------------------------------

struct JoinCase {
    const char* name;
    std::vector<Note> notes;
    std::uint64_t a;
    std::uint64_t b;
    bool joined;
    std::vector<Placed> after;
    std::optional<std::string> lyric;  // of the first note left
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

Note with_lyric(Note n, const char* lyric) {
    n.lyric = lyric;
    return n;
}

class EditJoinNotes : public testing::TestWithParam<JoinCase> {};

TEST_P(EditJoinNotes, JoinsIntoTheEarlierNote) {
    const JoinCase& c = GetParam();
    ScoreDocument doc = with_notes(c.notes);
    EXPECT_EQ(doc.join_notes(NoteId{c.a}, NoteId{c.b}), c.joined);
    EXPECT_EQ(placed(doc), c.after);
    // Each row leaves at least one note, so reading the first one is valid even when the join is
    // refused.
    EXPECT_EQ(doc.notes[0].lyric, c.lyric);
}

// The note that starts earlier survives, whichever way round the ids are passed. On equal starts
// the first argument wins, so joining 2 with 1 keeps id 2. The survivor takes the larger end:
// 0-600 with 300-500 stays 0-600. It takes the other's lyric if it has none. Removal goes by id,
// so a second note with id 2 at 2000-2100 disappears without stretching the result. A gap, another
// key or channel, a missing id or the same id twice refuses the join.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditJoinNotes,
    testing::Values(
        JoinCase{
            "Touching", {note_at(1, 0, 480), note_at(2, 480, 960)}, 1, 2, true, {{1, 0, 960}}, {}},
        JoinCase{"LaterNamedFirst",
                 {note_at(1, 0, 480), note_at(2, 480, 960)},
                 2,
                 1,
                 true,
                 {{1, 0, 960}},
                 {}},
        JoinCase{"OverlappingKeepsTheLargerEnd",
                 {note_at(1, 0, 600), note_at(2, 300, 500)},
                 2,
                 1,
                 true,
                 {{1, 0, 600}},
                 {}},
        JoinCase{"EqualStartsGoToA",
                 {note_at(1, 0, 480), note_at(2, 0, 960)},
                 2,
                 1,
                 true,
                 {{2, 0, 960}},
                 {}},
        JoinCase{"EarlierKeepsItsLyric",
                 {with_lyric(note_at(1, 0, 480), "la"), with_lyric(note_at(2, 480, 960), "li")},
                 1,
                 2,
                 true,
                 {{1, 0, 960}},
                 "la"},
        JoinCase{"EarlierWithoutLyricTakesTheLater",
                 {note_at(1, 0, 480), with_lyric(note_at(2, 480, 960), "li")},
                 1,
                 2,
                 true,
                 {{1, 0, 960}},
                 "li"},
        JoinCase{"EveryNoteWithTheLaterIdGoes",
                 {note_at(1, 0, 480), note_at(2, 480, 960), note_at(2, 2000, 2100)},
                 1,
                 2,
                 true,
                 {{1, 0, 960}},
                 {}},
        JoinCase{"OtherKey",
                 {note_at(1, 0, 480), note_at(2, 480, 960, 61)},
                 1,
                 2,
                 false,
                 {{1, 0, 480}, {2, 480, 960}},
                 {}},
        JoinCase{"OtherChannel",
                 {note_at(1, 0, 480), note_at(2, 480, 960, 60, 1)},
                 1,
                 2,
                 false,
                 {{1, 0, 480}, {2, 480, 960}},
                 {}},
        JoinCase{"Gap",
                 {note_at(1, 0, 480), note_at(2, 500, 960)},
                 1,
                 2,
                 false,
                 {{1, 0, 480}, {2, 500, 960}},
                 {}},
        JoinCase{"MissingNote", {note_at(1, 0, 480)}, 1, 5, false, {{1, 0, 480}}, {}},
        JoinCase{"WithItselfKeepsTheNote",
                 {note_at(1, 0, 480), note_at(2, 480, 960)},
                 1,
                 1,
                 false,
                 {{1, 0, 480}, {2, 480, 960}},
                 {}}),
    [](const auto& info) { return row_name(info); });

// ---- slurs and removal ------------------------------------------------------------

struct SlurCase {
    const char* name;
    std::vector<std::uint64_t> ids;
    // Expected marks, indexed by id minus one, whatever order the notes have in the document. The
    // lyrics below use the same order.
    std::vector<std::optional<SlurEdge>> marks;  // of notes 1 to 4
    std::vector<std::optional<std::string>> lyrics;
};

void PrintTo(const SlurCase& c, std::ostream* os) {
    *os << c.name;
}

class EditSlurSelection : public testing::TestWithParam<SlurCase> {};

TEST_P(EditSlurSelection, MarksFirstAndLast) {
    const SlurCase& c = GetParam();
    // Note 4 sits alone on channel 1 and already has a mark, which shows whether a selection on
    // channel 0 leaks onto it.
    Note stray = with_lyric(note_at(4, 0, 100, 60, 1), "d");
    stray.slur = SlurEdge::Start;
    // Begins with a Stop mark, so a selection that has this note in the middle must clear the mark
    // and not merely skip the note.
    Note inner = with_lyric(note_at(2, 480, 960), "b");
    inner.slur = SlurEdge::Stop;
    ScoreDocument doc = with_notes({with_lyric(note_at(3, 960, 1440), "c"), inner,
                                    with_lyric(note_at(1, 0, 480), "a"), stray});
    std::vector<NoteId> ids;
    ids.reserve(c.ids.size());
    for (std::uint64_t id : c.ids) {
        ids.push_back(NoteId{id});
    }
    doc.slur_selection(ids);
    for (std::uint64_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(doc.note(NoteId{id})->slur, c.marks[id - 1]) << "note " << id;
        EXPECT_EQ(doc.note(NoteId{id})->lyric, c.lyrics[id - 1]) << "note " << id;
    }
}

const std::optional<SlurEdge> kStart = SlurEdge::Start;
const std::optional<SlurEdge> kStop = SlurEdge::Stop;
const std::optional<SlurEdge> kNone;

// Position decides the ends of the slur, not the order of the ids: 3, 1, 2 marks note 1 as Start
// and note 3 as Stop. With three ids, the notes after the first lose their lyrics; with two they
// keep them. A selection across channels, or of one id, changes nothing, so note 2 still shows its
// initial Stop there.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditSlurSelection,
    testing::Values(
        SlurCase{
            "ThreeNotesInAnyOrder", {3, 1, 2}, {kStart, kNone, kStop, kStart}, {"a", {}, {}, "d"}},
        SlurCase{"TwoNotesKeepTheirLyrics",
                 {2, 3},
                 {kNone, kStart, kStop, kStart},
                 {"a", "b", "c", "d"}},
        // The missing id sorts first as (0, 0): nobody gets `Start`, and note 1
        // comes after it, so it loses its lyric.
        SlurCase{
            "MissingIdsSortFirst", {9, 1, 2}, {kNone, kStop, kNone, kStart}, {{}, {}, "c", "d"}},
        SlurCase{"AcrossChannels", {1, 4}, {kNone, kStop, kNone, kStart}, {"a", "b", "c", "d"}},
        SlurCase{"OneId", {1}, {kNone, kStop, kNone, kStart}, {"a", "b", "c", "d"}}),
    [](const auto& info) { return row_name(info); });

TEST(score_edit, ClearSlursAndRemoveNotesKeepTheRest) {
    Note a = note_at(5, 0, 10);
    a.slur = SlurEdge::Start;
    Note b = note_at(3, 10, 20);
    b.slur = SlurEdge::Stop;
    // Two notes share id 3, so removing that id has to take both. Id 8 belongs to no note and must
    // be passed over without effect.
    ScoreDocument doc = with_notes({a, b, note_at(1, 20, 30), note_at(3, 40, 50)});
    doc.clear_slurs({NoteId{3}, NoteId{8}});
    EXPECT_EQ(doc.notes[0].slur, SlurEdge::Start);
    EXPECT_EQ(doc.notes[1].slur, std::nullopt);

    // An empty set removes nothing. The later removal keeps the remaining notes in list order, 5
    // before 1.
    doc.remove_notes({});
    EXPECT_EQ(doc.notes.size(), 4u);
    doc.remove_notes({NoteId{3}, NoteId{8}});
    EXPECT_EQ(placed(doc), (std::vector<Placed>{{5, 0, 10}, {1, 20, 30}}));
}

// ---- rigid moves ----------------------------------------------------------------

struct MoveCase {
    const char* name;
    std::vector<Note> notes;
    // Where each note was when the move began. Targets are worked out from these positions, not
    // from where the notes are now.
    std::vector<MovedNote> entries;
    std::int32_t offset;
    // The offset after limiting, which is also what the call returns. It can differ from zero even
    // if no note moved.
    std::int32_t applied;
    std::vector<Placed> after;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class EditMoveNotesRigid : public testing::TestWithParam<MoveCase> {};

TEST_P(EditMoveNotesRigid, LimitsAndMoves) {
    const MoveCase& c = GetParam();
    ScoreDocument doc = with_notes(c.notes);
    EXPECT_EQ(doc.move_notes_rigid(c.entries, c.offset), c.applied);
    EXPECT_EQ(placed(doc), c.after);
}

MovedNote entry(std::uint64_t id, std::uint32_t start, std::uint32_t end) {
    return MovedNote{NoteId{id}, start, end};
}

// Above 2147483647, the largest signed 32-bit value, yet still a valid tick, so arithmetic that
// squeezes ticks into int32 would go wrong here.
constexpr std::uint32_t kHigh = 4'000'000'000u;

// One limited offset serves the whole block: entries ending at 200 and 300 before a note at 500
// allow 300 and 200, so both move by 200. Entries, not current positions, give the origin: a note
// at 150-260 with entry 100-200 and offset 100 lands on 200-300. Near the top, the end is capped
// at the last tick, shortening the note. If the start is capped there too, no one-tick span fits,
// and the note stays although the full offset is returned.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditMoveNotesRigid,
    testing::Values(MoveCase{"NoEntries", {note_at(1, 100, 200)}, {}, 50, 0, {{1, 100, 200}}},
                    MoveCase{"StopsAtTickZero",
                             {note_at(1, 100, 200)},
                             {entry(1, 100, 200)},
                             -500,
                             -100,
                             {{1, 0, 100}}},
                    MoveCase{"StopsAtTheNextUnmovedNote",
                             {note_at(1, 100, 200), note_at(2, 300, 400)},
                             {entry(1, 100, 200)},
                             500,
                             100,
                             {{1, 200, 300}, {2, 300, 400}}},
                    MoveCase{"StopsAtThePreviousUnmovedNote",
                             {note_at(2, 0, 50), note_at(1, 100, 200)},
                             {entry(1, 100, 200)},
                             -80,
                             -50,
                             {{2, 0, 50}, {1, 50, 150}}},
                    MoveCase{"OtherChannelsNeverLimit",
                             {note_at(1, 100, 200), note_at(2, 300, 400, 60, 1)},
                             {entry(1, 100, 200)},
                             500,
                             500,
                             {{1, 600, 700}, {2, 300, 400}}},
                    MoveCase{"PositionsComeFromTheEntries",
                             {note_at(1, 150, 260), note_at(2, 1000, 1100)},
                             {entry(1, 100, 200)},
                             100,
                             100,
                             {{1, 200, 300}, {2, 1000, 1100}}},
                    MoveCase{"BlockKeepsItsShape",
                             {note_at(1, 100, 200), note_at(2, 200, 300), note_at(3, 500, 600)},
                             {entry(2, 200, 300), entry(1, 100, 200)},
                             400,
                             200,
                             {{1, 300, 400}, {2, 400, 500}, {3, 500, 600}}},
                    MoveCase{"EmptyOriginMovesOneTick",
                             {note_at(1, 100, 100)},
                             {entry(1, 100, 100)},
                             10,
                             10,
                             {{1, 110, 111}}},
                    MoveCase{"MissingNotesOnlyClampTheOffset",
                             {},
                             {entry(1, 100, 200)},
                             std::numeric_limits<std::int32_t>::min(),
                             -kMaxOffset,
                             {}},
                    MoveCase{"OriginAboveTheSigned32BitRange",
                             {note_at(1, kHigh, kHigh + 100)},
                             {entry(1, kHigh, kHigh + 100)},
                             -100,
                             -100,
                             {{1, kHigh - 100, kHigh}}},
                    MoveCase{"EndSaturatesAtTheLastTick",
                             {note_at(1, kLastTick - 300, kLastTick - 100)},
                             {entry(1, kLastTick - 300, kLastTick - 100)},
                             200,
                             200,
                             {{1, kLastTick - 100, kLastTick}}},
                    MoveCase{"StartPastTheLastTickStays",
                             {note_at(1, kHigh, kHigh + 100)},
                             {entry(1, kHigh, kHigh + 100)},
                             kMaxOffset,
                             kMaxOffset,
                             {{1, kHigh, kHigh + 100}}}),
    [](const auto& info) { return row_name(info); });

// The rigid move exactly as described, with 64-bit limits and a plain fit.
std::int32_t plain_move(ScoreDocument& doc, const std::vector<MovedNote>& entries,
                        std::int32_t offset) {
    if (entries.empty()) {
        return 0;
    }
    // Moved notes neither limit nor block one another. Without this set, a block of touching notes
    // could not move at all.
    std::set<NoteId> moved;
    for (const MovedNote& e : entries) {
        moved.insert(e.id);
    }
    // Both limits are distances of zero or more and begin at the largest offset. If no entry names
    // an existing note they stay there, so the minimum int32 comes out as -kMaxOffset.
    std::int64_t right = kMaxOffset;
    std::int64_t left = kMaxOffset;
    for (const MovedNote& e : entries) {
        const Note* self = doc.note(e.id);
        if (self == nullptr) {
            continue;
        }
        for (const Note& n : doc.notes) {
            if (n.channel != self->channel || moved.contains(n.id)) {
                continue;
            }
            // Room to the right is the gap from the entry's end to an unmoved note starting at or
            // after the entry's start. An overlap would make it negative, so it counts as 0: entry
            // 100-200 and a note at 150 allow no move to the right.
            if (n.start_tick >= e.start) {
                right = std::min<std::int64_t>(
                    right, std::max<std::int64_t>(0, std::int64_t{n.start_tick} - e.end));
            }
            // The mirror image to the left, for notes ending at or before the entry's end. Entry
            // 100-200 after a note at 0-50 may go back 50 ticks.
            if (n.end_tick <= e.end) {
                left = std::min<std::int64_t>(
                    left, std::max<std::int64_t>(0, std::int64_t{e.start} - n.end_tick));
            }
        }
        // Keeps the earliest entry from going below tick 0: an entry starting at 100 with offset
        // -500 gives -100.
        left = std::min<std::int64_t>(left, e.start);
    }
    // The limits are never negative, so the range given to clamp is in order, and the result lies
    // within kMaxOffset either way, which makes the cast at the end lossless.
    const std::int64_t applied = std::clamp<std::int64_t>(offset, -left, right);
    std::vector<MovedNote> targets;
    for (const MovedNote& e : entries) {
        const std::int64_t start =
            std::clamp<std::int64_t>(std::int64_t{e.start} + applied, 0, kLastTick);
        // An empty or inverted origin moves as a one-tick note. Testing first also keeps the
        // unsigned subtraction from wrapping.
        const std::int64_t length = e.end > e.start ? e.end - e.start : 1;
        targets.push_back(MovedNote{
            e.id, static_cast<std::uint32_t>(start),
            static_cast<std::uint32_t>(std::min<std::int64_t>(start + length, kLastTick))});
    }
    // Order matters when an id appears in several entries: each target that fits overwrites the
    // one before, so the latest start wins, and the stable sort keeps entry order on ties.
    std::ranges::stable_sort(targets, {}, &MovedNote::start);
    for (const MovedNote& t : targets) {
        Note* n = doc.note(t.id);
        if (n == nullptr) {
            continue;
        }
        // A start capped at the last tick has no end after it. Adding one wraps to 0, plain_fit
        // then sees an inverted request, and the note keeps its old span.
        const std::uint32_t end =
            t.end > t.start ? t.end : static_cast<std::uint32_t>(t.start + 1u);
        // The limits don't cover an unmoved note that begins before an entry and ends after it.
        // The target may therefore still be pushed, cut or refused here.
        if (const std::optional<OccupiedSpan> fit =
                plain_fit(doc.notes, n->channel, t.start, end, moved)) {
            n->start_tick = fit->start;
            n->end_tick = fit->end;
        }
    }
    return static_cast<std::int32_t>(applied);
}

TEST(score_edit, MoveMatchesThePlainAlgorithm) {
    // Small documents reach every corner; large ones make the searches over
    // a channel's spans take long strides in both directions.
    struct Size {
        // The counts are exclusive upper bounds: a size of 14 gives 0 to 13 notes.
        std::uint32_t notes;
        std::uint32_t entries;
        std::uint32_t range;
        int rounds;
    };
    std::mt19937 rng(5207);
    for (const Size size : {Size{14, 5, 2000, 2000}, Size{400, 60, 40000, 100}}) {
        for (int round = 0; round < size.rounds; ++round) {
            ScoreDocument doc = with_notes(random_notes(rng, rng() % size.notes, size.range));
            std::vector<MovedNote> entries;
            const std::size_t count = rng() % size.entries;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t id = rng() % (size.notes + 4) + 1;  // some name no note
                const Note* n = doc.note(NoteId{id});
                // Most entries repeat the note's real span. The rest use a random origin that may
                // be far from the note, empty or inverted, which tests that positions come from
                // the entry.
                entries.push_back(n != nullptr && rng() % 4 != 0
                                      ? MovedNote{n->id, n->start_tick, n->end_tick}
                                      : entry(id, rng() % size.range, rng() % size.range));
            }
            // Offsets from -1500 to 1499. The cast comes before the subtraction, since an unsigned
            // result would wrap instead of going negative.
            const auto offset = static_cast<std::int32_t>(rng() % 3000) - 1500;
            ScoreDocument expected = doc;
            const std::int32_t expected_applied = plain_move(expected, entries, offset);
            ASSERT_EQ(doc.move_notes_rigid(entries, offset), expected_applied)
                << size.notes << " notes, round " << round;
            // An equal offset doesn't prove equal positions, because each note is also fitted on
            // its own after the limit is applied.
            ASSERT_EQ(placed(doc), placed(expected)) << size.notes << " notes, round " << round;
        }
    }
}

// ---- next note and monophony ------------------------------------------------------

TEST(score_edit, NextNoteOnChannelWalksChannelOrder) {
    // The list is out of order on purpose: the next note goes by start within the channel, not by
    // list position. Notes 2 and 5 both start at 0, and the lower id comes first, giving 2, 5, 7
    // on channel 0 and 3, 6 on channel 1. The last note of a channel and the missing id 9 have no
    // successor.
    const ScoreDocument doc =
        with_notes({note_at(5, 0, 100), note_at(3, 0, 100, 60, 1), note_at(2, 0, 100),
                    note_at(7, 300, 400), note_at(6, 200, 300, 60, 1)});
    struct Row {
        std::uint64_t id;
        std::optional<NoteId> next;
    };
    for (const Row& row : {Row{2, NoteId{5}}, Row{5, NoteId{7}}, Row{7, std::nullopt},
                           Row{3, NoteId{6}}, Row{6, std::nullopt}, Row{9, std::nullopt}}) {
        EXPECT_EQ(doc.next_note_on_channel(NoteId{row.id}), row.next) << "note " << row.id;
    }
}

struct ResolveCase {
    const char* name;
    std::vector<Note> notes;
    // Expected spans in the order of the document's list, which this edit must not rearrange.
    std::vector<Placed> after;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class EditResolveAllOverlaps : public testing::TestWithParam<ResolveCase> {};

TEST_P(EditResolveAllOverlaps, PushesLaterNotesLater) {
    const ResolveCase& c = GetParam();
    ScoreDocument doc = with_notes(c.notes);
    doc.resolve_all_overlaps();
    EXPECT_EQ(placed(doc), c.after);
}

// Notes are taken by start, then id, and one that begins before the previous end is pushed to it
// with its length kept. So 0-480, 240-720 and 500-600 become 0-480, 480-960 and 960-1060; the
// second push is caused by the first. An empty note gets one tick. At the last tick there is no
// room left for a length, so the pushed note ends up empty. Notes on channel 20 keep their
// overlap.
INSTANTIATE_TEST_SUITE_P(
    score_edit, EditResolveAllOverlaps,
    testing::Values(ResolveCase{"CrowdedPassageShifts",
                                {note_at(1, 0, 480), note_at(2, 240, 720), note_at(3, 500, 600)},
                                {{1, 0, 480}, {2, 480, 960}, {3, 960, 1060}}},
                    ResolveCase{"ListOrderKept",
                                {note_at(3, 500, 600), note_at(2, 240, 720), note_at(1, 0, 480)},
                                {{3, 960, 1060}, {2, 480, 960}, {1, 0, 480}}},
                    ResolveCase{"EqualStartsByIdEmptyNoteGetsOneTick",
                                {note_at(2, 100, 100), note_at(1, 100, 200)},
                                {{2, 200, 201}, {1, 100, 200}}},
                    ResolveCase{"ChannelsApartAndAbove15Untouched",
                                {note_at(1, 0, 480), note_at(2, 240, 720, 60, 1),
                                 note_at(3, 0, 480, 60, 20), note_at(4, 100, 200, 60, 20)},
                                {{1, 0, 480}, {2, 240, 720}, {3, 0, 480}, {4, 100, 200}}},
                    ResolveCase{"SaturatesAtTheLastTick",
                                {note_at(1, kLastTick - 10, kLastTick),
                                 note_at(2, kLastTick - 5, kLastTick)},
                                {{1, kLastTick - 10, kLastTick}, {2, kLastTick, kLastTick}}}),
    [](const auto& info) { return row_name(info); });

TEST(score_edit, ResolvedChannelsAreMonophonicAndStayPut) {
    std::mt19937 rng(208);
    for (int round = 0; round < 500; ++round) {
        std::vector<Note> notes = random_notes(rng, rng() % 30, 3000);
        for (Note& n : notes) {
            // Channel 16 occurs as well, but the check below covers 0 to 15, the channels on which
            // overlaps are resolved.
            n.channel = MidiChannel{static_cast<std::uint8_t>(rng() % 17)};
            // Inverted spans aside: the walk keeps ends rising only for these.
            n.end_tick = std::max(n.end_tick, n.start_tick);
        }
        ScoreDocument doc = with_notes(notes);
        doc.resolve_all_overlaps();
        for (std::uint8_t c = 0; c < 16; ++c) {
            std::vector<const Note*> channel;
            for (const Note& n : doc.notes) {
                if (n.channel == MidiChannel{c}) {
                    channel.push_back(&n);
                }
            }
            // Uses the order of the resolving walk, start and then id, so neighbours in this list
            // are the pairs the walk placed one after the other.
            std::ranges::stable_sort(
                channel, {}, [](const Note* n) { return std::tuple(n->start_tick, n->id); });
            for (std::size_t i = 1; i < channel.size(); ++i) {
                // Touching is allowed, overlapping is not. Since no note ends before it starts,
                // checking neighbours is enough to rule out overlaps between notes further apart.
                ASSERT_LE(channel[i - 1]->end_tick, channel[i]->start_tick)
                    << "round " << round << " channel " << int{c};
            }
        }
        // A second run must change nothing: a resolved document that shifted again would drift a
        // little further with each later edit that resolves overlaps.
        const ScoreDocument once = doc;
        doc.resolve_all_overlaps();
        ASSERT_EQ(doc, once) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora::score
