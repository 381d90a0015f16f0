/*
 * Checks tempo arithmetic: turning ticks into seconds and back, bringing tempo maps into normal
 * form, and editing a score's tempo while its notes keep their clock times. The first half runs
 * tables of named cases, each read by one parameterised test through GetParam, against the free
 * functions, the converter object and the document methods. The later part checks properties over
 * pseudo-random maps drawn from fixed seeds, where no expected value can be written down and two
 * routes are compared instead. Expected values rest on one relation: ticks per second = ppq × bpm
 * / 60, so 480 ppq at 120 bpm gives 960 ticks a second.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::score {
namespace {

using language::TempoPoint;
using Map = std::vector<TempoPoint>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double. It is finite and above zero, so it counts as a valid tempo, yet a
// division by it overflows to infinity.
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
constexpr std::uint32_t kTickMax = std::numeric_limits<std::uint32_t>::max();

// Text for failure messages: k120Then60 gives "[120.000000@0, 60.000000@960]". std::to_string
// prints six decimals, so kDenormal shows as 0.000000 here even though the comparison tells it
// from zero.
std::string map_text(const Map& map) {
    std::string out = "[";
    for (const TempoPoint& p : map) {
        // The string starts as "[", so a size above 1 means a point has already been written and a
        // separator is due.
        out += (out.size() > 1 ? ", " : "") + std::to_string(p.bpm) + "@" + std::to_string(p.tick);
    }
    return out + "]";
}

// Maps compared bit for bit, so a stray NaN or -0.0 shows.
void expect_same_map(const Map& actual, const Map& expected) {
    // Has to stop the helper, since the loop below indexes expected by the size of actual. ASSERT
    // leaves just this function; the calling test goes on with its next statement.
    ASSERT_EQ(actual.size(), expected.size()) << map_text(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].tick, expected[i].tick) << map_text(actual);
        // Comparing the doubles themselves would fail for two identical NaNs and would accept -0.0
        // for 0.0; comparing their bits does neither.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(actual[i].bpm),
                  std::bit_cast<std::uint64_t>(expected[i].bpm))
            << map_text(actual);
    }
}

// ---- conversions ------------------------------------------------------------

enum class Way { ToSeconds, ToTick };

struct ConversionCase {
    // Also becomes the suffix of the test's name, so it must be unique within the suite and hold
    // nothing but letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::uint32_t ppq;
    Map map;
    Way way;
    // Ticks when way is ToSeconds, seconds when it is ToTick; expected is in the other unit. Both
    // are doubles because fractional ticks are legal input.
    double input;
    double expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failure would list the case as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class TempoConversion : public ::testing::TestWithParam<ConversionCase> {};

// Runs each case by two routes. The free function is held to the table within the four units in
// the last place that EXPECT_DOUBLE_EQ allows; the converter is then held to the free function bit
// for bit, so the two may not round differently.
TEST_P(TempoConversion, Converts) {
    const ConversionCase& c = GetParam();
    const double got = c.way == Way::ToSeconds ? tempo_map::tick_to_seconds(c.ppq, c.map, c.input)
                                               : tempo_map::seconds_to_tick(c.ppq, c.map, c.input);
    EXPECT_DOUBLE_EQ(got, c.expected);
    // EXPECT_DOUBLE_EQ takes -0.0 as equal to 0.0, so the sign needs its own check. It matters for
    // the many cases that expect 0, such as tick -1.
    EXPECT_FALSE(std::signbit(got));
    const tempo_map::TempoConverter tempo(c.ppq, c.map);
    const double converted =
        c.way == Way::ToSeconds ? tempo.tick_to_seconds(c.input) : tempo.seconds_to_tick(c.input);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(converted), std::bit_cast<std::uint64_t>(got));
}

const Map k120{{.tick = 0, .bpm = 120.0}};
// The first 960 ticks last 1 s; after them a second holds 480 ticks. Tick 1440 is thus 1 + 480/480
// = 2 s, and 1.5 s is tick 960 + 0.5 × 480 = 1200.
const Map k120Then60{{.tick = 0, .bpm = 120.0}, {.tick = 960, .bpm = 60.0}};

// Some numbers worked out: a map whose first point is 60 bpm at tick 480 runs 480 ticks at 120
// (0.5 s) and 480 at 60 (1 s), so tick 960 is 1.5 s. Ten million seconds give 9.6e9 ticks, beyond
// 32 bits, because the conversion itself does not clamp. With kDenormal the seconds overflow to
// infinity and come back as 0. Zero, negative, NaN and infinite input gives 0 in both directions,
// and so does a ppq of 0.
INSTANTIATE_TEST_SUITE_P(
    score_tempo, TempoConversion,
    ::testing::Values(
        ConversionCase{"tick_480_is_half_a_second", 480, k120, Way::ToSeconds, 480.0, 0.5},
        ConversionCase{"half_a_second_is_tick_480", 480, k120, Way::ToTick, 0.5, 480.0},
        ConversionCase{"tick_on_a_point", 480, k120Then60, Way::ToSeconds, 960.0, 1.0},
        ConversionCase{"tick_after_a_point", 480, k120Then60, Way::ToSeconds, 1440.0, 2.0},
        ConversionCase{"seconds_after_a_point", 480, k120Then60, Way::ToTick, 1.5, 1200.0},
        ConversionCase{"seconds_on_a_point", 480, k120Then60, Way::ToTick, 1.0, 960.0},
        ConversionCase{"fractional_tick", 480, k120, Way::ToSeconds, 0.5, 0.5 / 960.0},
        ConversionCase{"unsorted_map_as_its_sorted_form",
                       480,
                       {{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 120.0}},
                       Way::ToSeconds,
                       1440.0,
                       2.0},
        ConversionCase{"last_point_at_a_tick_wins",
                       480,
                       {{.tick = 0, .bpm = 100.0}, {.tick = 0, .bpm = 140.0}},
                       Way::ToSeconds,
                       480.0,
                       60.0 / 140.0},
        ConversionCase{
            "invalid_points_act_as_120",
            480,
            {{.tick = 0, .bpm = 0.0}, {.tick = 0, .bpm = -1.0}, {.tick = 0, .bpm = kNaN}},
            Way::ToSeconds,
            480.0,
            0.5},
        ConversionCase{"map_starting_late_runs_120_before",
                       480,
                       {{.tick = 480, .bpm = 60.0}},
                       Way::ToSeconds,
                       960.0,
                       1.5},
        ConversionCase{"empty_map_acts_as_120", 480, {}, Way::ToTick, 1.0, 960.0},
        ConversionCase{"seconds_are_not_clamped_to_the_tick_range", 480, k120, Way::ToTick, 1e7,
                       9.6e9},
        ConversionCase{"a_denormal_bpm_is_kept_and_an_infinite_result_gives_0",
                       480,
                       {{.tick = 0, .bpm = kDenormal}},
                       Way::ToSeconds,
                       480.0,
                       0.0},
        ConversionCase{"ppq_0_seconds", 0, k120, Way::ToSeconds, 480.0, 0.0},
        ConversionCase{"ppq_0_tick", 0, k120, Way::ToTick, 0.5, 0.0},
        ConversionCase{"tick_0", 480, k120, Way::ToSeconds, 0.0, 0.0},
        ConversionCase{"tick_negative", 480, k120, Way::ToSeconds, -1.0, 0.0},
        ConversionCase{"tick_nan", 480, k120, Way::ToSeconds, kNaN, 0.0},
        ConversionCase{"tick_inf", 480, k120, Way::ToSeconds, kInf, 0.0},
        ConversionCase{"seconds_0", 480, k120, Way::ToTick, 0.0, 0.0},
        ConversionCase{"seconds_negative", 480, k120, Way::ToTick, -1.0, 0.0},
        ConversionCase{"seconds_nan", 480, k120, Way::ToTick, kNaN, 0.0},
        ConversionCase{"seconds_inf", 480, k120, Way::ToTick, kInf, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- map operations -----------------------------------------------------------

struct MapCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they build their input
    // inside or read constants at namespace scope such as k120.
    Map (*run)();
    Map expected;
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

class TempoMapEdit : public ::testing::TestWithParam<MapCase> {};

// The result must be in normal form whichever operation made it: a point at tick 0, ticks strictly
// rising, one point to a tick, and each bpm positive and finite.
TEST_P(TempoMapEdit, GivesTheNormalMap) {
    expect_same_map(GetParam().run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    score_tempo, TempoMapEdit,
    ::testing::Values(
        MapCase{"normalize_equal_ticks_last_wins",
                [] {
                    // The two points at 960 are not neighbours in the input. Sorting must keep
                    // their given order, or 100 could come out last and win over 90.
                    return tempo_map::normalize_tempo_map(Map{{.tick = 960, .bpm = 100.0},
                                                              {.tick = 0, .bpm = 120.0},
                                                              {.tick = 960, .bpm = 90.0}});
                },
                {{.tick = 0, .bpm = 120.0}, {.tick = 960, .bpm = 90.0}}},
        MapCase{"normalize_late_start",
                [] { return tempo_map::normalize_tempo_map(Map{{.tick = 480, .bpm = 100.0}}); },
                {{.tick = 0, .bpm = 120.0}, {.tick = 480, .bpm = 100.0}}},
        MapCase{"normalize_drops_invalid_bpm",
                [] {
                    // Invalid points have to go before the last point at a tick is chosen. Tick 0
                    // holds inf, 90 and -inf in that order; choosing first would pick -inf and
                    // lose the 90. The point at 480 vanishes altogether, so 90 runs on to 960.
                    return tempo_map::normalize_tempo_map(Map{{.tick = 0, .bpm = kInf},
                                                              {.tick = 0, .bpm = 90.0},
                                                              {.tick = 480, .bpm = 0.0},
                                                              {.tick = 0, .bpm = -kInf},
                                                              {.tick = 960, .bpm = kDenormal}});
                },
                {{.tick = 0, .bpm = 90.0}, {.tick = 960, .bpm = kDenormal}}},
        MapCase{"normalize_only_invalid",
                [] {
                    // Nothing survives, not even a point at tick 7 with a default tempo; the map
                    // falls back to the single 120 at tick 0, the same as for an empty input.
                    return tempo_map::normalize_tempo_map(Map{{.tick = 0, .bpm = 0.0},
                                                              {.tick = 7, .bpm = -1.0},
                                                              {.tick = 0, .bpm = kNaN}});
                },
                {{.tick = 0, .bpm = 120.0}}},
        MapCase{"normalize_empty",
                [] { return tempo_map::normalize_tempo_map(Map{}); },
                {{.tick = 0, .bpm = 120.0}}},
        MapCase{"upsert_new_tick", [] { return tempo_map::upsert_tempo_point(k120, 960, 60.0); },
                k120Then60},
        MapCase{"upsert_replaces_and_adds_nothing",
                [] { return tempo_map::upsert_tempo_point(k120Then60, 960, 90.0); },
                {{.tick = 0, .bpm = 120.0}, {.tick = 960, .bpm = 90.0}}},
        MapCase{
            "upsert_nan_stores_120",
            [] { return tempo_map::upsert_tempo_point(Map{{.tick = 0, .bpm = 60.0}}, 480, kNaN); },
            {{.tick = 0, .bpm = 60.0}, {.tick = 480, .bpm = 120.0}}},
        MapCase{"upsert_zero_at_0_stores_120",
                [] { return tempo_map::upsert_tempo_point(Map{{.tick = 0, .bpm = 60.0}}, 0, 0.0); },
                k120},
        // The first point at the tick takes the bpm; normalising then keeps
        // the later one.
        MapCase{"upsert_into_a_repeated_tick",
                [] {
                    // After the update the list reads 60@480, 110@480, so 110 is what stays. The
                    // map then starts late and gets 120 at tick 0 in front.
                    return tempo_map::upsert_tempo_point(
                        Map{{.tick = 480, .bpm = 100.0}, {.tick = 480, .bpm = 110.0}}, 480, 60.0);
                },
                {{.tick = 0, .bpm = 120.0}, {.tick = 480, .bpm = 110.0}}},
        MapCase{"remove_tick_0_only_normalises",
                [] {
                    // The point at tick 0 cannot be removed: its 90 stays, and the sole change is
                    // the sorted order.
                    return tempo_map::remove_tempo_point(
                        Map{{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 90.0}}, 0);
                },
                {{.tick = 0, .bpm = 90.0}, {.tick = 960, .bpm = 60.0}}},
        MapCase{"remove_drops_every_point_at_the_tick",
                [] {
                    // Both 960 points go, although another point lies between them. Dropping just
                    // the first match would leave 70 in force from there on.
                    return tempo_map::remove_tempo_point(Map{{.tick = 960, .bpm = 60.0},
                                                             {.tick = 0, .bpm = 90.0},
                                                             {.tick = 960, .bpm = 70.0}},
                                                         960);
                },
                {{.tick = 0, .bpm = 90.0}}},
        MapCase{"remove_missing_tick_normalises",
                [] { return tempo_map::remove_tempo_point(Map{{.tick = 480, .bpm = 60.0}}, 7); },
                {{.tick = 0, .bpm = 120.0}, {.tick = 480, .bpm = 60.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_tempo_map, SanitisesBpm) {
    // A valid tempo is finite and greater than zero, which rules out both zeros. What fails is
    // replaced by 120, not clamped to a nearest legal value.
    for (double bad : {0.0, -0.0, -1.0, kNaN, kInf, -kInf}) {
        EXPECT_FALSE(tempo_map::bpm_is_valid(bad)) << bad;
        EXPECT_EQ(tempo_map::sanitize_bpm(bad), 120.0) << bad;
    }
    // There is no lower limit above zero: even the smallest positive double passes unchanged.
    EXPECT_EQ(tempo_map::sanitize_bpm(kDenormal), kDenormal);
    EXPECT_EQ(tempo_map::sanitize_bpm(95.5), 95.5);
}

// ---- document time, length and grid -------------------------------------------

ScoreDocument doc_with(std::uint32_t ppq, Map map) {
    // Sets ppq and map and nothing else. The map is stored as given, without sorting, and
    // tempo_bpm keeps its default, so a test that depends on that field must set it.
    ScoreDocument doc;
    doc.ppq = ppq;
    doc.tempo_map = std::move(map);
    return doc;
}

// Builds a note at a fixed pitch; nudge and offsets are signed tick counts, not absolute
// positions. Fields not set here keep their defaults, which lets whole notes be compared with ==.
Note note_at(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::int32_t nudge = 0,
             std::vector<std::int32_t> offsets = {}) {
    Note n;
    n.id = NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    n.timing_nudge_ticks = nudge;
    n.timing_boundary_offsets = std::move(offsets);
    return n;
}

struct DocValueCase {
    const char* name;
    // Tick answers are cast to double to fit the one signature. A 32-bit integer is exactly
    // representable in a double, so nothing is lost.
    double (*run)();
    double expected;
};

void PrintTo(const DocValueCase& c, std::ostream* os) {
    *os << c.name;
}

class TempoDocument : public ::testing::TestWithParam<DocValueCase> {};

// Compares exactly, with no tolerance, so the table holds values that the calculation is expected
// to hit on the nose.
TEST_P(TempoDocument, Answers) {
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// Without notes the length is 16 quarters, 16 × 480 = 7680. Snapping adds half a step and rounds
// down to the grid: sixteenths at 480 ppq are 120 ticks, so 59 + 60 = 119 falls to 0 while 60 + 60
// = 120 reaches 120. At 7 ppq the step is 7 and its half 3, so 8 + 3 = 11 falls to 7. One hts is a
// ten-millionth of a second, so 5,000,000 are 0.5 s, or 480 ticks.
INSTANTIATE_TEST_SUITE_P(
    score_tempo, TempoDocument,
    ::testing::Values(
        DocValueCase{"bpm_before_a_point",
                     [] { return doc_with(480, k120Then60).bpm_at_tick(959); }, 120.0},
        DocValueCase{"bpm_on_a_point", [] { return doc_with(480, k120Then60).bpm_at_tick(960); },
                     60.0},
        DocValueCase{"bpm_after_the_last_point",
                     [] { return doc_with(480, k120Then60).bpm_at_tick(5000); }, 60.0},
        DocValueCase{"bpm_of_an_empty_map", [] { return doc_with(480, {}).bpm_at_tick(5000); },
                     120.0},
        // A stored map out of order answers the tempo the conversions use.
        DocValueCase{"bpm_of_an_unsorted_map",
                     [] {
                         // The stored order ends with 120@0. Taking the last entry at or before
                         // tick 1000 without sorting would answer 120 instead of 90.
                         return doc_with(480,
                                         {{.tick = 960, .bpm = 90.0}, {.tick = 0, .bpm = 120.0}})
                             .bpm_at_tick(1000);
                     },
                     90.0},
        DocValueCase{"bpm_of_an_invalid_point",
                     [] { return doc_with(480, {{.tick = 0, .bpm = kNaN}}).bpm_at_tick(0); },
                     120.0},
        DocValueCase{"hts_is_seconds_over_ten_million",
                     [] { return doc_with(480, k120Then60).hts_to_tick(5'000'000); }, 480.0},
        DocValueCase{"document_ticks_to_seconds",
                     [] { return doc_with(480, k120Then60).tick_to_seconds(1440.0); }, 2.0},
        DocValueCase{"document_seconds_to_ticks",
                     [] { return doc_with(480, k120Then60).seconds_to_tick(1.5); }, 1200.0},
        DocValueCase{"max_tick_without_notes",
                     [] { return double(doc_with(480, k120).max_tick()); }, 7680.0},
        DocValueCase{"max_tick_of_a_long_note",
                     [] {
                         ScoreDocument doc;
                         // The longest note comes first, so the length must be the maximum over
                         // the notes' ends, not the end of the last one in the list.
                         doc.notes = {note_at(1, 0, 10'000), note_at(2, 0, 500)};
                         return double(doc.max_tick());
                     },
                     10'000.0},
        // 16 × 268,435,456 is 2^32: in 32-bit arithmetic the four bars would
        // wrap to 0.
        DocValueCase{"max_tick_of_a_huge_ppq",
                     [] { return double(doc_with(268'435'456, k120).max_tick()); },
                     double(kTickMax)},
        DocValueCase{"snap_just_below_half_a_step",
                     [] { return double(doc_with(480, k120).snap_tick(59, Quantize::Sixteenth)); },
                     0.0},
        DocValueCase{"snap_at_half_a_step",
                     [] { return double(doc_with(480, k120).snap_tick(60, Quantize::Sixteenth)); },
                     120.0},
        DocValueCase{"snap_odd_step_adds_the_smaller_half",
                     [] { return double(doc_with(7, k120).snap_tick(8, Quantize::Quarter)); }, 7.0},
        DocValueCase{"snap_with_ppq_0_leaves_the_tick",
                     [] { return double(doc_with(0, k120).snap_tick(12'345, Quantize::Eighth)); },
                     12'345.0},
        // In 32-bit arithmetic tick + half a step wraps and snaps to 0.
        DocValueCase{"snap_near_the_top_rounds_down",
                     [] {
                         // With room for the sum, 4,294,967,290 + 60 rounds down to 35,791,394
                         // steps of 120, which is 4,294,967,280. In the next case the step is 6
                         // and the nearest line would be 4,294,967,298, above the largest tick, so
                         // the answer is one step lower.
                         return double(
                             doc_with(480, k120).snap_tick(4'294'967'290, Quantize::Sixteenth));
                     },
                     4'294'967'280.0},
        DocValueCase{
            "snap_past_the_top_takes_the_last_grid_line",
            [] { return double(doc_with(24, k120).snap_tick(kTickMax, Quantize::Sixteenth)); },
            4'294'967'292.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_tempo_quantize, StepsAndTexts) {
    // The arrays below run parallel to this one, and the shift by i in the loop relies on the
    // order from coarse to fine, each grid half the one before.
    const Quantize grids[] = {Quantize::Quarter, Quantize::Eighth, Quantize::Sixteenth,
                              Quantize::ThirtySecond};
    // Integer division of 7 by 1, 2, 4 and 8 gives 7, 3, 1 and 0; the last is raised to 1, since a
    // step is at least one tick.
    const std::uint32_t steps_ppq_7[] = {7, 3, 1, 1};
    const char* menus[] = {"1/4", "1/8", "1/16", "1/32"};
    const char* names[] = {"Quarter", "Eighth", "Sixteenth", "ThirtySecond"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grids[i].ticks(7), steps_ppq_7[i]);
        // A step of 1 at ppq 0 keeps the snapping free of a division by zero, and it is why
        // snapping there returns the tick unchanged.
        EXPECT_EQ(grids[i].ticks(0), 1u);
        EXPECT_EQ(grids[i].ticks(480), 480u >> i);
        EXPECT_EQ(grids[i].menu_text(), menus[i]);
        EXPECT_EQ(grids[i].identifier(), names[i]);
        EXPECT_EQ(Quantize::from_identifier(names[i]), grids[i]);
    }
    EXPECT_EQ(Quantize{}, Quantize::Quarter);
    // Identifiers must match exactly: case counts, blanks are not trimmed, and the menu text is
    // not accepted in their place.
    for (const char* bad : {"quarter", "1/4", "", " Eighth", "Sixteenth "}) {
        EXPECT_EQ(Quantize::from_identifier(bad), std::nullopt) << bad;
    }
}

TEST(score_tempo_document, NormalizeAndReplace) {
    // An empty map takes its tempo from tempo_bpm, so a document that carries nothing but a single
    // tempo keeps its 90 instead of falling to 120.
    ScoreDocument empty = doc_with(480, {});
    empty.tempo_bpm = 90.0;
    empty.normalize_tempo();
    expect_same_map(empty.tempo_map, {{.tick = 0, .bpm = 90.0}});

    // An invalid tempo_bpm becomes 120 in the new map and in the field itself, so the two agree
    // afterwards.
    ScoreDocument invalid = doc_with(480, {});
    invalid.tempo_bpm = kNaN;
    invalid.normalize_tempo();
    expect_same_map(invalid.tempo_map, k120);
    EXPECT_EQ(invalid.tempo_bpm, 120.0);

    // Once the map has a point, tempo_bpm is no longer a source. The gap before tick 480 is filled
    // with 120, not with the 100 held in the field, and the field is then overwritten from tick 0.
    ScoreDocument late = doc_with(480, {{.tick = 480, .bpm = 100.0}});
    late.tempo_bpm = 100.0;
    late.normalize_tempo();
    expect_same_map(late.tempo_map, {{.tick = 0, .bpm = 120.0}, {.tick = 480, .bpm = 100.0}});
    EXPECT_EQ(late.tempo_bpm, 120.0);

    // Replacing the map keeps the notes' ticks and lets their clock times move: tick 960 goes from
    // 1 s at 120 bpm to 1.6 s at 75. The wall-preserving edits further down make the opposite
    // trade.
    ScoreDocument replaced = doc_with(480, k120);
    replaced.notes = {note_at(1, 960, 1440)};
    replaced.replace_tempo_map({{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 75.0}});
    expect_same_map(replaced.tempo_map, {{.tick = 0, .bpm = 75.0}, {.tick = 960, .bpm = 60.0}});
    EXPECT_EQ(replaced.tempo_bpm, 75.0);
    EXPECT_EQ(replaced.notes, std::vector<Note>{note_at(1, 960, 1440)});
}

// ---- edits that keep wall-clock time -----------------------------------------------

struct WallCase {
    const char* name;
    // May be 0, which the conversions inside an edit count as 1. Setting a point leaves the stored
    // 0 alone, whereas replacing the timebase with 0 stores 1; expected_ppq pins down both.
    std::uint32_t ppq;
    Map map;
    std::vector<Note> notes;
    // Changes the document in place through exactly one call. Like the other tables it holds a
    // plain function pointer, so the lambdas cannot capture.
    void (*edit)(ScoreDocument&);
    std::vector<Note> expected_notes;
    std::uint32_t expected_ppq;
    Map expected_map;
};

void PrintTo(const WallCase& c, std::ostream* os) {
    *os << c.name;
}

class TempoWallEdit : public ::testing::TestWithParam<WallCase> {};

// Despite the name, it is the notes' clock times that stay; their ticks are expected to change
// whenever the tempo or the ppq does. Notes, ppq and map are checked together because an edit has
// to change them in step.
TEST_P(TempoWallEdit, KeepsNotesInPlace) {
    const WallCase& c = GetParam();
    // The map goes in as written, unsorted ones included, so a case can tell an edit that
    // normalises from one that returns without touching anything.
    ScoreDocument doc = doc_with(c.ppq, c.map);
    doc.tempo_bpm = 100.0;  // stale on purpose: every edit but a no-op sets it
    doc.notes = c.notes;
    c.edit(doc);
    EXPECT_EQ(doc.notes, c.expected_notes);
    EXPECT_EQ(doc.ppq, c.expected_ppq);
    expect_same_map(doc.tempo_map, c.expected_map);
}

const Map k60{{.tick = 0, .bpm = 60.0}};

// Each tick goes to seconds by the old map and back by the new one. Setting 60 at tick 0 sends 960
// to 1 s to 480; inserting 60 at 960 sends 1440 to 1.5 s to 1200. At 24 bpm a second holds 192
// ticks, so 11 and 12 become 2.2 and 2.4, both round to 2, and the end is pushed to 3. In the
// saturating case no tick is left above the start, so that one-tick minimum gives way. Removing at
// tick 0 skips even the sorting.
INSTANTIATE_TEST_SUITE_P(
    score_tempo, TempoWallEdit,
    ::testing::Values(
        WallCase{"set_60_at_0",
                 480,
                 k120,
                 {note_at(1, 960, 1440)},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, 60.0); },
                 {note_at(1, 480, 720)},
                 480,
                 k60},
        WallCase{"insert_60_at_960",
                 480,
                 k120,
                 {note_at(1, 0, 480), note_at(2, 480, 960), note_at(3, 1440, 1920)},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(960, 60.0); },
                 {note_at(1, 0, 480), note_at(2, 480, 960), note_at(3, 1200, 1440)},
                 480,
                 k120Then60},
        WallCase{"short_note_keeps_one_tick",
                 480,
                 k120,
                 {note_at(1, 11, 12)},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, 24.0); },
                 {note_at(1, 2, 3)},
                 480,
                 {{.tick = 0, .bpm = 24.0}}},
        // Ticks before 0 convert to 0 s, so an edit reaching before the song
        // comes back reaching exactly tick 0.
        WallCase{"edits_before_tick_0_come_back_shortened",
                 480,
                 k120,
                 {note_at(1, 100, 200, -200), note_at(2, 0, 50, -10, {0, -10})},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, 120.0); },
                 {note_at(1, 100, 200, -100), note_at(2, 0, 50, 0, {0, 0})},
                 480,
                 k120},
        WallCase{"offset_keeps_its_seconds",
                 480,
                 k120,
                 {note_at(1, 480, 960, 0, {0, 240, 0})},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, 60.0); },
                 {note_at(1, 240, 480, 0, {0, 120, 0})},
                 480,
                 k60},
        WallCase{"set_invalid_bpm_as_120",
                 480,
                 k60,
                 {note_at(1, 480, 960)},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, kNaN); },
                 {note_at(1, 960, 1920)},
                 480,
                 k120},
        WallCase{"set_with_ppq_0_counts_it_as_1",
                 0,
                 k120,
                 {note_at(1, 4, 8)},
                 [](ScoreDocument& d) { d.set_tempo_point_preserving_wall(0, 60.0); },
                 {note_at(1, 2, 4)},
                 0,
                 k60},
        WallCase{"remove_at_0_does_nothing_at_all",
                 480,
                 {{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 90.0}},
                 {note_at(1, 1440, 1920)},
                 [](ScoreDocument& d) { d.remove_tempo_point_preserving_wall(0); },
                 {note_at(1, 1440, 1920)},
                 480,
                 {{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 90.0}}},
        WallCase{"remove_where_no_point_lies_only_normalises",
                 480,
                 {{.tick = 960, .bpm = 60.0}, {.tick = 0, .bpm = 120.0}},
                 {note_at(1, 1440, 1920)},
                 [](ScoreDocument& d) { d.remove_tempo_point_preserving_wall(480); },
                 {note_at(1, 1440, 1920)},
                 480,
                 k120Then60},
        WallCase{"remove_a_point",
                 480,
                 k120Then60,
                 {note_at(1, 0, 480), note_at(2, 1200, 1440)},
                 [](ScoreDocument& d) { d.remove_tempo_point_preserving_wall(960); },
                 {note_at(1, 0, 480), note_at(2, 1440, 1920)},
                 480,
                 k120},
        WallCase{"timebase_doubled",
                 480,
                 k120,
                 {note_at(1, 100, 1200, 50, {0, 30, -20})},
                 [](ScoreDocument& d) { d.replace_timebase_preserving_wall(960, k120); },
                 {note_at(1, 200, 2400, 100, {0, 60, -40})},
                 960,
                 k120},
        WallCase{"timebase_given_ppq_0_stored_as_1",
                 480,
                 k120,
                 {note_at(1, 480, 960)},
                 [](ScoreDocument& d) { d.replace_timebase_preserving_wall(0, {}); },
                 {note_at(1, 1, 2)},
                 1,
                 k120},
        WallCase{"timebase_new_map_normalised",
                 480,
                 k120,
                 {note_at(1, 480, 960)},
                 [](ScoreDocument& d) {
                     // The later point at tick 0 wins, so the note's 0.5 s start becomes tick 240
                     // at 60 bpm. Converting with the unnormalised first point, 240 bpm, would
                     // have given 960.
                     d.replace_timebase_preserving_wall(
                         480, {{.tick = 0, .bpm = 240.0}, {.tick = 0, .bpm = 60.0}});
                 },
                 {note_at(1, 240, 480)},
                 480,
                 k60},
        // Past the range, both ends stay on the largest tick.
        WallCase{"ticks_beyond_the_range_saturate",
                 480,
                 k120,
                 {note_at(1, 4'294'967'000, kTickMax, 2'000'000'000)},
                 [](ScoreDocument& d) { d.replace_timebase_preserving_wall(960, k120); },
                 {note_at(1, kTickMax, kTickMax, std::numeric_limits<std::int32_t>::max())},
                 960,
                 k120}),
    [](const auto& info) { return std::string(info.param.name); });

// tempo_bpm mirrors the tempo at tick 0 after an edit: a point set at 960 leaves it at 90, and an
// invalid tempo at tick 0 brings it to 120.
TEST(score_tempo_document, WallEditsSetTheTempoAtTickZero) {
    ScoreDocument doc = doc_with(480, k120);
    doc.set_tempo_point_preserving_wall(0, 90.0);
    EXPECT_EQ(doc.tempo_bpm, 90.0);
    doc.set_tempo_point_preserving_wall(960, 60.0);
    EXPECT_EQ(doc.tempo_bpm, 90.0);
    doc.replace_timebase_preserving_wall(960, {{.tick = 0, .bpm = kNaN}});
    EXPECT_EQ(doc.tempo_bpm, 120.0);
}

TEST(score_tempo_document, RemapNeitherSortsNorTouchesOtherFields) {
    // The later note stands first on purpose, so a remap that sorted by start would fail the
    // comparison.
    std::vector<Note> notes = {note_at(5, 960, 1000), note_at(1, 0, 480)};
    notes[0].lyric = "la";
    // Zero offsets must come back as zeros and in the same number, not be dropped as empty.
    notes[1].timing_boundary_offsets = {0, 0};
    std::vector<Note> expected = notes;
    // The old tempo gives 960 ticks a second and the new one 480, so positions halve: 960 to 480,
    // 1000 to 500 and 480 to 240. The second note's start stays at 0.
    expected[0].start_tick = 480;
    expected[0].end_tick = 500;
    expected[1].end_tick = 240;
    // The arguments are the old ppq and map, then the new pair. Swapping the pairs would double
    // the ticks instead of halving them.
    ScoreDocument::remap_ticks_preserving_wall(notes, 480, k120, 480, k60);
    EXPECT_EQ(notes, expected);
}

// ---- properties over random normal maps --------------------------------------------

Map random_map(std::mt19937_64& rng) {
    // Tempos run from 20.00 to 299.99 in steps of 0.01. Taking the raw engine output modulo a
    // number, without a library distribution, gives the same maps with each standard library.
    Map map{{.tick = 0, .bpm = 20.0 + static_cast<double>(rng() % 28'000) / 100.0}};
    const std::size_t extra = rng() % 8;
    for (std::size_t i = 0; i < extra; ++i) {
        // At least one tick after the previous point, so the map is already in normal form:
        // sorted, free of repeats and starting at 0. With up to seven extra points the last tick
        // is 140,000 at most.
        map.push_back({.tick = map.back().tick + 1 + static_cast<std::uint32_t>(rng() % 20'000),
                       .bpm = 20.0 + static_cast<double>(rng() % 28'000) / 100.0});
    }
    return map;
}

// A converter, a map given in normal form and a map given in any order
// convert to the same bits, on points, between them and past the last one.
TEST(score_tempo_property, ConverterMatchesTheFreeConversions) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::uint32_t> tick(0, 20'000);
    std::uniform_real_distribution<double> bpm(20.0, 300.0);
    for (int round = 0; round < 200; ++round) {
        Map given;
        const int points = 1 + round % 12;
        for (int i = 0; i < points; ++i) {
            // Every fifth map holds runs of equal ticks, where the last point wins.
            const std::uint32_t at = round % 5 == 0 ? tick(rng) % 4 * 1000 : tick(rng);
            // In every seventh round the second point, if there is one, is a NaN, so dropping
            // invalid points is exercised along with sorting. In rounds divisible by five the
            // ticks are 0, 1000, 2000 or 3000, which makes repeats likely.
            given.push_back({.tick = at, .bpm = round % 7 == 0 && i == 1 ? kNaN : bpm(rng)});
        }
        // Runs from 1 to 960 and cannot be 0, where the conversions would all answer 0 and the
        // comparisons would prove nothing.
        const std::uint32_t ppq = 1 + round * 7 % 960;
        const Map normal = tempo_map::normalize_tempo_map(given);
        // Receives the map as given, not the normal one, so the converter has to do its own
        // normalising.
        const tempo_map::TempoConverter tempo(ppq, given);
        std::vector<double> ticks;
        for (const TempoPoint& p : normal) {
            // Tries the point itself, half a tick after it and a quarter before it, to catch a
            // wrong choice of segment at the boundary. For tick 0 the last value is negative and
            // converts to 0 s.
            ticks.insert(ticks.end(), {static_cast<double>(p.tick), p.tick + 0.5, p.tick - 0.25});
        }
        // Points lie at 20,000 or below, so this tick is past the last one in each map.
        ticks.push_back(40'000.0);
        for (const double t : ticks) {
            SCOPED_TRACE(map_text(given) + " tick " + std::to_string(t));
            const double seconds = tempo_map::tick_to_seconds(ppq, given, t);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(tempo.tick_to_seconds(t)),
                      std::bit_cast<std::uint64_t>(seconds));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(tempo_map::tick_to_seconds(ppq, normal, t)),
                      std::bit_cast<std::uint64_t>(seconds));
            // The way back is compared between the routes, not with t: a negative t returns as 0,
            // and rounding may move the rest slightly. The round trip has its own test below.
            const double back = tempo_map::seconds_to_tick(ppq, given, seconds);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(tempo.seconds_to_tick(seconds)),
                      std::bit_cast<std::uint64_t>(back));
            EXPECT_EQ(
                std::bit_cast<std::uint64_t>(tempo_map::seconds_to_tick(ppq, normal, seconds)),
                std::bit_cast<std::uint64_t>(back));
        }
    }
}

TEST(score_tempo_property, SecondsAndTicksRoundTrip) {
    std::mt19937_64 rng(0x5eed);
    const std::uint32_t ppqs[] = {1, 24, 96, 480, 960, 15'360};
    for (int round = 0; round < 500; ++round) {
        const Map map = random_map(rng);
        const std::uint32_t ppq = ppqs[rng() % std::size(ppqs)];
        for (int k = 0; k < 20; ++k) {
            // Starts at 1 because the tolerance below scales with the tick and would be zero at
            // tick 0. The last part adds thousandths of a tick, and values reach about 4,000,000,
            // far past the final point of the map.
            const double tick = 1.0 + static_cast<double>(rng() % 4'000'000) +
                                static_cast<double>(rng() % 1000) / 1000.0;
            const double back =
                tempo_map::seconds_to_tick(ppq, map, tempo_map::tick_to_seconds(ppq, map, tick));
            // A relative bound: near tick 4,000,000 it allows an error of 0.004 ticks, well under
            // the half tick at which rounding to a whole tick would go wrong.
            ASSERT_NEAR(back, tick, tick * 1e-9) << map_text(map) << " ppq " << ppq;
        }
    }
}

// Setting a point to the tempo it already has leaves the map as it was, so each note must survive
// the trip through seconds exactly; any error in the doubles has to vanish when rounding to whole
// ticks.
TEST(score_tempo_property, UnchangedSetKeepsEveryNote) {
    std::mt19937_64 rng(0xc0ffee);
    for (int round = 0; round < 200; ++round) {
        ScoreDocument doc = doc_with(480, random_map(rng));
        for (std::uint64_t id = 1; id <= 30; ++id) {
            const std::uint32_t start = static_cast<std::uint32_t>(rng() % 200'000);
            const std::uint32_t end = start + 1 + static_cast<std::uint32_t>(rng() % 2'000);
            const auto edit = [&] {
                const std::int64_t reach = static_cast<std::int64_t>(rng() % 4'000) - 2'000;
                // Limits the reach so that start plus edit is not below tick 0: a note at 300 gets
                // -300 at the lowest. An edit reaching further would come back shortened, and the
                // notes would rightly differ.
                return static_cast<std::int32_t>(
                    std::max<std::int64_t>(reach, -std::int64_t{start}));
            };
            doc.notes.push_back(note_at(id, start, end, edit(), {0, edit(), edit()}));
        }
        const std::vector<Note> before = doc.notes;
        // Picks a point that exists, so the call replaces a tempo and does not insert one. Maps
        // from random_map have a single point to a tick, which rules out the case where a later
        // duplicate wins.
        const TempoPoint& point = doc.tempo_map[rng() % doc.tempo_map.size()];
        doc.set_tempo_point_preserving_wall(point.tick, point.bpm);
        ASSERT_EQ(doc.notes, before) << map_text(doc.tempo_map);
    }
}

}  // namespace
}  // namespace velmora::score
