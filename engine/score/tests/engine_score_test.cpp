/*
 * Checks the building of whole scores from an engine score, alone or together with its phone plan
 * and authored track. three_rows() and slurred() give valid input; the fault tables change one
 * fresh copy per case and compare the exact error, which fixes the order of the checks. A plain
 * score gets one label per row, and its acoustic side equals its labels. A structured score keeps
 * its three inputs and cuts its acoustic labels from them, and replacing the labels has to repeat
 * that cut.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "structured_builder.hpp"

namespace {

using namespace score_test;

// Three rows: "k" on C4, "a" with no pitch, "pau" on a sharp.
Builder three_rows() {
    Builder b;
    b.note("n1", 0, 200, 60);
    // p3 belongs to "gap1", which is not a note of the track, as fits a pause.
    b.phone("p1", "n1").phone("p2", "n1").phone("p3", "gap1");
    // The last argument becomes the first value of context group E, the one the label's note is
    // read from. "C4" is key 60, "xx" stands for no pitch and "C#4" is key 61.
    b.row_ticks("p1", "k", 0, 50 * kMs, std::nullopt, "C4");
    b.row_ticks("p2", "a", 50 * kMs, 200 * kMs, std::nullopt, "xx");
    b.row_ticks("p3", "pau", 200 * kMs, 300 * kMs, std::nullopt, "C#4");
    b.complete();
    return b;
}

TEST(EngineScoreLabels, OneLabelPerRow) {
    const Builder b = three_rows();
    const auto score = qs::Score::from_engine_score(b.engine);
    ASSERT_TRUE(score.has_value()) << score.error().display();
    ASSERT_EQ(score->labels.size(), 3U);
    // Listed in row order, so the loop can compare by index.
    const std::vector<qs::Note> notes{qs::Note::midi(60), qs::Note::unspecified(),
                                      qs::Note::midi(61)};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& row = b.engine.rows[i];
        const auto& label = score->labels[i];
        EXPECT_EQ(label.note, notes[i]) << i;
        EXPECT_EQ(label.context, row.contexts.serialize()) << i;
        EXPECT_EQ(label.start, row.start_100ns) << i;
        EXPECT_EQ(label.end, row.end_100ns) << i;
        // The phone is checked against the index of the row's own phoneme, not against a fixed
        // number.
        EXPECT_EQ(label.phone, qs::phone_index(row.phoneme)) << i;
        // Validated rows join end to start, so no two share a start.
        EXPECT_EQ(label.onset, 0) << i;
    }
    // Row 1 has the phoneme "k" in fourth place, and places without a value are written "xx". The
    // equality above would hold for any serialisation; this pins the actual layout.
    EXPECT_TRUE(score->labels[0].context.starts_with("xx@xx^xx-k+xx=xx_"))
        << score->labels[0].context;
    EXPECT_NE(score->labels[2].context.find("/E:C#4]xx^"), std::string::npos)
        << score->labels[2].context;
    EXPECT_EQ(score->phrases, qs::inference_phrases(score->labels));
    // Without a plan and a track there is nothing to cut by, so the acoustic side must be the same
    // as the row side and `structured` stays empty.
    EXPECT_EQ(score->acoustic_labels, score->labels);
    EXPECT_EQ(score->acoustic_phrases, score->phrases);
    EXPECT_FALSE(score->structured.has_value());
}

// A change to a valid engine score and the first error that follows from it.
struct RowCase {
    const char* name;
    std::function<void(lang::EngineScore&)> change;
    std::string error;  // empty: the score is built
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineScoreRows : public testing::TestWithParam<RowCase> {};

TEST_P(EngineScoreRows, BuildOrFirstFault) {
    // Each case starts from a newly built score, so changes do not carry over between cases.
    lang::EngineScore engine = three_rows().engine;
    GetParam().change(engine);
    const auto score = qs::Score::from_engine_score(engine);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(score.has_value()) << score.error().display();
        for (std::size_t i = 0; i < engine.rows.size(); ++i) {
            // Characters that are let through must also reach the label unaltered, with no
            // escaping or replacing.
            EXPECT_EQ(score->labels[i].context, engine.rows[i].contexts.serialize()) << i;
        }
    } else {
        ASSERT_FALSE(score.has_value());
        EXPECT_EQ(score.error().display(), GetParam().error);
    }
}

// Sets value `position` (1-based) of group `group` ('p', 'a' ... 'j') of row
// `row` (1-based).
std::function<void(lang::EngineScore&)> set(std::size_t row, char group, std::size_t position,
                                            const std::string& value) {
    // Captured by copy, because the function is called long after `value` has gone out of scope.
    return [=](lang::EngineScore& e) {
        // The position in this string is the index into kGroups, so both must keep the same order.
        // Group 'e' is at 5, for example, and position 1 of it is element 0. A letter outside the
        // string would give no usable index.
        const auto g = std::string_view("pabcdefghij").find(group);
        (e.rows[row - 1].contexts.*kGroups[g])[position - 1] = value;
    };
}

// Row numbers in these messages count from 1, so changes to rows[1] are reported as row 2.
const std::string kAtRow2 = "invalid label at velmora.language/v2:row:2: context value ";

// Faults come out in stages. Whole-score validation runs first, and its messages name no label
// row; then rows are read in order, and the first bad one ends the build. The continuity message
// counts from 0, unlike the "row:" places: it says 2 for rows[2].
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineScoreRows,
    testing::Values(
        RowCase{"ValidationFailsAtProtocol", [](lang::EngineScore& e) { e.kind = "other"; },
                "invalid label at velmora.language/v2: incompatible language schema"},
        RowCase{"DiscontinuousRowsFailValidation",
                [](lang::EngineScore& e) { e.rows[2].start_100ns += 1; },
                "invalid label at velmora.language/v2: engine rows are not continuous at 2"},
        // Validation requires every group whole, so an empty E group is
        // found there, before the rows are read.
        RowCase{"EmptyEGroupFailsValidation",
                [](lang::EngineScore& e) { e.rows[2].contexts.e.clear(); },
                "invalid label at velmora.language/v2: context group E expected 60 values, got 0"},
        RowCase{"NoteIsNotANote", set(3, 'e', 1, "H4"),
                R"(unsupported Sinsy note "H4" at velmora.language/v2:row:3)"},
        RowCase{"FirstFailingRowEnds",
                [](lang::EngineScore& e) {
                    // Rows 2 and 3 are both bad, and row 2 is the one reported. It also shows that
                    // note letters must be upper case.
                    e.rows[1].contexts.e[0] = "c4";
                    e.rows[2].contexts.e[0] = "H4";
                },
                R"(unsupported Sinsy note "c4" at velmora.language/v2:row:2)"},
        RowCase{"NegativeOctave", [](lang::EngineScore& e) { e.rows[0].contexts.e[0] = "C-1"; },
                ""},
        // A label is one line of label text.
        RowCase{"LineFeed", set(2, 'p', 1, "x\ny"), kAtRow2 + "p1 holds a line break"},
        RowCase{"CarriageReturn", set(2, 'j', 3, "1\r"), kAtRow2 + "j3 holds a line break"},
        RowCase{"LineBreakBeforeSeparator",
                [](lang::EngineScore& e) {
                    // Two faults in one row: a separator in p12 and a line feed in e2. The
                    // separator is reported because values are examined in their order in the
                    // label, not line breaks first.
                    e.rows[1].contexts.p[11] = "1-2";
                    e.rows[1].contexts.e[1] = "\n";
                },
                kAtRow2 + "p12 holds the label separator \"-\""},
        // The separators the tone reader finds its fields by.
        RowCase{"MinusInP12", set(2, 'p', 12, "1-2"),
                kAtRow2 + "p12 holds the label separator \"-\""},
        RowCase{"BangInP13", set(2, 'p', 13, "!1"),
                kAtRow2 + "p13 holds the label separator \"!\""},
        RowCase{"BracketBeforeP14", set(2, 'p', 2, "a[b"),
                kAtRow2 + "p2 holds the label separator \"[\""},
        RowCase{"BracketInP13", set(2, 'p', 13, "["),
                kAtRow2 + "p13 holds the label separator \"[\""},
        RowCase{"BangInE59", set(2, 'e', 59, "1!2"),
                kAtRow2 + "e59 holds the label separator \"!\""},
        RowCase{"CaretInE60", set(2, 'e', 60, "^"),
                kAtRow2 + "e60 holds the label separator \"^\""},
        RowCase{"GroupFMarkerBeforeGroupF", set(2, 'd', 9, "x/F:1"),
                kAtRow2 + "d9 holds the label separator \"/F:\""},
        RowCase{"GroupFMarkerInE", set(2, 'e', 3, "/F:"),
                kAtRow2 + "e3 holds the label separator \"/F:\""},
        // Where no reader depends on them, separator characters are plain
        // value text: the tone marker, sharps, negative cents and octaves.
        RowCase{"SeparatorsWhereNoReaderLooks",
                [](lang::EngineScore& e) {
                    // Each separator is barred only up to the place where it is searched for, and
                    // these values sit just outside: "!" is barred in p13 but allowed in p12, "-"
                    // is barred in p12 but allowed in p13, and "[" is allowed once p14 is reached.
                    auto& c = e.rows[1].contexts;
                    c.p[11] = "1!";
                    c.p[12] = "-2";
                    c.p[13] = "[";
                    c.e[0] = "C#4";
                    c.e[2] = "x@VIE|3|y";
                    // The same holds in group E: "^" is refused in e60 but not in e58, and "!" is
                    // refused in e59 but not in e60.
                    c.e[57] = "^x";
                    c.e[58] = "-35.5";
                    c.e[59] = "!";
                    // The group F marker is refused in the groups before F, and harmless inside F
                    // itself.
                    c.f[0] = "/F:";
                    c.j[0] = "@VIE&2";
                },
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- structured scores ----

// Two slurred notes sung on one "a", then a pause of its own.
Builder slurred() {
    Builder b;
    // The touching start and stop marks make one chain of n1 and n2, which is what allows p1 to be
    // cut.
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    b.phone("p1", "n1").phone("p2", "gap1");
    // The "a" lasts 200 ms, too short for a vowel division, so its one cut is n2's start at 100
    // ms. With the pause that makes three acoustic labels from two rows.
    b.row("p1", "a", 0, 200).row("p2", "pau", 200, 300);
    b.complete();
    return b;
}

TEST(StructuredScore, FromStructuredCutsAcousticRows) {
    const Builder b = slurred();
    const auto score = qs::Score::from_structured(b.engine, b.plan, b.track);
    ASSERT_TRUE(score.has_value()) << score.error().display();
    // Built from the same engine score alone, to show that plan and track leave the row labels and
    // phrases untouched.
    const auto plain = qs::Score::from_engine_score(b.engine);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(score->labels, plain->labels);
    EXPECT_EQ(score->phrases, plain->phrases);

    // The acoustic rows are built a second time directly, with the plain labels as timing. The
    // score must hold the same result.
    const auto expected = b.build(plain->labels);
    ASSERT_TRUE(expected.has_value()) << expected.error().display();
    expect_tiles(*expected, b.engine, plain->labels);
    ASSERT_EQ(score->acoustic_labels.size(), 3U);
    EXPECT_EQ(score->acoustic_labels, expected->labels);
    EXPECT_EQ(score->acoustic_labels[0].note, qs::Note::midi(60));
    EXPECT_EQ(score->acoustic_labels[1].note, qs::Note::midi(62));
    EXPECT_EQ(score->acoustic_labels[1].start, 100 * kMs);
    EXPECT_EQ(score->acoustic_phrases, qs::inference_phrases(score->acoustic_labels));

    // The inputs are kept by value beside the rows, so a later change of labels has all it needs
    // to cut again.
    ASSERT_TRUE(score->structured.has_value());
    EXPECT_EQ(score->structured->engine_score, b.engine);
    EXPECT_EQ(score->structured->phone_plan, b.plan);
    EXPECT_EQ(score->structured->authored_track, b.track);
    EXPECT_EQ(score->structured->acoustic_rows, expected->rows);
    // The held vowel counts as one note among the row labels but as two after the cut, once on key
    // 60 and once on key 62.
    EXPECT_EQ(score->note_count(0, 2), 1U);
    EXPECT_EQ(score->acoustic_note_count(0, 3), 2U);

    // Replacing the labels cuts the acoustic side again.
    auto moved = score->labels;
    // The end of one label and the start of the next move together, so the labels still join
    // without a gap or overlap.
    moved[0].end = 150 * kMs;
    moved[1].start = 150 * kMs;
    const auto rebuilt = score->with_labels(moved);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().display();
    // The expected cut uses the moved labels as timing, while engine score, plan and track stay as
    // they were.
    const auto recut = b.build(moved);
    ASSERT_TRUE(recut.has_value());
    expect_tiles(*recut, b.engine, moved);
    EXPECT_EQ(rebuilt->acoustic_labels, recut->labels);
    EXPECT_EQ(rebuilt->structured->acoustic_rows, recut->rows);
    // Moving labels changes no engine row: the stored score still has its boundary at 200 ms.
    EXPECT_EQ(rebuilt->structured->engine_score, b.engine);
}

struct StructuredCase {
    const char* name;
    // Receives the whole Builder, so a case can break the engine score, the plan, the track or
    // several at once.
    std::function<void(Builder&)> change;
    // Never empty in this table: each case must fail.
    std::string error;
};

void PrintTo(const StructuredCase& c, std::ostream* os) {
    *os << c.name;
}

class StructuredScoreFaults : public testing::TestWithParam<StructuredCase> {};

TEST_P(StructuredScoreFaults, FirstFaultInStepOrder) {
    // The unchanged slurred() input builds, as the test above shows, so the error comes from the
    // change alone.
    Builder b = slurred();
    GetParam().change(b);
    const auto score = qs::Score::from_structured(b.engine, b.plan, b.track);
    ASSERT_FALSE(score.has_value());
    EXPECT_EQ(score.error().display(), GetParam().error);
}

// One message covers a different track id and a different schema.
const std::string kUnbound =
    "invalid label at velmora.language/v2: authored track does not match the structured engine "
    "score";

// The cases follow the steps of the build: engine score, its plan, unused phones, the binding of
// the track, the row labels and last the acoustic rows. A fault in an early step hides those of
// later steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructuredScoreFaults,
    testing::Values(
        StructuredCase{"EngineScoreInvalid", [](Builder& b) { b.engine.rows.clear(); },
                       "invalid label at velmora.language/v2: engine score is empty"},
        StructuredCase{"PlanOfAnotherTrack", [](Builder& b) { b.plan.track_id = "voice-2"; },
                       "invalid label at velmora.language/v2: engine score provenance or track "
                       "does not match its phone plan"},
        StructuredCase{"UnusedPlanPhone",
                       [](Builder& b) {
                           // The phone is added after slurred() has finished its input, so its
                           // remaining values are set by hand. It lies at 400 to 500 ms, past the
                           // last row's end at 300, and no row refers to it.
                           b.phone("p3", "gap2");
                           b.plan.phones.back().phone = "pau";
                           b.plan.phones.back().weight = 1.0;
                           b.plan.phones.back().owner_kind = lang::PhoneOwnerKind::Gap;
                           b.plan.phones.back().start_100ns = 400 * kMs;
                           b.plan.phones.back().end_100ns = 500 * kMs;
                       },
                       "invalid label at velmora.language/v2: engine score omitted one or more "
                       "planned phones"},
        StructuredCase{"TrackOfAnotherTrack", [](Builder& b) { b.track.track_id = "voice-2"; },
                       kUnbound},
        StructuredCase{"OtherTrackSchema", [](Builder& b) { b.track.schema = "velmora.track/v1"; },
                       kUnbound},
        // The binding is checked before any label or acoustic row is built.
        StructuredCase{"BindingBeforeRows",
                       [](Builder& b) {
                           // A single trailing space is enough to break the match, so the schema
                           // is compared exactly. The next two changes add a bad note name and a
                           // note without length, which would each fail later and must not be
                           // reported.
                           b.track.schema = "velmora.track/v2 ";
                           b.engine.rows[0].contexts.e[0] = "H4";
                           b.track.notes[1].end_tick = b.track.notes[1].start_tick;
                       },
                       kUnbound},
        StructuredCase{"RowFaultPassedOn",
                       [](Builder& b) { b.engine.rows[1].contexts.e[0] = "H4"; },
                       R"(unsupported Sinsy note "H4" at velmora.language/v2:row:2)"},
        StructuredCase{"AcousticRowFaultPassedOn",
                       [](Builder& b) { b.track.notes[1].end_tick = b.track.notes[1].start_tick; },
                       "invalid timing: authored note n2 has no positive duration"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
