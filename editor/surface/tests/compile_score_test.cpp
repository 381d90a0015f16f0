/*
 * Runs whole scores through the nozzle with the test language module and checks what comes out: a
 * plan and engine score the engine accepts, timing edits converted from ticks to 100 ns units, and
 * an error when a tempo cannot time a note. The fixture finds the module before each test, and
 * each case then hands a new document to compile_score, which plans and finalizes it in one call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvantel/score/score.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

score::Note sung(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::string lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 62;
    n.lyric = std::move(lyric);
    return n;
}

class compile_score : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the bodies may use nozzle
        // without checking that discovery worked.
        auto found = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
        ASSERT_TRUE(found) << found.error().display();
        nozzle = std::move(*found);
    }
    SorvaneNozzle nozzle;
};

TEST_F(compile_score, ASongTheEngineAccepts) {
    score::ScoreDocument doc;
    doc.notes = {sung(1, 0, 480, "la"), sung(2, 480, 960, "+"), sung(3, 1440, 2400, "Việt Nam")};
    auto compiled = nozzle.compile_score(doc, {});
    ASSERT_TRUE(compiled) << compiled.error().display();
    EXPECT_TRUE(compiled->engine_score.validate_against(compiled->plan));
    EXPECT_TRUE(compiled->timing_edits.empty());
    EXPECT_FALSE(compiled->pitch_influence_policy);
    auto engine = quorvantel::score::Score::from_structured(compiled->engine_score, compiled->plan,
                                                            compiled->track);
    EXPECT_TRUE(engine) << engine.error().display();
}

TEST_F(compile_score, NoteEditsGoThroughTheTempoMap) {
    struct Case {
        std::string name;
        std::vector<language::TempoPoint> map;
        double tempo_bpm = 120.0;
        std::uint64_t edited = 1;  // the note with the edit, of "la" at 0 and "la" at 480
        // Ticks by segment index: {0, 240} moves n1.1, and its zero yields no edit for n1.0.
        std::vector<std::int32_t> offsets;
        std::int32_t nudge = 0;
        std::string edits;  // "phone value" each
        std::uint32_t ppq = 480;
    };
    // At ppq 480 and 120 BPM a beat lasts 5000000 units of 100 ns, so 240 ticks give 2500000 and
    // the 10-tick nudge 104166.7, rounded to 104167. Past the change to 60 BPM the same 240 ticks
    // take 5000000. For the first note the nudge would land at tick -10, which is held at 0; an
    // edit of 0 is still emitted there, unlike for a zero offset.
    const Case cases[] = {
        {"an offset on the vowel", {{0, 120.0}}, 120.0, 1, {0, 240}, 0, "n1.1 2500000"},
        {"480 ticks are half a second", {{0, 120.0}}, 120.0, 1, {0, 480}, 0, "n1.1 5000000"},
        {"a nudge moves only the first segment", {{0, 120.0}}, 120.0, 2, {}, -10, "n2.0 -104167"},
        {"an edit before the start converts to 0", {{0, 120.0}}, 120.0, 1, {}, -10, "n1.0 0"},
        {"through a tempo change",
         {{0, 120.0}, {480, 60.0}},
         120.0,
         2,
         {0, 240},
         0,
         "n2.1 5000000"},
        {"a base tempo of 0 follows the map", {{0, 120.0}}, 0.0, 1, {0, 240}, 0, "n1.1 2500000"},
        {"no map: the base tempo", {}, 90.0, 1, {0, 240}, 0, "n1.1 3333333"},
        // A stored ppq of 0 is timed as 1, as the module timed the plan.
        {"ppq 0 counts as 1", {{0, 120.0}}, 120.0, 1, {0, 1}, 0, "n1.1 5000000", 0},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc;
        doc.tempo_map = c.map;
        doc.tempo_bpm = c.tempo_bpm;
        doc.ppq = c.ppq;
        doc.notes = {sung(1, 0, 480, "la"), sung(2, 480, 960, "la")};
        // edited is a note id counted from 1, while the vector counts from 0.
        doc.notes[c.edited - 1].timing_boundary_offsets = c.offsets;
        doc.notes[c.edited - 1].timing_nudge_ticks = c.nudge;
        auto compiled = nozzle.compile_score(doc, {});
        ASSERT_TRUE(compiled) << c.name << ": " << compiled.error().display();
        std::string edits;
        for (const language::TimingEdit& edit : compiled->timing_edits) {
            edits += fmt::format("{}{} {}", edits.empty() ? "" : ", ", edit.phone_id,
                                 edit.boundary_offset_100ns);
        }
        EXPECT_EQ(edits, c.edits) << c.name;
    }
}

// A tempo that leaves a note no time (or a time past what a label holds)
// is named with the range the editor sets, before the module plans an empty
// score; tempos outside that range that still time every note plan.
TEST_F(compile_score, ATempoThatLeavesANoteNoTimeIsNamed) {
    // At 1e300 BPM a note shrinks to nothing, at 1e-300 it outgrows a label's time range. With the
    // extreme tempo starting at tick 480, the first note still fits and the second is named. 1000
    // and 5 BPM give a 480-tick note 60 ms and 12 s, which can both be written.
    const struct {
        std::vector<language::TempoPoint> map;
        std::string failure;  // empty: planned
    } cases[] = {
        {{{0, 1e300}},
         "the note at tick 0 cannot be timed at 1e+300 BPM; set a tempo from 20 to 400 BPM"},
        {{{0, 1e-300}},
         "the note at tick 0 cannot be timed at 1e-300 BPM; set a tempo from 20 to 400 BPM"},
        {{{0, 120.0}, {480, 1e300}},
         "the note at tick 480 cannot be timed at 1e+300 BPM; set a tempo from 20 to 400 BPM"},
        {{{0, 1000.0}}, ""},
        {{{0, 5.0}}, ""},
    };
    for (const auto& c : cases) {
        score::ScoreDocument doc;
        doc.replace_tempo_map(c.map);
        doc.notes = {sung(1, 0, 480, "la"), sung(2, 480, 960, "la")};
        auto compiled = nozzle.compile_score(doc, {});
        if (c.failure.empty()) {
            EXPECT_TRUE(compiled) << c.map.front().bpm << ": " << compiled.error().display();
        } else {
            ASSERT_FALSE(compiled) << c.failure;
            EXPECT_EQ(compiled.error().display(), c.failure);
        }
    }
}

}  // namespace
}  // namespace velmora::surface
