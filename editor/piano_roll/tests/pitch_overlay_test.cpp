/*
 * Checks the two pitch curves laid over the notes: the expression curve sampled from a note's
 * points and vibrato, and the trace of a list of frequencies. For the trace, f0_frame_range picks
 * the frames in view, bridge_candidates the phones near them, and trace_f0 turns these into
 * points, run ends and bridges. The candidates are pointers into the event list, which has to stay
 * in place while they are used. Owner ids, dashes and status texts are checked separately.
 */
#include "velmora/piano_roll/pitch_overlay.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::Rect;
using language::PhoneOwnerKind;
using language::PhoneRole;
using sinsy::PhoneEvent;

const Rect kGrid{ImVec2(56.0f, 44.0f), ImVec2(1000.0f, 528.0f)};

// Members are initialised in the order they are declared, and tempo reads doc, so doc has to stay
// above it.
struct Fixture {
    score::ScoreDocument doc;  // ppq 480 at 120 bpm: 960 ticks a second
    score::tempo_map::TempoConverter tempo{doc.ppq, doc.tempo_map};
    // The vertical scroll of 432 hides 24 rows of 18, which puts key 72 at the grid's top.
    Mapping map{kGrid.min.x, kGrid.min.y, 0.0f, 432.0f, 0.35f};
};

// The times count 100 ns, so 10'000'000 is one second and a 10 ms frame is 100'000.
PhoneEvent phone(std::string text, std::int64_t start, std::int64_t end,
                 PhoneRole role = PhoneRole::Anchor, PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PhoneEvent e;
    e.phone = std::move(text);
    e.start_100ns = start;
    e.end_100ns = end;
    e.role = role;
    e.owner_kind = kind;
    return e;
}

