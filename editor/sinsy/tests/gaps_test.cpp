/*
 * Checks the measuring and closing of small gaps between notes and between phones. The measuring
 * side covers distances between neighbouring notes on a channel, junctions between phones and the
 * counts of the status line. The rest changes a score in place: it snaps notes to the next note,
 * to bar lines or to a fine grid, or cuts timing offsets to fit the segments. Snapping tests build
 * a score with document(), run one function and read it back with spans(). Limits of the tick and
 * time types recur, because results there must saturate instead of wrapping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/gaps.hpp"

namespace velmora::sinsy::gaps {
namespace {

constexpr std::uint32_t kTickMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

struct N {
    std::uint64_t id;
    std::uint32_t start;
    std::uint32_t end;
    std::uint8_t channel = 0;
    std::uint8_t key = 60;
};

score::ScoreDocument document(const std::vector<N>& notes) {
    score::ScoreDocument doc;
    for (const N& n : notes) {
        score::Note note;
        note.id = score::NoteId{n.id};
        note.start_tick = n.start;
        note.end_tick = n.end;
        note.channel = score::MidiChannel{n.channel};
        note.midi = n.key;
        doc.notes.push_back(std::move(note));
    }
    return doc;
}

// Reads the notes back in the document's own order, so a comparison also shows whether a function
// sorted them.
std::vector<N> spans(const score::ScoreDocument& doc) {
    std::vector<N> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        out.push_back({n.id.value, n.start_tick, n.end_tick, n.channel.value, n.midi});
    }
    return out;
}

// Lets whole lists of notes be compared. The key counts here although PrintTo leaves it out, so
// two notes may print alike and still differ.
bool operator==(const N& a, const N& b) {
    return a.id == b.id && a.start == b.start && a.end == b.end && a.channel == b.channel &&
           a.key == b.key;
}

// The channel is widened to int because a uint8_t would be printed as a character.
void PrintTo(const N& n, std::ostream* os) {
    *os << "n" << n.id << "@" << int{n.channel} << " " << n.start << "–" << n.end;
}

// A phone shown as planned.
PhoneEvent shown(std::string phone, std::int64_t start, std::int64_t end) {
    PhoneEvent e;
    e.phone = std::move(phone);
    e.owner_id = "n1";
    // Planned and actual times start out equal, so a junction counts as edited only after a test
    // moves one of the actual times.
    e.start_100ns = e.plan_start_100ns = start;
    e.end_100ns = e.plan_end_100ns = end;
    return e;
}

// ---- note spans -------------------------------------------------------------

TEST(gaps_note_spans, GapsAndOverlapsInChannelOrder) {
    // Notes 4 and 5 are on different channels and form no pair, and notes 1 and 2 touch, which
    // yields no entry rather than a gap of 0. Note 3 starts at 950 before note 2 ends at 960,
    // giving 950 - 960 = -10.
    const score::ScoreDocument doc = document({
        {5, 2000, 2400, 1},
        {1, 0, 480},
        {2, 480, 960},   // touches 1
        {3, 950, 1200},  // overlaps 2 by 10
        {4, 1500, 1600},
        {6, 2500, 2600, 1},
    });
    const std::vector<NoteGap> all = analyze_note_spans(doc, false, score::MidiChannel{});
    EXPECT_EQ(all, (std::vector<NoteGap>{{score::NoteId{2}, score::NoteId{3}, -10},
                                         {score::NoteId{3}, score::NoteId{4}, 300},
                                         {score::NoteId{5}, score::NoteId{6}, 100}}));
    // With true only the given channel is analysed; with false above, the channel argument does
    // not narrow the result.
    EXPECT_EQ(analyze_note_spans(doc, true, score::MidiChannel{1}),
              (std::vector<NoteGap>{{score::NoteId{5}, score::NoteId{6}, 100}}));
    EXPECT_TRUE(analyze_note_spans(doc, true, score::MidiChannel{7}).empty());
}

TEST(gaps_note_spans, HugeDistancesSaturate) {
    // The distance 4294967294 - 1 = 4294967293 does not fit the signed 32-bit gap, so the largest
    // value stands for it; the overlap below reaches the smallest in the same way.
    const score::ScoreDocument doc = document({{1, 0, 1}, {2, kTickMax - 1, kTickMax}});
    EXPECT_EQ(analyze_note_spans(doc, false, score::MidiChannel{}),
              (std::vector<NoteGap>{
                  {score::NoteId{1}, score::NoteId{2}, std::numeric_limits<std::int32_t>::max()}}));
    const score::ScoreDocument overlap = document({{1, 0, kTickMax}, {2, 1, 2}});
    EXPECT_EQ(analyze_note_spans(overlap, false, score::MidiChannel{})[0].gap_ticks,
              std::numeric_limits<std::int32_t>::min());
}

// ---- phone gaps -------------------------------------------------------------

TEST(gaps_phone_gaps, Tolerance) {
    struct Case {
        std::int64_t prev_end;
        std::int64_t next_start;
        std::int64_t gap;
        bool within;
    };
    // The tolerance of 10,000 units of 100 ns, or 1 ms, includes its own limit in both directions:
    // 10,000 and -10,000 are within, one unit more is not.
    const Case cases[] = {
        {1'000'000, 1'000'000, 0, true},
        {1'000'000, 1'010'000, 10'000, true},
        {1'010'000, 1'000'000, -10'000, true},
        {1'000'000, 1'010'001, 10'001, false},
        {1'010'001, 1'000'000, -10'001, false},
        {kI64Max, kI64Min, kI64Min, false},  // saturated, no absolute value taken
        {kI64Min, kI64Max, kI64Max, false},
    };
    for (const Case& c : cases) {
        const std::vector<PhoneEvent> events{shown("k", 0, c.prev_end),
                                             shown("a", c.next_start, kI64Max)};
        const std::vector<PhoneGap> gaps = analyze_phone_gaps(events);
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].gap_100ns, c.gap) << c.next_start;
        EXPECT_EQ(gaps[0].within_tolerance, c.within) << c.next_start;
        EXPECT_EQ(phone_chain_is_continuous(events), c.within) << c.next_start;
    }
}

TEST(gaps_phone_gaps, FieldsOfAJunction) {
    std::vector<PhoneEvent> events{shown("k", 0, 100), shown("a", 100, 200), shown("N", 250, 300)};
    events[2].owner_id = "n7";
    events[2].source_index = 2;
    const std::vector<PhoneGap> gaps = analyze_phone_gaps(events);
    ASSERT_EQ(gaps.size(), 2u);
    // prev_index and next_index are positions in the event list, while owner and source index come
    // from the later event. The gap is 250 - 200 = 50 units, open but within tolerance.
    EXPECT_EQ(gaps[1], (PhoneGap{.prev_phone = "a",
                                 .next_phone = "N",
                                 .next_owner_id = "n7",
                                 .prev_index = 1,
                                 .next_index = 2,
                                 .next_source_index = 2,
                                 .gap_100ns = 50,
                                 .within_tolerance = true,
                                 .edited = false}));
}

// Without two phones there is no junction, so nothing can break the chain and it counts as
// continuous.
TEST(gaps_phone_gaps, FewerThanTwoEvents) {
    EXPECT_TRUE(analyze_phone_gaps({}).empty());
    EXPECT_TRUE(phone_chain_is_continuous({}));
    const std::vector<PhoneEvent> one{shown("a", 0, 100)};
    EXPECT_TRUE(analyze_phone_gaps(one).empty());
    EXPECT_TRUE(phone_chain_is_continuous(one));
}

// A junction counts as edited when the earlier phone's end or either time of the later phone
// differs from its plan. The earlier phone's start lies outside this junction, so moving it alone
// changes nothing.
TEST(gaps_phone_gaps, EditedJunctions) {
    enum class Moved { Nothing, NextStart, PrevEnd, NextEnd, PrevStart };
    struct Case {
        const char* name;
        Moved moved;
        bool edited;
    };
    const Case cases[] = {
        {"as_planned", Moved::Nothing, false},
        {"next_start", Moved::NextStart, true},
        {"prev_end", Moved::PrevEnd, true},
        {"next_end", Moved::NextEnd, true},
        {"prev_start_alone_is_no_edit", Moved::PrevStart, false},
    };
    for (const Case& c : cases) {
        std::vector<PhoneEvent> events{shown("k", 0, 100), shown("a", 100, 200)};
        switch (c.moved) {
            case Moved::Nothing:
                break;
            case Moved::NextStart:
                events[1].start_100ns = 90;
                break;
            case Moved::PrevEnd:
                events[0].end_100ns = 90;
                break;
            case Moved::NextEnd:
                events[1].end_100ns = 210;
                break;
            case Moved::PrevStart:
                events[0].start_100ns = 10;
                break;
        }
        EXPECT_EQ(analyze_phone_gaps(events)[0].edited, c.edited) << c.name;
    }
}

// ---- gap snapping -------------------------------------------------------------

struct SnapCase {
    const char* name;
    std::uint32_t tolerance;
    std::vector<N> before;
    std::vector<N> after;
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.name;
}

class GapSnapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(GapSnapping, ClosesSmallGaps) {
    const SnapCase& c = GetParam();
    score::ScoreDocument doc = document(c.before);
    snap_vanishing_note_gaps(doc, c.tolerance);
    EXPECT_EQ(spans(doc), c.after);
}

// Only the end of the earlier note moves, up to the next start: from 473 to 480 is 7 and closes,
// while 472 leaves 8 and stays. In closes_two_gaps_in_a_row the list is out of time order;
// neighbours are found by time, yet the notes stay where they were listed.
INSTANTIATE_TEST_SUITE_P(
    gaps_snapping, GapSnapping,
    ::testing::Values(
        SnapCase{"closes_a_gap_of_the_tolerance",
                 7,
                 {{1, 0, 473}, {2, 480, 960}},
                 {{1, 0, 480}, {2, 480, 960}}},
        SnapCase{
            "leaves_a_larger_gap", 7, {{1, 0, 472}, {2, 480, 960}}, {{1, 0, 472}, {2, 480, 960}}},
        SnapCase{
            "leaves_an_overlap", 7, {{1, 0, 485}, {2, 480, 960}}, {{1, 0, 485}, {2, 480, 960}}},
        SnapCase{"closes_two_gaps_in_a_row",
                 7,
                 {{3, 960, 1000}, {1, 0, 475}, {2, 480, 955}},
                 {{3, 960, 1000}, {1, 0, 480}, {2, 480, 960}}},
        SnapCase{"channels_apart",
                 7,
                 {{1, 0, 475, 0}, {2, 480, 960, 1}},
                 {{1, 0, 475, 0}, {2, 480, 960, 1}}},
        SnapCase{"tolerance_0", 0, {{1, 0, 479}, {2, 480, 960}}, {{1, 0, 479}, {2, 480, 960}}}));

// ---- bar snapping ---------------------------------------------------------------

struct BarCase {
    const char* name;
    std::uint32_t ppq;
    std::uint32_t beats;
    std::uint32_t beat_type;
    std::vector<N> before;
    std::vector<N> after;
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class BarSnapping : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarSnapping, SnapsToBarLines) {
    const BarCase& c = GetParam();
    score::ScoreDocument doc = document(c.before);
    doc.ppq = c.ppq;
    doc.time_beats = c.beats;
    doc.time_beat_type = c.beat_type;
    // All cases share a margin of 7 ticks; a start or end at most that far from a bar line moves
    // onto it.
    snap_vanishing_bar_margins(doc, 7);
    EXPECT_EQ(spans(doc), c.after);
}

// A bar is ppq * 4 / beat_type * beats ticks: 480 * 4 / 8 * 6 = 1440 for six_eight_bar, so 1435
// goes to 1440 and 2885 to 2880. When both ends land on one line, as 1918 and 1922 on 1920, the
// end is put one tick later so the note does not vanish. In forward_snap_saturates the next line
// would be 2^32, so the end stops at the largest tick. With bars of 2 ticks, 9 is equally far from
// 8 and 10 and goes back.
INSTANTIATE_TEST_SUITE_P(
    gaps_bar_snapping, BarSnapping,
    ::testing::Values(
        BarCase{"start_moves_forward", 480, 4, 4, {{1, 1915, 2500}}, {{1, 1920, 2500}}},
        BarCase{"start_moves_back", 480, 4, 4, {{1, 1926, 2500}}, {{1, 1920, 2500}}},
        BarCase{"end_beyond_the_margin_stays", 480, 4, 4, {{1, 1000, 1930}}, {{1, 1000, 1930}}},
        BarCase{"end_lands_on_the_start", 480, 4, 4, {{1, 1918, 1922}}, {{1, 1920, 1921}}},
        BarCase{"six_eight_bar", 480, 6, 8, {{1, 1435, 2885}}, {{1, 1440, 2880}}},
        BarCase{"beats_0_read_as_1", 480, 0, 4, {{1, 475, 965}}, {{1, 480, 960}}},
        BarCase{"beat_type_0_read_as_1", 480, 1, 0, {{1, 1915, 3845}}, {{1, 1920, 3840}}},
        // ppq × 4 saturates: a bar of 4294967292 ticks, not a wrapped one.
        BarCase{"huge_ppq_saturates",
                2'147'483'648u,
                4,
                4,
                {{1, 5, 4'294'967'287u}},
                {{1, 0, 4'294'967'292u}}},
        BarCase{"forward_snap_saturates",
                536'870'912u,
                4,
                4,
                {{1, 0, 4'294'967'290u}},
                {{1, 0, kTickMax}}},
        BarCase{"margin_within_half_a_bar_snaps_back", 2, 1, 4, {{1, 9, 20}}, {{1, 8, 20}}},
        BarCase{"ppq_0_changes_nothing", 0, 4, 4, {{1, 1915, 1926}}, {{1, 1915, 1926}}},
        // Note 2 snaps back into note 1, which ends off the bar line, and is
        // pushed after it keeping its length; the notes end in note order.
        BarCase{"overlaps_resolved_and_sorted",
                480,
                4,
                4,
                {{3, 100, 200, 1}, {2, 1925, 2400}, {1, 1000, 1930}},
                {{1, 1000, 1930}, {2, 1930, 2410}, {3, 100, 200, 1}}}));

// ---- grid snapping ---------------------------------------------------------------

struct GridCase {
    const char* name;
    std::uint32_t ppq;
    std::uint32_t tolerance;
    std::vector<N> before;
    std::vector<N> after;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

class GridSnapping : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridSnapping, SnapsToTheFineGrid) {
    const GridCase& c = GetParam();
    score::ScoreDocument doc = document(c.before);
    doc.ppq = c.ppq;
    snap_vanishing_grid_misses(doc, c.tolerance);
    EXPECT_EQ(spans(doc), c.after);
}

// The grid joins two steps, an eighth and a twelfth of a quarter: 60 and 40 ticks at 480. So 59
// goes to 60 and 41 to 40, while 30 is 10 ticks from the nearest point and stays. When both ends
// meet on one point the original length is kept: 59 to 61 becomes 60 to 62. In
// overlaps_resolved_and_sorted note 2 first becomes 60 to 120, then moves behind note 1 to 62 to
// 122, still 60 ticks long.
INSTANTIATE_TEST_SUITE_P(
    gaps_grid_snapping, GridSnapping,
    ::testing::Values(
        // abc2midi's notes: each a tick late, ending on the beat.
        GridCase{"one_tick_late",
                 480,
                 2,
                 {{1, 1, 480}, {2, 481, 960}, {3, 961, 1441}},
                 {{1, 0, 480}, {2, 480, 960}, {3, 960, 1440}}},
        GridCase{"thirty_seconds_within_the_tolerance",
                 480,
                 2,
                 {{1, 58, 122}, {2, 178, 242}},
                 {{1, 60, 120}, {2, 180, 240}}},
        GridCase{"beyond_the_tolerance_stays", 480, 2, {{1, 57, 123}}, {{1, 57, 123}}},
        GridCase{"triplet_grid", 480, 2, {{1, 161, 318}}, {{1, 160, 320}}},
        GridCase{"each_tick_to_the_nearer_grid", 480, 2, {{1, 41, 59}}, {{1, 40, 60}}},
        GridCase{"sixty_fourth_off_the_grid_stays", 480, 2, {{1, 30, 90}}, {{1, 30, 90}}},
        GridCase{"tolerance_4_at_960", 960, 4, {{1, 3844, 4796}}, {{1, 3840, 4800}}},
        // A tick between two points of the grids (2 and 3 at 24 per
        // quarter) goes to the earlier.
        GridCase{"a_tie_goes_back", 24, 1, {{1, 1, 5}}, {{1, 0, 4}}},
        // At 100 per quarter neither grid has whole ticks but every 25th.
        GridCase{
            "ppq_not_divisible", 100, 1, {{1, 26, 49}, {2, 51, 60}}, {{1, 25, 50}, {2, 50, 60}}},
        GridCase{"a_note_that_would_vanish_keeps_its_length", 480, 2, {{1, 59, 61}}, {{1, 60, 62}}},
        // The 32nd grid at 2048 per quarter has a point at 2^32, one past
        // the largest tick.
        GridCase{"forward_stops_at_the_largest_tick",
                 2048,
                 8,
                 {{1, kTickMax - 300, kTickMax}},
                 {{1, kTickMax - 300, kTickMax}}},
        // Notes 1 and 2 both land on 60: note 2 goes after note 1.
        GridCase{"overlaps_resolved_and_sorted",
                 480,
                 2,
                 {{3, 100, 200, 1}, {2, 61, 120}, {1, 59, 61}},
                 {{1, 60, 62}, {2, 62, 122}, {3, 100, 200, 1}}},
        GridCase{"tolerance_0_changes_nothing", 480, 0, {{1, 1, 481}}, {{1, 1, 481}}},
        GridCase{"ppq_0_changes_nothing", 0, 2, {{1, 1, 481}}, {{1, 1, 481}}}));

// Random documents in note order (channel, start, key, id), some with their
// notes apart and some not, against the same notes listed the other way
// round: the snapping of each channel in time order does not depend on the
// list's order, so both give the same notes.
TEST(gaps_snapping, NoteOrderAndOtherOrdersAgree) {
    // The fixed seed and the plain modulo give the same documents on every run and standard
    // library; a uniform_int_distribution could differ between libraries.
    std::mt19937 random(11);
    const auto pick = [&](std::uint32_t below) {
        return static_cast<std::uint32_t>(random() % below);
    };
    const auto note_key = [](const N& n) { return std::tuple(n.channel, n.start, n.key, n.id); };
    for (int round = 0; round < 200; ++round) {
        const bool apart = round % 2 == 0;
        // Rounds 9, 19 and so on begin 20,000 ticks below the largest tick to exercise the upper
        // limit; being odd, they never have their notes kept apart.
        const std::uint32_t base = round % 10 == 9 ? kTickMax - 20'000 : 0;
        std::vector<N> notes;
        std::uint64_t id = 1;
        for (const std::uint8_t channel : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{17}}) {
            std::uint32_t tick = base + pick(50);
            const std::uint32_t count = pick(12);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Near a bar line now and then, with gaps of a few ticks.
                const std::uint32_t step = pick(3) == 0 ? 1920 - tick % 1920 + pick(15) : pick(300);
                // When apart, the length is the step less 0 to 7 ticks and at least 1: a step of
                // 100 with a pick of 5 gives 95 and a gap of 5. A step of 0 counts as 1. Otherwise
                // the length is 0 to 399 whatever the step, so notes may overlap or be empty.
                const std::uint32_t length = apart ? std::max<std::uint32_t>(step, 1) -
                                                         pick(8) % std::max<std::uint32_t>(step, 1)
                                                   : pick(400);
                notes.push_back(
                    {id++, tick, tick + length, channel, static_cast<std::uint8_t>(60 + pick(3))});
                tick += apart ? std::max<std::uint32_t>(step, 1) : step;
            }
        }
        std::ranges::stable_sort(notes, {}, note_key);
        const std::vector<N> reversed(notes.rbegin(), notes.rend());
        // Gap snapping keeps the list's order, so the result from the reversed list has to be
        // sorted before comparing. It changes ends only, and those are not in the key.
        const auto sorted = [&](std::vector<N> list) {
            std::ranges::stable_sort(list, {}, note_key);
            return list;
        };

        score::ScoreDocument in_order = document(notes);
        score::ScoreDocument other = document(reversed);
        snap_vanishing_note_gaps(in_order, 7);
        snap_vanishing_note_gaps(other, 7);
        EXPECT_EQ(spans(in_order), sorted(spans(other))) << round;

        in_order = document(notes);
        other = document(reversed);
        for (score::ScoreDocument* doc : {&in_order, &other}) {
            doc->ppq = 480;
            snap_vanishing_bar_margins(*doc, 7);
        }
        // Compared without sorting, because bar snapping must leave the notes in note order by
        // itself.
        EXPECT_EQ(spans(in_order), spans(other)) << round;

        in_order = document(notes);
        other = document(reversed);
        for (score::ScoreDocument* doc : {&in_order, &other}) {
            doc->ppq = 480;
            snap_vanishing_grid_misses(*doc, 2);
        }
        EXPECT_EQ(spans(in_order), spans(other)) << round;
    }
}

TEST(gaps_bar_snapping, MarginZeroChangesNothing) {
    // Note 2 is listed before note 1, so an unchanged result shows that a margin of 0 also skips
    // the sorting.
    score::ScoreDocument doc = document({{2, 1915, 1926}, {1, 0, 100}});
    const std::vector<N> before = spans(doc);
    snap_vanishing_bar_margins(doc, 0);
    EXPECT_EQ(spans(doc), before);
}

// ---- re-association ---------------------------------------------------------------

TEST(gaps_reassociation, FitsOffsetsToTheSegments) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> offsets;
        std::vector<std::pair<std::string, std::uint64_t>> events;  // owner, source index
        std::vector<std::int32_t> kept;
        std::vector<std::int32_t> kept_2 = {4, 0, 8};  // note 2, on another channel
    };
    // The highest source index of a note gives its number of segments: index 2 means three, so {5,
    // 0, 0, 9} is cut to {5, 0, 0} and, without trailing zeros, to {5}. The zero inside {4, 0, 8}
    // stays since 8 follows it. A note without events keeps its offsets. The largest index plus
    // one would wrap to 0 segments, yet nothing may be cut there.
    const Case cases[] = {
        {"segments_up_to_2", {5, 0, 0, 9}, {{"n1", 0}, {"n1", 2}, {"n1", 1}}, {5}},
        {"segments_up_to_3", {5, 0, 0, 9}, {{"n1", 3}}, {5, 0, 0, 9}},
        {"plus_sign_names_the_note", {5, 0, 0, 9}, {{"n+1", 0}}, {5}},
        {"all_zero_becomes_empty", {0, 0}, {{"n1", 1}}, {}},
        {"another_note's_events", {5, 0, 0, 9}, {{"n2", 0}, {"g1", 0}}, {5, 0, 0, 9}, {4}},
        {"no_events", {5, 0, 0, 9}, {}, {5, 0, 0, 9}},
        {"source_index_at_the_top",
         {5, 0, 0, 9},
         {{"n1", std::numeric_limits<std::uint64_t>::max()}},
         {5, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc;
        score::Note note;
        note.id = score::NoteId{1};
        note.timing_boundary_offsets = c.offsets;
        note.timing_nudge_ticks = -7;
        doc.notes.push_back(note);
        // The object is reused after being copied into the document, so note 2 also carries the
        // nudge of -7.
        note.id = score::NoteId{2};
        note.channel = score::MidiChannel{3};
        note.timing_boundary_offsets = {4, 0, 8};
        doc.notes.push_back(note);
        std::vector<PhoneEvent> events;
        for (const auto& [owner, segment] : c.events) {
            PhoneEvent e;
            e.owner_id = owner;
            e.source_index = segment;
            events.push_back(e);
        }
        reassociate_timing_overrides(doc, events);
        EXPECT_EQ(doc.notes[0].timing_boundary_offsets, c.kept) << c.name;
        EXPECT_EQ(doc.notes[0].timing_nudge_ticks, -7) << c.name;
        EXPECT_EQ(doc.notes[1].timing_boundary_offsets, c.kept_2) << c.name;
        EXPECT_EQ(doc.notes[1].timing_nudge_ticks, -7) << c.name;
    }
}

// ---- status line ------------------------------------------------------------------

TEST(gaps_status, CountsAndLine) {
    // Twelve phones of 1000 units, one open gap between the sixth and seventh.
    std::vector<PhoneEvent> events;
    for (std::int64_t k = 0; k < 12; ++k) {
        // The sixth phone ends at 6,000 and the seventh starts at 6,000 + 20,000 = 26,000; that
        // gap of 20,000 is over the tolerance, and the other junctions touch.
        const std::int64_t start = k * 1000 + (k >= 6 ? 20'000 : 0);
        events.push_back(shown("a", start, start + 1000));
    }
    // Channel 0 has an overlap of 10 ticks, channel 2 a gap of 20, which does not count as an
    // overlap.
    const score::ScoreDocument doc =
        document({{1, 0, 480}, {2, 470, 960}, {3, 0, 480, 2}, {4, 500, 960, 2}});
    const GapSummary active = summarize_gaps(doc, events, score::MidiChannel{2});
    // The phones belong to note 1 on channel 0 and are still counted for channel 2, so the channel
    // narrows only the note overlaps.
    EXPECT_EQ(active, (GapSummary{.phones = 12, .open_gaps = 1, .note_overlaps = 0}));
    EXPECT_EQ(active.status_line(), "12 phones \u00B7 1 open gaps \u00B7 0 note overlaps");
    EXPECT_EQ(summarize_gaps(doc, events, score::MidiChannel{0}).note_overlaps, 1u);
}

}  // namespace
}  // namespace velmora::sinsy::gaps
