/*
 * Checks how a pitch expression plan is read from JSON, sliced by label range and applied to F0
 * frames. Text goes through PitchExpressionPlan::parse, which yields either a label list or
 * authored notes keyed by note ID, or an InvalidTiming error whose text is compared. The plan is
 * then wrapped in a PitchExpressionPlugin, whose post_pitch edits the caller's F0 vector in place
 * and returns how many frames it counted. The bend for one frame is tested on its own through
 * apply_pitch_expression_frame, so the hook tests can concentrate on which position a frame gets.
 * A seeded random test closes the set by checking rules that hold whatever the plan contains.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "phrase.hpp"
#include "quorvantel/hooks/arithmetic.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/cache_key.hpp"

namespace {

using namespace quorvantel::hooks;
using hooks_test::Phrase;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Expected when the text is readable JSON but fits neither the label list nor the authored form.
// It does not say which field was wrong, so many different refusals share this one message.
const std::string kUntagged =
    "invalid timing: pitch expression JSON: data did not match any variant of untagged enum "
    "PitchExpressionPlan";
// Expected only once the authored form has matched, because the IDs are checked after the shape.
const std::string kBadIds =
    "invalid timing: pitch expression contains an empty or duplicate authored note ID";

// Gives the display text of the parse error. A text that parses gives "parsed", so a case that
// should have been refused fails as a readable string mismatch instead of reading an error that is
// not there.
std::string parse_error(std::string_view text) {
    auto plan = PitchExpressionPlan::parse(text);
    if (plan) {
        return "parsed";
    }
    EXPECT_TRUE(plan.error().is<quorvantel::error::InvalidTiming>());
    return plan.error().display();
}

// A straight ramp without points: position 0.5 of rise(0, 100) gives 50 cents. Fields other than
// the two ends keep their defaults, which the comparisons with parsed plans rely on.
PitchExpressionLabel rise(float start, float end) {
    PitchExpressionLabel e;
    e.start_cents = start;
    e.end_cents = end;
    return e;
}

// A curve with one point bends the whole span by that amount, since positions before and after the
// point take its value.
PitchExpressionLabel point(float cents) {
    PitchExpressionLabel e;
    e.points = {{0.5f, cents}};
    return e;
}

TEST(pitch_expression, ParseRefusals) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    // The row of ten zeros after the empty point list is one value more than the ten fields of an
    // expression, so the array form is refused rather than cut short. In the last ID case the two
    // equal IDs are not neighbours, so comparing adjacent notes would not be enough.
    const Case cases[] = {
        {"5", kUntagged},
        {"null", kUntagged},
        {"\"x\"", kUntagged},
        {"{}", kUntagged},
        {"{\"notes\":5}", kUntagged},
        {"{\"notes\":[],\"notes\":[]}", kUntagged},
        {"{\"notes\":[[\"a\"]]}", kUntagged},
        {"{\"notes\":[{\"note_id\":5}]}", kUntagged},
        {"{\"notes\":[{\"points\":[]}]}", kUntagged},
        {"[5]", kUntagged},
        {"[{\"start_cents\":null}]", kUntagged},
        {"[{\"start_cents\":true}]", kUntagged},
        {"[{\"start_cents\":\"1\"}]", kUntagged},
        {"[{\"start_cents\":1,\"start_cents\":2}]", kUntagged},
        {"[[[],0,0,0,0,0,0,0,0,0,0]]", kUntagged},
        {"[{\"points\":[{\"position\":0}]}]", kUntagged},
        {"[{\"points\":[[0]]}]", kUntagged},
        {"[{\"points\":[[0,1,2]]}]", kUntagged},
        {"[{\"points\":{}}]", kUntagged},
        // The forms are tried before the end of the text is looked at.
        {"[1] x", kUntagged},
        {"{\"notes\":[{\"note_id\":\"a\"},{\"note_id\":\"a\"}]}", kBadIds},
        {"{\"notes\":[{\"note_id\":\"\"}]}", kBadIds},
        {"{\"notes\":[{\"note_id\":\"a\"},{\"note_id\":\"b\"},{\"note_id\":\"a\"}]}", kBadIds},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
    }
}

TEST(pitch_expression, ParseSyntaxErrorsCarryTheReaderMessage) {
    const std::string prefix = "invalid timing: pitch expression JSON: ";
    struct Case {
        std::string text;
        std::string_view reader_message;
    };
    // Both trailing-text cases start with a value that matches a form, which is why the reader's
    // own message appears here, unlike "[1] x" above. Columns count from 1, so the x in "[] x" is
    // at column 4. 1e400 is beyond even a double and is an error, while 1e39 is accepted elsewhere
    // in these tests.
    const Case cases[] = {
        {"", "EOF"},
        {"[", "EOF"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"{\"notes\":[]}\n{}", "trailing characters at line 2 column 1"},
        {"[{\"start_cents\":1e400}]", "number out of range"},
        // Nesting far beyond the reader's limit fails as a plain JSON error
        // instead of exhausting the stack.
        {std::string(100000, '['), "recursion limit exceeded"},
    };
    for (const Case& c : cases) {
        const std::string message = parse_error(c.text);
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        EXPECT_NE(message.find(c.reader_message), std::string::npos) << message;
        // kUntagged begins with the same prefix, so the prefix check alone would not tell the two
        // kinds of failure apart.
        EXPECT_NE(message, kUntagged);
    }
}

TEST(pitch_expression, ParseForms) {
    auto empty = PitchExpressionPlan::parse(" [] \n");
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(*empty, PitchExpressionPlan(PitchExpressionPlan::Labels{}));

    // The unknown key "other" is skipped together with its nested value, and an empty object is a
    // valid expression with each field at its default.
    auto labels =
        PitchExpressionPlan::parse(R"([{"start_cents":0,"end_cents":100,"other":[1,{}]},{}])");
    ASSERT_TRUE(labels) << labels.error().display();
    EXPECT_EQ(*labels, PitchExpressionPlan(PitchExpressionPlan::Labels{rise(0, 100), {}}));

    // Array form of an expression: values in field order, trailing ones defaulted.
    auto arrays = PitchExpressionPlan::parse(R"([[[[0.5,10]],1,2,3,4,5,6,7,8,9],[[],-1]])");
    ASSERT_TRUE(arrays) << arrays.error().display();
    // Aggregate initialisation follows the declaration order of the fields, and so does the array
    // form. Reordering the fields of PitchExpressionLabel would therefore change which JSON value
    // lands where.
    PitchExpressionLabel full{{{0.5f, 10.0f}}, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    PitchExpressionLabel partial = rise(-1, 0);
    EXPECT_EQ(*arrays, PitchExpressionPlan(PitchExpressionPlan::Labels{full, partial}));

    // Points may mix the [position, cents] form with objects in one list, object keys may come in
    // either order, and the note ID may follow the points.
    auto authored = PitchExpressionPlan::parse(
        R"({"x":1,"notes":[{"points":[[0,-50],{"cents":0,"position":0.3},[1,0]],"note_id":"n-1"},)"
        R"({"note_id":"n-2","vibrato_depth_cents":20}]})");
    ASSERT_TRUE(authored) << authored.error().display();
    PitchExpressionLabel curve;
    curve.points = {{0, -50}, {0.3f, 0}, {1, 0}};
    PitchExpressionLabel vibrato;
    vibrato.vibrato_depth_cents = 20;
    EXPECT_EQ(*authored, PitchExpressionPlan(
                             PitchExpressionPlan::Authored{{{"n-1", curve}, {"n-2", vibrato}}}));

    // An empty "notes" list still makes an authored plan. It must not turn into an empty label
    // list, because the hook demands note frames for one and a matching label count for the other.
    auto no_notes = PitchExpressionPlan::parse(R"({"notes":[]})");
    ASSERT_TRUE(no_notes);
    ASSERT_NE(no_notes->authored(), nullptr);
    EXPECT_EQ(no_notes->size(), 0u);
}

TEST(pitch_expression, NumbersAreTheNearestFloatOfTheirText) {
    // Just below the midpoint of 1 + 2^-23 and 1 + 2^-22: going through the
    // nearest double would land on the midpoint and round up to the even one.
    auto plan = PitchExpressionPlan::parse(
        R"([{"start_cents":1.0000001788139343261718749,"end_cents":1e39,"vibrato_delay":-1e39,)"
        R"("vibrato_rate_hz":1e-50}])");
    ASSERT_TRUE(plan) << plan.error().display();
    const PitchExpressionLabel& e = plan->labels()->at(0);
    // The expected value is 1 + 2^-23, the float directly above 1.
    EXPECT_EQ(e.start_cents, std::nextafter(1.0f, 2.0f));
    // A number too large for a float but within a double becomes infinity instead of a parse
    // error, and 1e-50 likewise underflows to zero.
    EXPECT_EQ(e.end_cents, kInf);
    EXPECT_EQ(e.vibrato_delay, -kInf);
    EXPECT_EQ(e.vibrato_rate_hz, 0.0f);
}

TEST(pitch_expression, LabelRanges) {
    const PitchExpressionPlan labels(
        PitchExpressionPlan::Labels{rise(0, 1), rise(0, 2), rise(0, 3)});
    struct Case {
        std::size_t start;
        std::size_t end;
        std::optional<PitchExpressionPlan::Labels> slice;
    };
    // Ranges are half-open: 1..2 holds only the second label, and 3..3 is a valid empty slice at
    // the end. A reversed range or one past the end gives no plan, which differs from an empty
    // one.
    const Case cases[] = {
        {0, 3, PitchExpressionPlan::Labels{rise(0, 1), rise(0, 2), rise(0, 3)}},
        {1, 2, PitchExpressionPlan::Labels{rise(0, 2)}},
        {3, 3, PitchExpressionPlan::Labels{}},
        {2, 1, std::nullopt},
        {0, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PitchExpressionPlan> got = labels.for_label_range(c.start, c.end);
        // This must stop the test on a mismatch, since the slice is dereferenced below whenever a
        // plan came back.
        ASSERT_EQ(got.has_value(), c.slice.has_value()) << c.start << ".." << c.end;
        if (got) {
            EXPECT_EQ(*got, PitchExpressionPlan(*c.slice));
        }
    }
    const PitchExpressionPlan authored(PitchExpressionPlan::Authored{{{"a", rise(0, 1)}}});
    // Authored notes are found by ID and not by label index, so the range is ignored, even a
    // reversed one, and the whole plan comes back.
    EXPECT_EQ(authored.for_label_range(5, 2), authored);
}

TEST(pitch_expression, FrameArithmetic) {
    PitchExpressionLabel unordered;
    unordered.points = {{1, 100}, {0, 0}};
    PitchExpressionLabel same_position;
    same_position.points = {{0.5f, 100}, {0.5f, 200}};
    PitchExpressionLabel single;
    single.points = {{0.3f, 100}};
    // At position 0.5 of a one-second note, 5.5 Hz has run 2.75 cycles, where the sine is -1. The
    // vibrato's -50 cents then cancels the +50 of the rise, leaving 200 Hz unchanged but still
    // counted.
    PitchExpressionLabel vibrato = rise(0, 100);
    vibrato.vibrato_depth_cents = 50;
    vibrato.vibrato_rate_hz = 5.5f;
    vibrato.note_duration_seconds = 1;
    PitchExpressionLabel no_duration = vibrato;
    no_duration.note_duration_seconds = 0;
    // With the delay at 0.5 and the fade taken as 0.001, position 0.5005 is halfway through the
    // fade, so a depth of 50 acts as 25. The sine's phase still runs from the start of the note,
    // not from the end of the delay.
    PitchExpressionLabel faded = vibrato;
    faded.vibrato_fade_in = 0;  // taken as 0.001
    faded.vibrato_delay = 0.5f;
    const PitchExpressionLabel octave = rise(0, 1200);
    // Interpolating between opposite infinities gives NaN, the offset that must leave the frame as
    // it was.
    const PitchExpressionLabel wild = rise(kInf, -kInf);

    struct Case {
        const char* what;
        PitchExpressionLabel expression;
        float position;
        float frame;
        bool counted;
        float expected;  // the frame afterwards
    };
    const auto cents = [](float hz, float c) { return hz * std::exp2(c / 1200.0f); };
    // The voiced limit includes 40 Hz itself. A finite result is held within 40 to 2000: 1500 Hz
    // up an octave would be 3000 and becomes 2000, and 70 Hz down an octave would be 35 and
    // becomes 40. An offset of a million cents is about 833 octaves: upwards that overflows a
    // float, so the frame is kept and not counted, while downwards it shrinks towards zero and is
    // held at 40.
    const Case cases[] = {
        {"0 Hz", octave, 1, 0, false, 0},
        {"39.9 Hz", octave, 1, 39.9f, false, 39.9f},
        {"infinite", octave, 1, kInf, false, kInf},
        {"40 Hz", octave, 1, 40, true, 80},
        {"points in any order", unordered, 0.25f, 200, true, cents(200, 25)},
        {"same position: later listed", same_position, 0.5f, 200, true, cents(200, 200)},
        {"single point before it", single, 0, 200, true, cents(200, 100)},
        {"single point after it", single, 1, 200, true, cents(200, 100)},
        {"no points, position 1", octave, 1, 220, true, 440},
        {"position clamped", octave, 1.5f, 220, true, 440},
        {"capped at 2000", octave, 1, 1500, true, 2000},
        {"worked rise", rise(0, 100), 0.5f, 200, true, cents(200, 50)},
        {"worked vibrato", vibrato, 0.5f, 200, true, cents(200, 50 - 50)},
        {"no vibrato without duration", no_duration, 0.5f, 200, true, cents(200, 50)},
        {"fade-in at least 0.001", faded, 0.5f + 0.0005f, 200, true,
         cents(200, 50.05f + std::sin(5.5f * 6.2831855f * 0.5005f) * 25.0f)},
        // Below 40 Hz the result is held at 40, a sung note never drops out.
        {"-1200 cents on 70 Hz", rise(-1200, -1200), 0, 70, true, 40},
        {"offset beyond range, down", point(-1.0e6f), 0, 200, true, 40},
        {"offset beyond range, up", point(1.0e6f), 0, 200, false, 200},
        {"offset not a number", wild, 0, 200, false, 200},
    };
    for (const Case& c : cases) {
        float frame = c.frame;
        EXPECT_EQ(apply_pitch_expression_frame(c.expression, c.position, frame), c.counted)
            << c.what;
        // EXPECT_NEAR cannot compare infinities, because their difference is NaN, and a relative
        // tolerance around 0 would itself be 0. These values come back untouched, so exact
        // equality is right.
        if (std::isinf(c.expected) || c.expected == 0) {
            EXPECT_EQ(frame, c.expected) << c.what;
        } else {
            EXPECT_NEAR(frame, c.expected, c.expected * 1e-5f) << c.what;
        }
    }
    // NaN is unequal to itself, so it cannot go through the table's comparison.
    float nan_frame = kNaN;
    EXPECT_FALSE(apply_pitch_expression_frame(octave, 1, nan_frame));
    EXPECT_TRUE(std::isnan(nan_frame));

    // 50 cents is a factor of 2^(50/1200), about 1.0293, which takes 200 Hz to 205.86 Hz.
    float worked = 200;
    apply_pitch_expression_frame(rise(0, 100), 0.5f, worked);
    EXPECT_NEAR(worked, 205.86f, 0.01f);
}

// Each alignment entry gives the label of one frame, counted from 1; an entry of 0 or above the
// label count names no label.
Phrase phrase(std::size_t labels, std::vector<std::int64_t> alignment) {
    return Phrase(labels, std::move(alignment));
}

TEST(pitch_expression, HookFailuresLeaveTheFrames) {
    const PitchExpressionPlugin authored(PitchExpressionPlan::Authored{});
    const PitchExpressionPlugin legacy(PitchExpressionPlan::Labels{rise(0, 100), rise(0, 100)});
    const std::string a = "a";
    Phrase plain = phrase(3, {1, 2, 3});
    Phrase short_notes = phrase(3, {1, 2, 3});
    // Two notes for three frames break the geometry check. The phrase holds only pointers here, so
    // the string must outlive it.
    short_notes.notes = std::vector<const std::string*>{&a, &a};
    struct Case {
        const PitchExpressionPlugin* hook;
        const Phrase* phrase;
        std::string message;
    };
    const Case cases[] = {
        {&authored, &plain,
         "invalid timing: authored pitch expression requires structured note-frame metadata"},
        {&authored, &short_notes,
         "invalid timing: authored pitch expression note frames do not match F0 geometry"},
        {&legacy, &plain, "invalid timing: pitch expression has 2 labels; expected 3"},
    };
    for (const Case& c : cases) {
        std::vector<float> f0{200, 210, 220};
        const std::vector<float> before = f0;
        auto r = c.hook->post_pitch(c.phrase->context(), f0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.message);
        // The hook edits the vector in place, so a refusal has to be decided before the first
        // frame is written.
        EXPECT_EQ(f0, before);
    }
}

TEST(pitch_expression, AuthoredRunsSweepTheirNote) {
    const std::string a = "a";
    const std::string a_copy = "a";
    const std::string b = "b";
    PitchExpressionLabel octave = rise(0, 1200);
    const PitchExpressionPlugin hook(PitchExpressionPlan::Authored{{{"a", octave}}});
    // All eight frames belong to one label, so the separate sweeps can only come from the note
    // runs.
    Phrase p = phrase(1, std::vector<std::int64_t>(8, 1));
    // A run of three (ids compared by bytes), a gap, an unknown note, an
    // unvoiced frame inside a run of two, and the note again as a run of one.
    p.notes = std::vector<const std::string*>{&a, &a_copy, &a, nullptr, &b, &a, &a, &a};
    std::vector<float> f0{200, 200, 200, 200, 200, 0, 200, 200};
    // The last run is split from the one before it by nothing: same id, so
    // frames 5..7 are one run of three.
    auto r = hook.post_pitch(p.context(), f0);
    ASSERT_TRUE(r) << r.error().display();
    // Frames 0, 1, 2, 6 and 7 count. Frame 0 counts although its bend is 0 cents, and the unvoiced
    // frame 5 does not, yet it still takes position 0 of its run, which puts frame 6 at 0.5 and
    // frame 7 at 1.
    EXPECT_EQ(*r, 5u);
    const std::vector<float> expected{200, 200 * std::sqrt(2.0f), 400, 200, 200,
                                      0,   200 * std::sqrt(2.0f), 400};
    for (std::size_t i = 0; i < f0.size(); ++i) {
        EXPECT_NEAR(f0[i], expected[i], 0.01f) << i;
    }

    // A single frame sits at position 0; two runs of one note sweep apart.
    p.notes = std::vector<const std::string*>{&a, &b, &a, &a, nullptr, nullptr, nullptr, nullptr};
    std::vector<float> again(8, 300.0f);
    // The lone frame 0 is counted but unchanged at position 0. Frames 2 and 3 form a new run at
    // positions 0 and 1, so the sweep restarts at 300 and reaches 600.
    ASSERT_EQ(*hook.post_pitch(p.context(), again), 3u);
    EXPECT_FLOAT_EQ(again[0], 300);
    EXPECT_FLOAT_EQ(again[2], 300);
    EXPECT_FLOAT_EQ(again[3], 600);
}

TEST(pitch_expression, LabelListCountsFramesPerLabel) {
    const PitchExpressionPlugin hook(PitchExpressionPlan::Labels{rise(0, 1200), rise(0, 1200)});
    // Label 1 covers frames 0, 1 and 4 (not contiguous); label 2 only frame
    // 2; frames naming no label (0, 3) are left alone.
    Phrase p = phrase(2, {1, 1, 2, 0, 1, 3});
    std::vector<float> f0(6, 100.0f);
    auto r = hook.post_pitch(p.context(), f0);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, 4u);
    // Positions come from a frame's rank within its label: frames 0, 1 and 4 sit at 0, 0.5 and 1
    // despite the gap. The only frame of label 2 sits at 0 and keeps 100 Hz.
    const std::vector<float> expected{100, 100 * std::sqrt(2.0f), 100, 100, 200, 100};
    for (std::size_t i = 0; i < f0.size(); ++i) {
        EXPECT_NEAR(f0[i], expected[i], 0.01f) << i;
    }

    // An empty list on a phrase without labels changes nothing.
    const PitchExpressionPlugin none(PitchExpressionPlan::Labels{});
    std::vector<float> empty;
    // The temporary phrase lives until the end of this full expression. Keeping its context in a
    // variable would leave the context's spans pointing at a destroyed phrase.
    EXPECT_EQ(*none.post_pitch(phrase(0, {}).context(), empty), 0u);
}

TEST(pitch_expression, HookTextsAndCacheFragment) {
    const PitchExpressionPlugin authored(
        PitchExpressionPlan::Authored{{{"a", rise(0, 1)}, {"b", rise(0, 2)}}});
    const PitchExpressionPlugin legacy(PitchExpressionPlan::Labels{});
    EXPECT_EQ(authored.id(), "pitch-expression");
    EXPECT_EQ(authored.name(), "pitch-expression");
    EXPECT_EQ(authored.version(), "1.0.0");
    EXPECT_EQ(authored.kind(), "native");
    EXPECT_EQ(authored.order(), 40);
    // The number is how many notes or labels the plan holds, and the cache configuration below
    // carries the same form and count.
    EXPECT_EQ(authored.configuration(), "authored-notes=2");
    EXPECT_EQ(legacy.configuration(), "legacy-labels=0");
    EXPECT_EQ(velmora::json::to_compact(legacy.cache_config()), R"({"plan":"legacy:0"})");

    const std::string compact = velmora::json::to_compact(authored.cache_config());
    EXPECT_EQ(compact, R"({"plan":"authored:2"})");
    EXPECT_EQ(compact.size(), 21u);
    // The fragment is the ID, "@", the version, ":" and 64 hex digits. Pinning the literal makes a
    // change in how it is built show up here.
    EXPECT_EQ(
        velmora::plugin::plugin_cache_fragment(authored.id(), authored.version(),
                                               authored.cache_config()),
        "pitch-expression@1.0.0:caf54833ab8ce91accf29f2e1d091977d9c78947f7d2bf577a164718b0ffe048");
}

TEST(pitch_expression, RandomPhrasesKeepUnvoicedFramesAndTheWrittenRange) {
    // The seed is fixed, but the standard leaves the distributions' algorithm to the library, and
    // the order in which the two arguments of rise are drawn is unspecified. The checks therefore
    // rest on rules and not on particular values.
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> cents(-6000.0f, 6000.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float unvoiced[] = {0.0f, 39.9f, kNaN, kInf, -kInf, -100.0f};
    for (int round = 0; round < 200; ++round) {
        const std::size_t labels = 1 + rng() % 6;
        PitchExpressionPlan::Labels list;
        for (std::size_t i = 0; i < labels; ++i) {
            PitchExpressionLabel e = rise(cents(rng), cents(rng));
            if (rng() % 2) {
                e.points = {{unit(rng), cents(rng)}, {unit(rng), cents(rng)}};
            }
            e.vibrato_depth_cents = cents(rng);
            e.note_duration_seconds = unit(rng) * 4;
            list.push_back(e);
        }
        const PitchExpressionPlugin hook{PitchExpressionPlan(std::move(list))};
        const std::size_t frames = rng() % 200;
        Phrase p = phrase(labels, {});
        std::vector<float> f0;
        for (std::size_t k = 0; k < frames; ++k) {
            // Entries run from 0 to labels + 1, so both ways of naming no label occur, and some
            // labels may get no frame.
            p.alignment.push_back(static_cast<std::int64_t>(rng() % (labels + 2)));
            // About a quarter of the frames are drawn from the unvoiced values. The rest span 20
            // to 3020 Hz, so some lie below the voiced limit and some above the cap.
            f0.push_back(rng() % 4 == 0 ? unvoiced[rng() % 6] : 20.0f + unit(rng) * 3000.0f);
        }
        const std::vector<float> before = f0;
        auto r = hook.post_pitch(p.context(), f0);
        ASSERT_TRUE(r);
        for (std::size_t k = 0; k < frames; ++k) {
            if (!is_voiced(before[k])) {
                // Bits are compared because a NaN frame would fail an ordinary equality check even
                // when untouched.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(f0[k]),
                          std::bit_cast<std::uint32_t>(before[k]));
            } else if (std::bit_cast<std::uint32_t>(f0[k]) !=
                       std::bit_cast<std::uint32_t>(before[k])) {
                // Only changed frames must lie in the range: a voiced frame that names no label
                // may keep an input such as 2500 Hz.
                EXPECT_GE(f0[k], 40.0f);
                EXPECT_LE(f0[k], 2000.0f);
            }
        }
    }
}

}  // namespace