TEST(PitchOverlay, OwnersNameNotesWithAtMostTwentyDigits) {
    struct Case {
        std::string owner;
        std::optional<std::uint64_t> note;
    };
    // An owner is "n", an optional plus sign and 1 to 20 digits to the end. Leading zeros count as
    // digits, so 19 zeros and a 5 are accepted and 20 zeros and a 5 are not; the plus does not
    // count. The largest 64-bit id has 20 digits, so the length alone is not enough and one more
    // than it is rejected as overflow.
    const Case cases[] = {
        {"n5", 5},
        {"n+5", 5},
        {"n", std::nullopt},
        {"n+", std::nullopt},
        {"n-", std::nullopt},
        {"n-5", std::nullopt},
        {"n5a", std::nullopt},
        {"g5", std::nullopt},
        {"n" + std::string(19, '0') + "5", 5},
        {"n+" + std::string(19, '0') + "5", 5},
        {"n" + std::string(20, '0') + "5", std::nullopt},
        {"n18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"n18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<score::NoteId> got = expression_note(c.owner);
        EXPECT_EQ(got.has_value(), c.note.has_value()) << c.owner;
        // EXPECT_EQ lets the test go on after a failure, and reading an empty optional would be
        // undefined.
        if (got && c.note) {
            EXPECT_EQ(got->value, *c.note) << c.owner;
        }
    }
}

TEST(PitchOverlay, CurvesSampleThePointsAndTheVibratoAsSung) {
    const Fixture fx;
    const std::int64_t s = 10'000'000;  // 1 s: tick 960
    const std::int64_t e = 15'000'000;
    score::Note n = testing::note(1, 960, 1440, 60);
    EXPECT_FALSE(has_expression_curve(n));

    // From the key to a semitone above, over the whole note.
    n.pitch_expression.points = {{0.0f, 0.0f}, {1.0f, 100.0f}};
    ASSERT_TRUE(has_expression_curve(n));
    const CurveSamples line = expression_curve(n, s, e, fx.map, fx.tempo);
    ASSERT_TRUE(line.front() && line.back());
    EXPECT_FLOAT_EQ(line.front()->y, pitch_y(fx.map, 60.0));
    EXPECT_FLOAT_EQ(line.back()->y, pitch_y(fx.map, 61.0));
    EXPECT_FLOAT_EQ(line.front()->x, fx.map.x(960.0));
    EXPECT_FLOAT_EQ(line.back()->x, fx.map.x(1440.0));
    // Sample 6 is halfway through the note, 50 of the 100 cents up.
    EXPECT_FLOAT_EQ((*line[6]).y, pitch_y(fx.map, 60.5));
    // 36 rows of 18 below key 96, plus the grid's top, minus the scroll, plus half a row to reach
    // its middle: 648 + 44 − 432 + 9 = 269.
    EXPECT_EQ(pitch_y(fx.map, 60.0), (96.0f - 60.0f) * 18.0f + 44.0f - 432.0f + 9.0f);

    // Vibrato of 50 cents whose delay is past the note's end: flat.
    score::Note late = testing::note(2, 960, 1440, 64);
    late.pitch_expression.vibrato = score::VibratoSettings{50.0f, 5.5f, 1.5f, 0.15f};
    ASSERT_TRUE(has_expression_curve(late));
    for (const std::optional<ImVec2>& p : expression_curve(late, s, e, fx.map, fx.tempo)) {
        ASSERT_TRUE(p);
        EXPECT_FLOAT_EQ(p->y, pitch_y(fx.map, 64.0));
    }
    // Without delay it swings around the key, the fade taken of the note.
    late.pitch_expression.vibrato->delay = 0.0f;
    late.pitch_expression.vibrato->fade_in = 0.0f;  // 0.001 of the note
    // A quarter of a half-second note is 0.125 s, which at 5.5 cycles a second is 0.6875 of a
    // cycle, so the curve is about 46 cents below the key.
    const double at = expression_cents(late.pitch_expression, 0.25f, 0.5);
    EXPECT_NEAR(at, 50.0 * std::sin(2.0 * std::numbers::pi * 5.5 * 0.125), 1e-4);

    // A depth too small to show draws nothing.
    score::Note faint = testing::note(3, 0, 480);
    // The depth is not zero, so a plain comparison with 0 would still count this vibrato as a
    // curve.
    faint.pitch_expression.vibrato = score::VibratoSettings{1e-8f, 5.5f, 0.0f, 0.15f};
    EXPECT_FALSE(has_expression_curve(faint));

    // A NaN cents value adds no vertex where it counts.
    score::Note odd = testing::note(4, 0, 480);
    odd.pitch_expression.points = {{0.0f, std::numeric_limits<float>::quiet_NaN()}};
    const CurveSamples none = expression_curve(odd, 0, 5'000'000, fx.map, fx.tempo);
    // The only point is NaN, so no sample has a finite height, and each one is empty instead of
    // carrying NaN into the drawing.
    for (const std::optional<ImVec2>& p : none) {
        EXPECT_FALSE(p);
    }
    score::Note nan_depth = testing::note(5, 0, 480);
    // Here the point is finite and the vibrato's depth is NaN; a sample inside the note still
    // comes out empty.
    nan_depth.pitch_expression.points = {{0.0f, 0.0f}};
    nan_depth.pitch_expression.vibrato =
        score::VibratoSettings{std::numeric_limits<float>::quiet_NaN(), 5.5f, 0.0f, 0.15f};
    const CurveSamples partly = expression_curve(nan_depth, 0, 5'000'000, fx.map, fx.tempo);
    EXPECT_FALSE(partly[3]);
}

// The runs' lengths of a trace over `hz` at 10 ms, with no phones.
std::vector<std::size_t> run_lengths(const Fixture& fx, std::vector<float> hz) {
    F0Paths out;
    trace_f0(F0Scan{hz, 0.01, FrameRange{0, hz.size()}, fx.map, kGrid, {}}, fx.tempo, out);
    std::vector<std::size_t> lengths;
    std::size_t from = 0;
    // run_ends holds, for each run, the index just past its last point, so a length is the
    // difference of two neighbouring ends.
    for (const std::size_t to : out.run_ends) {
        lengths.push_back(to - from);
        from = to;
    }
    // The last end has to meet the number of points, or some points would belong to no run.
    EXPECT_EQ(from, out.points.size());
    return lengths;
}

TEST(PitchOverlay, RunsBreakAtUnvoicedAndOutOfRangeFrames) {
    const Fixture fx;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The limit itself is voiced: 40 Hz counts, 39.9 does not.
    EXPECT_TRUE(f0_voiced(40.0f));
    EXPECT_FALSE(f0_voiced(39.9f));
    // The pitch is 69 + 12 × log2(hz / 440). 50 and 2500 Hz are both voiced, yet fall outside the
    // keys that are drawn, which the second list below relies on.
    EXPECT_NEAR(f0_pitch(50.0f), 31.35, 0.01);
    EXPECT_NEAR(f0_pitch(2500.0f), 99.07, 0.01);
    // The breaks are 39.9, 0, infinity and NaN, one frame each, and leave runs of 2, 2, 2, 2 and
    // 3.
    EXPECT_EQ(run_lengths(fx, {440, 440, 39.9f, 440, 440, 0, 440, 440, kInf, 440, 440, kNaN, 440,
                               440, 440}),
              (std::vector<std::size_t>{2, 2, 2, 2, 3}));
    // A pitch outside keys 35 to 97 leaves a hole; a lone point draws nothing.
    EXPECT_EQ(run_lengths(fx, {440, 440, 50, 440, 440, 2500, 440, 440, 0, 440}),
              (std::vector<std::size_t>{2, 2, 2}));
}

TEST(PitchOverlay, OnlyTheVisibleFramesAreExamined) {
    Fixture fx;
    fx.map.scroll_x = 350.0f;  // tick 1000, 1.0417 s
    const float width = kGrid.width();
    // Up to tick 1000 + 944 / 0.35, 3.851 s: frames 104 to 386, and one more.
    const FrameRange r = f0_frame_range(180'000, 0.01, fx.map, width, fx.tempo);
    // The start is rounded down, 1.0417 / 0.01 = 104.17 to 104, so the frame that reaches into the
    // view from the left is kept.
    EXPECT_EQ(r.first, 104u);
    EXPECT_EQ(r.end, 387u);
    // The end never passes the number of frames there are; with 50 frames the data stops at 0.5 s,
    // before the view begins, and the range is empty.
    EXPECT_EQ(f0_frame_range(200, 0.01, fx.map, width, fx.tempo).end, 200u);
    EXPECT_TRUE(f0_frame_range(50, 0.01, fx.map, width, fx.tempo).empty());
    // A hop too small to count saturates rather than wrapping.
    const FrameRange tiny = f0_frame_range(10, 0.0, fx.map, width, fx.tempo);
    EXPECT_TRUE(tiny.empty());

    const std::vector<float> hz(180'000, 440.0f);
    F0Paths out;
    trace_f0(F0Scan{hz, 0.01, r, fx.map, kGrid, {}}, fx.tempo, out);
    // 387 − 104 = 283 points out of 180'000 frames: the trace costs what the view shows, not what
    // the song holds.
    EXPECT_EQ(out.points.size(), r.end - r.first);
    EXPECT_EQ(out.run_ends.size(), 1u);
}

TEST(PitchOverlay, ShortGapsInsideOneVoicedPhoneAreBridged) {
    const Fixture fx;
    // 300 Hz is near key 62, so the curve stays inside the drawn keys even 4.5 semitones higher.
    const float low = 300.0f;
    const auto semis = [&](double n) { return static_cast<float>(low * std::pow(2.0, n / 12.0)); };
    // Frames 0 to 19 of 10 ms; frames `gap` unvoiced, the rest at `low`
    // then `high` from the gap on.
    const auto curve = [&](std::size_t first, std::size_t end, float high, std::size_t count) {
        std::vector<float> hz(count, low);
        for (std::size_t k = first; k < count; ++k) {
            // Frames from first up to but not including end are unvoiced; from end on they take
            // the new height.
            hz[k] = k < end ? 0.0f : high;
        }
        return hz;
    };
    const std::vector<PhoneEvent> vowel{phone("k", 0, 500'000, PhoneRole::Pre),
                                        phone("a", 500'000, 10'000'000)};
    // The pau covers 0.095 to 0.125 s. The voiced frames beside the gap, 9 and 13, both fall on an
    // "a", but on two different events.
    const std::vector<PhoneEvent> paused{phone("a", 500'000, 950'000),
                                         phone("pau", 950'000, 1'250'000, PhoneRole::Breath),
                                         phone("a", 1'250'000, 10'000'000)};
    struct Case {
        const char* name;
        std::vector<float> hz;
        const std::vector<PhoneEvent>* events;
        bool bridged;
    };
    // The first case is the one that bridges, and the others each change something: the phones,
    // one more frame, a wider jump in pitch, no voiced frame before or after the gap, or a gap
    // inside the "k", whose role is Pre.
    const Case cases[] = {
        {"three frames, 3 semitones, one vowel", curve(10, 13, semis(3), 20), &vowel, true},
        {"across a pau", curve(10, 13, semis(3), 20), &paused, false},
        {"four frames", curve(10, 14, semis(3), 20), &vowel, false},
        {"4.5 semitones", curve(10, 13, semis(4.5), 20), &vowel, false},
        {"at frame 0", curve(0, 2, low, 20), &vowel, false},
        {"no voiced frame after", curve(18, 20, low, 20), &vowel, false},
        {"inside the onset", curve(2, 4, low, 20), &vowel, false},
    };
    for (const Case& c : cases) {
        std::vector<const PhoneEvent*> candidates;
        const FrameRange range{0, c.hz.size()};
        // This comes before trace_f0, which gets the phones only through these candidates.
        bridge_candidates(*c.events, range, 0.01, candidates);
        F0Paths out;
        trace_f0(F0Scan{c.hz, 0.01, range, fx.map, kGrid, candidates}, fx.tempo, out);
        EXPECT_EQ(out.bridges.size(), c.bridged ? 1u : 0u) << c.name;
        // The size is tested again because a failed EXPECT_EQ does not stop the test, and indexing
        // an empty vector would be undefined.
        if (c.bridged && out.bridges.size() == 1) {
            // A 10 ms frame is 9.6 ticks at 960 ticks a second. The bridge runs from frame 9, the
            // last voiced one, to frame 13, the first voiced again.
            EXPECT_FLOAT_EQ(out.bridges[0].first.x, fx.map.x(9 * 9.6));
            EXPECT_FLOAT_EQ(out.bridges[0].second.x, fx.map.x(13 * 9.6));
        }
    }
    // Candidates keep list order and leave out events far from the frames.
    std::vector<PhoneEvent> far = vowel;
    // Twenty frames end at 0.2 s and this phone starts at 5 s.
    far.push_back(phone("o", 50'000'000, 60'000'000));
    std::vector<const PhoneEvent*> candidates;
    bridge_candidates(far, FrameRange{0, 20}, 0.01, candidates);
    // ASSERT_EQ ends the test here if the count is wrong, so the indexing below stays in range.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], &far[0]);
    EXPECT_FALSE(can_bridge_f0_gap(candidates, 600'000, 700'000, 60'000'000));
}

TEST(PitchOverlay, BridgesAreDashedAndStatusesNamed) {
    std::vector<std::pair<ImVec2, ImVec2>> dashes;
    bridge_dashes(ImVec2(0, 0), ImVec2(20, 0), dashes);
    // Three points drawn and three skipped give starts at 0, 6, 12 and 18; the last dash is cut at
    // the end, 20, and is only 2 long.
    ASSERT_EQ(dashes.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(dashes[i].first.x, 6.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(dashes[i].second.x, 6.0f * static_cast<float>(i) + 3.0f);
    }
    EXPECT_FLOAT_EQ(dashes[3].first.x, 18.0f);
    EXPECT_FLOAT_EQ(dashes[3].second.x, 20.0f);
    dashes.clear();
    // This line is 0.5 long, too short for a dash.
    bridge_dashes(ImVec2(0, 0), ImVec2(0.3f, 0.4f), dashes);
    EXPECT_TRUE(dashes.empty());

    struct Case {
        std::uint8_t status;
        const char* text;
        const char* hint;
    };
    // Codes 0 and 9 get the same text as 4, so an unknown status still shows something.
    const Case cases[] = {
        {1, "has nothing to infer", "Draw notes on this voice (B), or switch voice"},
        {2, "has no language plan", "View → Plugins… — enable a language package (e.g. Sorvane)"},
        {3, "is running…", "Results land here when inference finishes"},
        {4, "not requested yet", "Switch to Timing/Pitch or edit a note to arm the preview"},
        {0, "not requested yet", "Switch to Timing/Pitch or edit a note to arm the preview"},
        {9, "not requested yet", "Switch to Timing/Pitch or edit a note to arm the preview"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_status_text(c.status).status, c.text) << int{c.status};
        EXPECT_EQ(engine_status_text(c.status).hint, c.hint) << int{c.status};
    }
    EXPECT_EQ(pending_text(150), "vis · FX pending · 150 frames");
}

}  // namespace
}  // namespace velmora::piano_roll
