/*
 * Checks how a track's written notes become times and slur groups. Ticks are converted to 100 ns
 * units through the tempo map, notes become sorted spans, and slur marks, lyrics and contiguity
 * number the chains. The last group brings these together: it takes the spans and chain numbers of
 * one track and selects the spans that belong to a phone. Tables drive the tick and chain cases,
 * while direct tests cover sorting, failures and the recording of a single chain.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "structured_builder.hpp"

namespace {

using namespace score_test;

// The alternative held by `expected` decides whether the test demands success or failure.
struct TickCase {
    const char* name;
    std::uint32_t ppq;
    // Points may come in any order, and the earliest also covers the ticks before it: with a
    // single point at tick 480, tick 480 is still 5'000'000 units from zero.
    std::vector<lang::TempoPoint> tempo_map;
    // A later point is examined only when it lies before this tick. A zero tempo at 480 does no
    // harm to tick 480 but fails tick 481. The first point is checked even for tick 0.
    std::uint32_t tick;
    std::variant<std::int64_t, std::string> expected;  // units or the error's display text
};

// Prints the case name in place of the raw bytes of the parameter.
void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class AuthoredTime : public testing::TestWithParam<TickCase> {};

TEST_P(AuthoredTime, ConvertsThroughTheTrackTempoMap) {
    const TickCase& c = GetParam();
    lang::AuthoredTrack track;
    track.ppq = c.ppq;
    track.tempo_map = c.tempo_map;
    // A map out of order is accepted as input, so this copy is kept to show that the conversion
    // does not sort the caller's map in place.
    const auto before = track.tempo_map;
    const auto result = qs::authored_tick_to_100ns(track, c.tick);
    if (const auto* units = std::get_if<std::int64_t>(&c.expected)) {
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(*result, *units);
    } else {
        // The message prints the value that was wrongly produced.
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error().display(), std::get<std::string>(c.expected));
    }
    EXPECT_EQ(track.tempo_map, before);
}

const std::string kNoMap = "invalid timing: authored track requires PPQ and a tempo map";
// Also expected from the span test below, where the tempo error has to arrive with its text
// unchanged.
const std::string kBadTempo = "invalid timing: authored tempo must be positive and finite";
// Reached with one tick at 1e-300 beats per minute, a time far beyond the range of 64 bits.
const std::string kOverflow = "arithmetic overflow while converting authored ticks to 100 ns units";

// At 480 ticks per quarter and tempo 120, a quarter lasts 0.5 s or 5'000'000 units. Two tempos add
// up by stretches: 480 ticks at 120 give 5'000'000 and 480 more at 60 give 10'000'000, so tick 960
// is at 15'000'000. The rounding case has 7.5 units per quarter and 3 ticks per quarter, which
// makes one tick 2.5 units, rounded to 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthoredTime,
    testing::Values(
        TickCase{"OnePointAfterZero", 480, {{480, 120.0}}, 480, std::int64_t{5'000'000}},
        TickCase{"FirstPointAppliesFromZero", 480, {{480, 120.0}}, 0, std::int64_t{0}},
        TickCase{"TwoTempos", 480, {{0, 120.0}, {480, 60.0}}, 960, std::int64_t{15'000'000}},
        TickCase{"MapInAnyOrder", 480, {{480, 60.0}, {0, 120.0}}, 960, std::int64_t{15'000'000}},
        TickCase{"ZeroTempoAtTargetNotExamined",
                 480,
                 {{0, 120.0}, {480, 0.0}},
                 480,
                 std::int64_t{5'000'000}},
        TickCase{"ZeroTempoAfterTargetNotExamined",
                 480,
                 {{0, 120.0}, {960, 0.0}},
                 480,
                 std::int64_t{5'000'000}},
        TickCase{"ZeroTempoBeforeTarget", 480, {{0, 120.0}, {480, 0.0}}, 481, kBadTempo},
        TickCase{"NegativeTempoBeforeTarget", 480, {{0, 120.0}, {1, -5.0}}, 2, kBadTempo},
        TickCase{"FirstPointZeroTempo", 480, {{0, 0.0}, {480, 120.0}}, 0, kBadTempo},
        TickCase{"FirstPointInfiniteTempo",
                 480,
                 {{0, std::numeric_limits<double>::infinity()}},
                 0,
                 kBadTempo},
        TickCase{"PpqZero", 0, {{0, 120.0}}, 0, kNoMap}, TickCase{"EmptyMap", 480, {}, 0, kNoMap},
        TickCase{"HalfUnitRoundsAway", 3, {{0, 80'000'000.0}}, 1, std::int64_t{3}},
        TickCase{"TooLong", 1, {{0, 1e-300}}, 1, kOverflow}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- spans ----

TEST(AuthoredSpans, SortedByStartThenEndKeepingTrackOrder) {
    Builder b;
    // Three notes start at 0, so their ends decide: 50, 50 and 100. "short" and "twin" tie on both
    // and must keep the order in which they were added, which needs a stable sort.
    b.note("late", 100, 200, 62).note("long", 0, 100, 61).note("short", 0, 50, 60);
    b.note("twin", 0, 50, 59);
    const auto spans = qs::authored_spans(b.track);
    ASSERT_TRUE(spans.has_value()) << spans.error().display();
    EXPECT_EQ(*spans, (std::vector<qs::AuthoredSpan>{{"short", 0, 50 * kMs, 60},
                                                     {"twin", 0, 50 * kMs, 59},
                                                     {"long", 0, 100 * kMs, 61},
                                                     {"late", 100 * kMs, 200 * kMs, 62}}));
}

TEST(AuthoredSpans, FirstNoteWithoutDurationFails) {
    Builder b;
    // "flat" has no length and "back" ends before it starts. Both are refused, and the error names
    // the one that comes first.
    b.note("ok", 0, 10, 60).note("flat", 20, 20, 60).note("back", 40, 30, 60);
    const auto spans = qs::authored_spans(b.track);
    ASSERT_FALSE(spans.has_value());
    EXPECT_EQ(spans.error().display(),
              "invalid timing: authored note flat has no positive duration");
    // No notes is a success with no spans, not an error.
    EXPECT_TRUE(qs::authored_spans(Builder().track)->empty());
}

TEST(AuthoredSpans, ConversionFailureOfTheStartComesFirst) {
    Builder b;
    b.note("n", 10, 20, 60);
    // The negative tempo at tick 5 lies before the note's start at tick 10, so converting the
    // start already fails. The message is about the tempo and does not name the note.
    b.track.tempo_map = {{0, 100.0}, {5, -1.0}};
    EXPECT_EQ(qs::authored_spans(b.track).error().display(), kBadTempo);
}

// ---- slur chains ----

struct ChainCase {
    const char* name;
    // Only the notes of this Builder's track are used.
    Builder track;
    // Chain number by note id. A note outside all chains is absent from the map, so a wrongly
    // added entry fails the comparison too.
    std::map<std::string, std::size_t> chains;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class SlurChains : public testing::TestWithParam<ChainCase> {};

TEST_P(SlurChains, NumberChainsOfTwoOrMore) {
    const auto ids = qs::authored_slur_chain_ids(GetParam().track.track.notes);
    // Copied into an ordered map of the expected type, so the result does not depend on how the
    // ids are stored and mismatches print in id order.
    const std::map<std::string, std::size_t> ordered(ids.begin(), ids.end());
    EXPECT_EQ(ordered, GetParam().chains);
}

// Lets each case fill its track inside the list of values.
Builder chain_track(auto&& fill) {
    Builder b;
    fill(b);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlurChains,
    testing::Values(
        ChainCase{"LongChainThenSecond",
                  chain_track([](Builder& b) {
                      // Marks match in any letter case. The notes between them carry no mark and
                      // continue the chain with no lyric, a blank one or "+"; the closing note has
                      // "-". The stop on e ends chain 0, so f opens chain 1.
                      b.note("a", 0, 10, 60, {"Start"}, "la");
                      b.note("b", 10, 20, 62, {}, std::nullopt);
                      b.note("c", 20, 30, 64, {}, " ");
                      b.note("d", 30, 40, 65, {}, "+");
                      b.note("e", 40, 50, 67, {"sTOP"}, "-");
                      b.note("f", 60, 70, 60, {"start"}, "lo");
                      b.note("g", 70, 80, 60, {"stop"});
                  }),
                  {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 1}, {"g", 1}}},
        ChainCase{"OneTickGap",
                  chain_track([](Builder& b) {
                      // The notes must touch exactly. A gap of one tick leaves "a" alone, and a
                      // chain of one note gets no number.
                      b.note("a", 0, 10, 60, {"start"});
                      b.note("b", 11, 20, 60, {"stop"});
                  }),
                  {}},
        ChainCase{"SungContiguousNoteEndsChain",
                  chain_track([](Builder& b) {
                      // The lyric "na" makes c a newly sung note, which ends the chain although no
                      // stop was seen; a and b are still recorded. With no chain open, d has
                      // nothing to join.
                      b.note("a", 0, 10, 60, {"start"});
                      b.note("b", 10, 20, 60);
                      b.note("c", 20, 30, 60, {}, "na");
                      b.note("d", 30, 40, 60);
                  }),
                  {{"a", 0}, {"b", 0}}},
        ChainCase{"SungContiguousNoteWithStartOpensChain",
                  chain_track([](Builder& b) {
                      // The start mark on c ends chain 0 and opens chain 1 on the same note. Chain
                      // 1 has no stop mark either and is recorded when the notes run out.
                      b.note("a", 0, 10, 60, {"start"});
                      b.note("b", 10, 20, 60);
                      b.note("c", 20, 30, 60, {"start"}, "na");
                      b.note("d", 30, 40, 60);
                  }),
                  {{"a", 0}, {"b", 0}, {"c", 1}, {"d", 1}}},
        ChainCase{"BothMarksAlone",
                  chain_track([](Builder& b) {
                      // A note that both starts and stops leaves no open chain for b to join.
                      b.note("a", 0, 10, 60, {"start", "stop"});
                      b.note("b", 10, 20, 60);
                  }),
                  {}},
        ChainCase{"MarksWithExtraCharactersIgnored",
                  chain_track([](Builder& b) {
                      // The trailing space makes "start " an unknown mark, so no chain opens and
                      // b's stop has nothing to close.
                      b.note("a", 0, 10, 60, {"start "});
                      b.note("b", 10, 20, 60, {"stop"});
                  }),
                  {}},
        ChainCase{"OverlapClosesChain",
                  chain_track([](Builder& b) {
                      // c begins at 15, before b ends at 20. An overlap breaks contiguity just as
                      // a gap does.
                      b.note("a", 0, 10, 60, {"start"});
                      b.note("b", 10, 20, 60);
                      b.note("c", 15, 25, 60);
                  }),
                  {{"a", 0}, {"b", 0}}},
        ChainCase{"EqualKeysInTrackOrder",
                  chain_track([](Builder& b) {
                      // By time the order is a, x, y. The chain that y opens holds y alone, so it
                      // is dropped without a number.
                      b.note("x", 10, 20, 60);
                      b.note("a", 0, 10, 60, {"start"});
                      b.note("y", 10, 20, 60, {"start"});
                  }),
                  // x joins a's chain; y (same times, later in the track) does not
                  // follow x, so it closes the chain and opens one of its own.
                  {{"a", 0}, {"x", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlurChains, RecordedIdTakesTheNewNumber) {
    Builder b;
    b.note("a", 0, 10, 60).note("b", 10, 20, 60);
    // The earlier entry for "a" has to be overwritten; an insert that keeps existing keys would
    // leave 7.
    qs::SlurChainIds ids{{"a", 7}};
    // These pointers refer into the track's note list, so no note may be added while the chain is
    // in use.
    std::vector<const lang::AuthoredNote*> chain{&b.track.notes[0], &b.track.notes[1]};
    std::size_t next = 3;
    // Both notes receive the current number 3, the counter moves to 4, and the chain is emptied
    // for reuse.
    qs::record_slur_chain(chain, ids, next);
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(next, 4U);
    EXPECT_EQ(ids.at("a"), 3U);
    EXPECT_EQ(ids.at("b"), 3U);
    // A chain of one is emptied as well but uses up no number, so numbering stays without gaps.
    chain = {&b.track.notes[0]};
    qs::record_slur_chain(chain, ids, next);
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(next, 4U);
}

// ---- slur spans of a phone ----

TEST(SlurSpans, SelectChainMembersByNoteListOrOverlap) {
    Builder b;
    b.note("a", 0, 100, 60, {"start"}).note("b", 100, 200, 62).note("c", 200, 300, 64, {"stop"});
    // d touches c, but c's stop has already closed the chain.
    b.note("d", 300, 400, 65);
    // The selected pointers refer to elements of this vector, so it has to outlive them.
    const auto spans = *qs::authored_spans(b.track);
    const auto ids = qs::authored_slur_chain_ids(b.track.notes);
    const auto names = [](const std::vector<const qs::AuthoredSpan*>& selected) {
        std::vector<std::string> out;
        out.reserve(selected.size());
        for (const auto* s : selected) {
            out.push_back(s->note_id);
        }
        return out;
    };
    lang::PlannedPhone listed;
    // Listed out of order on purpose: the selection comes back in span order. The row passed below
    // covers a single unit inside "a", so finding "c" shows that the list replaces the overlap
    // test.
    listed.source_note_ids = {"c", "a", "d"};
    // Listed chain members whatever the row's times; "d" is in no chain.
    EXPECT_EQ(names(qs::slur_spans_for_phone(spans, ids, 0, listed, 0, 1)), texts({"a", "c"}));
    // With an empty note list the row's times decide. From 100 to 250 ms the row overlaps b and
    // the first half of c.
    lang::PlannedPhone unlisted;
    // A span ending exactly at the row start is not selected.
    EXPECT_EQ(names(qs::slur_spans_for_phone(spans, ids, 0, unlisted, 100 * kMs, 250 * kMs)),
              texts({"b", "c"}));
    // Chain 1 does not exist, and without any chain numbers no span can match, even for a row that
    // covers the whole track.
    EXPECT_TRUE(qs::slur_spans_for_phone(spans, ids, 1, unlisted, 0, 400 * kMs).empty());
    EXPECT_TRUE(qs::slur_spans_for_phone(spans, {}, 0, unlisted, 0, 400 * kMs).empty());
}

TEST(SlurSpans, TrackWithoutNotes) {
    const Builder b;
    EXPECT_TRUE(qs::authored_spans(b.track)->empty());
    EXPECT_TRUE(qs::authored_slur_chain_ids(b.track.notes).empty());
}

}  // namespace
