/*
 * Exercises scores that carry authored notes beside their timing labels, and the debug events
 * logged while such scores are built. Most tests start from a Builder, turn it into a score
 * through the local helper, and then check relabelling, distinct note counts or the note sounding
 * in each frame. The logging tests instead capture the output of a build and compare its lines.
 * They share the one logger a process can install, so a test that comes too late skips itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structured_builder.hpp"
#include "velmora/base/log.hpp"

namespace {

using namespace score_test;
namespace vb = velmora::base;

// A structured score put together from its parts, as from_structured would.
qs::Score structured_score(const Builder& b) {
    // The same labels serve as the score's timing and as input to the acoustic build, so both
    // describe one time line. The phrases are derived from the acoustic labels and must be
    // computed after those are assigned.
    qs::Score score = qs::Score::from_plain_labels(b.labels());
    auto acoustic = b.build(score.labels);
    EXPECT_TRUE(acoustic.has_value()) << acoustic.error().display();
    score.acoustic_labels = acoustic->labels;
    score.acoustic_phrases = qs::inference_phrases(score.acoustic_labels);
    score.structured = qs::StructuredScore{b.engine, b.plan, b.track, acoustic->rows};
    return score;
}

// Two slurred notes over one row, then a row of its own without notes.
Builder slurred_pair() {
    // At one tick per millisecond, p1 covers [0, 200] ms and the slur changes note at 100 ms. The
    // build therefore splits its single row into an n1 piece and an n2 piece, and p2 adds a third
    // row without notes.
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    b.phone("p1", "n1").phone("p2", "gap1");
    b.row("p1", "k", 0, 200, "n1").row("p2", "pau", 200, 300);
    return b;
}

TEST(StructuredScore, WithLabelsRebuildsAcousticRows) {
    const qs::Score score = structured_score(slurred_pair());
    ASSERT_EQ(score.acoustic_labels.size(), 3U);
    auto moved = score.labels;
    // Both labels move so that they still meet, now at 150 ms instead of 200. The authored change
    // of note stays at 100 ms, so only the second piece of p1 shrinks, from [100, 200] to [100,
    // 150].
    moved[0].end = 150 * kMs;
    moved[1].start = 150 * kMs;
    const auto rebuilt = score.with_labels(moved);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().display();
    EXPECT_EQ(rebuilt->labels, moved);
    EXPECT_EQ(rebuilt->phrases, qs::inference_phrases(moved));
    ASSERT_TRUE(rebuilt->structured.has_value());
    EXPECT_EQ(rebuilt->structured->engine_score, score.structured->engine_score);
    EXPECT_EQ(rebuilt->structured->authored_track, score.structured->authored_track);
    // The pieces of p1 now tile its corrected interval [0, 150 ms].
    ASSERT_EQ(rebuilt->acoustic_labels.size(), 3U);
    EXPECT_EQ(rebuilt->acoustic_labels[0].end, 100 * kMs);
    EXPECT_EQ(rebuilt->acoustic_labels[1].end, 150 * kMs);
    EXPECT_EQ(rebuilt->acoustic_labels[2].start, 150 * kMs);
    EXPECT_EQ(rebuilt->acoustic_phrases, qs::inference_phrases(rebuilt->acoustic_labels));
    EXPECT_EQ(rebuilt->structured->acoustic_rows.size(), 3U);

    // A failure of the rebuild is returned unchanged.
    moved.pop_back();
    // One label is left for two engine rows, and the rebuild needs one label per row.
    EXPECT_EQ(score.with_labels(moved).error().display(),
              "invalid timing: structured timing changed the Sorvane row count");
}

TEST(StructuredScore, NoteCounts) {
    Builder b = slurred_pair();
    // These two rows name notes only in their engine note_id, while their phone p2 has no authored
    // notes. That separates the two counts: the engine count sees n1 and n2 here, the acoustic
    // count sees nothing.
    b.row("p2", "pau", 300, 400, "n1");
    b.row("p2", "pau", 400, 500, "n2");
    const qs::Score score = structured_score(b);
    // Engine rows: n1, none, n1, n2.
    EXPECT_EQ(score.note_count(0, 4), 2U);
    // Rows 0 and 2 both name n1, which counts once.
    EXPECT_EQ(score.note_count(0, 3), 1U);
    EXPECT_EQ(score.note_count(1, 2), 0U);
    // An end past the last row is cut to the row count, leaving n1 and n2.
    EXPECT_EQ(score.note_count(2, 99), 2U);
    EXPECT_EQ(score.note_count(3, 3), 0U);
    // Acoustic rows: [n1], [n2], [], [], [] -- p2 keeps its empty list.
    EXPECT_EQ(score.acoustic_note_count(0, 5), 2U);
    EXPECT_EQ(score.acoustic_note_count(1, 5), 1U);
    EXPECT_EQ(score.acoustic_note_count(2, 5), 0U);
    EXPECT_EQ(score.acoustic_note_count(1, 1), 0U);
    EXPECT_EQ(score.acoustic_note_count(qs::InferencePhrase{0, 2, true}), 2U);

    // Without a structured part there are no note ids to look up, so both counts are zero even
    // though the labels exist.
    const qs::Score plain = qs::Score::from_plain_labels(b.labels());
    EXPECT_EQ(plain.note_count(0, 4), 0U);
    EXPECT_EQ(plain.acoustic_note_count(0, 4), 0U);
}

TEST(StructuredScore, NoteListedBySeveralRowsCountedOnce) {
    Builder b;
    // The row ends at 300 ms, exactly where n2 starts, so n2 gets no piece of it and both pieces
    // belong to n1.
    b.note("n1", 0, 300, 60, {"start"}).note("n2", 300, 400, 62, {"stop"});
    b.phone("p1", "n1").row("p1", "a", 0, 300);
    const qs::Score score = structured_score(b);
    ASSERT_EQ(score.structured->acoustic_rows.size(), 2U);  // two vowel pieces of n1
    EXPECT_EQ(score.acoustic_note_count(0, 2), 1U);
}

TEST(StructuredScore, AuthoredFrameNotes) {
    const qs::Score score = structured_score(slurred_pair());
    const auto frames = score.authored_frame_notes();
    ASSERT_TRUE(frames.has_value()) << frames.error().display();
    ASSERT_TRUE(frames->has_value());
    const auto& notes = **frames;
    // The labels span 300 ms, which gives 30 frames of 10 ms: ten for n1, ten for n2 and ten for
    // p2, whose entries are null.
    ASSERT_EQ(notes.size(), 30U);
    for (std::size_t f = 0; f < notes.size(); ++f) {
        const char* expected = f < 10 ? "n1" : f < 20 ? "n2" : nullptr;
        if (expected == nullptr) {
            EXPECT_EQ(notes[f], nullptr) << "frame " << f;
        } else {
            ASSERT_NE(notes[f], nullptr) << "frame " << f;
            EXPECT_EQ(*notes[f], expected) << "frame " << f;
        }
    }
    // Borrowed from the score's own rows.
    EXPECT_EQ(notes[0], &score.structured->acoustic_rows[0].note_ids[0]);

    // A plain score is not an error: the call succeeds with an empty optional, so callers have to
    // check both layers.
    const auto plain = qs::Score::from_plain_labels(score.labels).authored_frame_notes();
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->has_value());
}

TEST(StructuredScore, AuthoredFrameNotesPassOnGeometryFailures) {
    qs::Score score = structured_score(slurred_pair());
    // Gives the second piece zero length after the build, which shows that the frames are computed
    // from the current acoustic labels on each call.
    score.acoustic_labels[1].end = score.acoustic_labels[1].start;
    EXPECT_EQ(score.authored_frame_notes().error().display(),
              "invalid timing: frame geometry requires positive label durations");
}

// ---- diagnostics ----

bool install(vb::LogFilter filter, vb::LogLineFormat format, const vb::LogCapture& capture) {
    // Installing fails once the process has a logger, and the callers then skip. When these tests
    // share one process, at most one of them really checks its output; running each in its own
    // process exercises them all.
    return vb::install_logger(vb::Logger(std::move(filter), format, capture.writer())).has_value();
}

TEST(StructuredScoreLog, DebugEventsWithTheirFields) {
    vb::LogCapture capture;
    if (!install(*vb::LogFilter::parse("quorvantel::score=debug"), vb::LogLineFormat::Json,
                 capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    ASSERT_TRUE(slurred_pair().build().has_value());
    const auto lines = capture.lines();
    // One event for the slur split of p1, one alignment event each for p1 and p2, and one summary.
    // The checks below index the lines, so the order in which the build emits them matters.
    ASSERT_EQ(lines.size(), 4U);
    const auto has = [](const std::string& line, const std::string& part) {
        return line.find(part) != std::string::npos;
    };
    for (const auto& line : lines) {
        EXPECT_TRUE(has(line, R"("level":"DEBUG")")) << line;
        EXPECT_TRUE(has(line, R"("target":"quorvantel::score")")) << line;
    }
    // The lists are logged as strings, not JSON arrays, hence the escaped quotes around the note
    // ids.
    EXPECT_TRUE(has(lines[0],
                    R"({"message":"private slur MIDI segmentation for acoustic model",)"
                    R"("source_phone_id":"p1","synthetic_boundaries":0,"slur_notes":2,)"
                    R"("midi":"[60, 62]","note_ids":"[\"n1\", \"n2\"]","private_segments":2})"))
        << lines[0];
    EXPECT_TRUE(has(lines[1],
                    R"({"message":"private acoustic rows aligned","source_phone_id":"p1",)"
                    R"("acoustic_rows":2,"midi":"[60, 62]","source_notes":"[\"n1\", \"n2\"]",)"
                    R"("timed_start_delta_ms":0.0,"constrained_boundaries":0})"))
        << lines[1];
    // With no authored note, p2 still reports key 60, which is the key of both the builder's
    // timing label and its default note name C4.
    EXPECT_TRUE(has(lines[2],
                    R"({"message":"private acoustic rows aligned","source_phone_id":"p2",)"
                    R"("acoustic_rows":1,"midi":"[60]","source_notes":"[\"\"]",)"))
        << lines[2];
    EXPECT_TRUE(has(
        lines[3], R"({"message":"stable private acoustic rows aligned to corrected phone timing",)"
                  R"("track_id":"voice-1","timing_rows":2,"acoustic_rows":3,"authored_spans":2,)"
                  R"("midi_sequence":"[60, 62, 60]"})"))
        << lines[3];
}

TEST(StructuredScoreLog, StructuredScorePrepared) {
    vb::LogCapture capture;
    if (!install(*vb::LogFilter::parse("quorvantel::score=debug"), vb::LogLineFormat::Json,
                 capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    Builder b = slurred_pair();
    // The third phone makes the logged counts tell apart: three timing rows and planned phones,
    // two authored notes, and four inference rows because p1 is split in two.
    b.phone("p3", "gap2").row("p3", "sil", 300, 400);
    // from_structured needs full context groups, owner kinds and phone times, which the builder
    // leaves unset until this call; it must follow the last row and phone added.
    b.complete();
    ASSERT_TRUE(qs::Score::from_structured(b.engine, b.plan, b.track).has_value());
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    // The events of the acoustic rows come first; this one closes the score.
    EXPECT_NE(lines.back().find(
                  R"("level":"DEBUG","fields":)"
                  R"({"message":"structured score prepared with private authored pitch rows",)"
                  R"("track_id":"voice-1","timing_rows":3,"inference_rows":4,)"
                  R"("planned_phones":3,"authored_notes":2},"target":"quorvantel::score"})"),
              std::string::npos)
        << lines.back();
}

TEST(StructuredScoreLog, NothingBelowInfo) {
    vb::LogCapture capture;
    if (!install(*vb::LogFilter::parse("quorvantel=info"), vb::LogLineFormat::Json, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    // Both entry points run under the info filter, the bare row build and the full score, and
    // neither may write a line.
    ASSERT_TRUE(slurred_pair().build().has_value());
    Builder b = slurred_pair();
    b.complete();
    ASSERT_TRUE(qs::Score::from_structured(b.engine, b.plan, b.track).has_value());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(StructuredScoreLog, ProjectTextsStayOneQuotedToken) {
    vb::LogCapture capture;
    if (!install(*vb::LogFilter::parse("debug"), vb::LogLineFormat::Pretty, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    Builder b;
    // The value holds a space, a key=value pair and a line break, each of which could make one
    // field read as several fields or as a second event.
    const std::string crafted = "x elapsed_ms=0\nINFO fake";
    b.note(crafted, 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    // The owner repeats the crafted note id, so the phone belongs to that note and the slur to n2
    // applies.
    b.phone(crafted, "x elapsed_ms=0\nINFO fake").row(crafted, "k", 0, 200);
    ASSERT_TRUE(b.build().has_value());
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // In this raw string \n is a backslash and a letter: the line break must appear escaped,
    // inside the quotes.
    EXPECT_NE(lines[0].find(R"(source_phone_id="x elapsed_ms=0\nINFO fake")"), std::string::npos)
        << lines[0];
}

}  // namespace
