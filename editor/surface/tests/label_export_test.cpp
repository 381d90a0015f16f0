/*
 * Checks label export from score to text: the cast selects a module, the score is planned and
 * finalized, and engine rows become lines in a monophone text and in a full-context text.
 * Diagnostic messages and module parameters are followed through the same call. The last test
 * replaces the module with canned answers, because a context with a line break has to be put into
 * the score by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "canned_module.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

using testing::la;

std::expected<LabelExport, PlanError> labels(const score::ScoreDocument& doc) {
    return plan_active_voice(testlang::plugins_dir(), doc);
}

TEST(label_export, OneLinePerRowInEachText) {
    auto exported = labels(la());
    ASSERT_TRUE(exported) << exported.error().display();
    // 480 ticks at 120 BPM last 5000000 units of 100 ns: r takes the first 600000 (60 ms), a the
    // rest, and pau the one-beat tail up to 10000000.
    EXPECT_EQ(exported->monophone_labels, "0 600000 r\n600000 5000000 a\n5000000 10000000 pau\n");
    EXPECT_EQ(exported->row_count, 3u);
    EXPECT_TRUE(exported->diagnostic_messages.empty());
    const std::string& full = exported->full_context_labels;
    // After the first field the phones stand in order: two before, the current one and two after,
    // with xx where there is none.
    EXPECT_TRUE(full.starts_with("0 600000 xx@xx^xx-r+a=pau_xx%")) << full;
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 3);
    EXPECT_NE(full.find("\n600000 5000000 xx@xx^r-a+pau=xx_"), std::string::npos) << full;
    EXPECT_TRUE(full.ends_with("\n"));

    // Two rows, the first from 0 to 1,250,000.
    score::ScoreDocument two = la();
    // 120 ticks are 1250000 units; the tail stays one beat, 5000000, and so ends at 6250000.
    two.notes[0].end_tick = 120;
    two.notes[0].lyric = "a";
    auto short_note = labels(two);
    ASSERT_TRUE(short_note) << short_note.error().display();
    EXPECT_EQ(short_note->monophone_labels, "0 1250000 a\n1250000 6250000 pau\n");
    EXPECT_EQ(short_note->row_count, 2u);
    const std::string& contexts = short_note->full_context_labels;
    EXPECT_EQ(std::count(contexts.begin(), contexts.end(), '\n'), 2);
    EXPECT_TRUE(contexts.starts_with("0 1250000 xx@xx^xx-a+pau=xx_")) << contexts;
    EXPECT_NE(contexts.find("\n1250000 6250000 xx@xx^a-pau+xx=xx_"), std::string::npos) << contexts;
    EXPECT_TRUE(contexts.ends_with("\n"));
}

TEST(label_export, TheScoresMessagesInOrder) {
    score::ScoreDocument doc = la();
    doc.notes[0].lyric = "xyz";
    score::Note second = doc.notes[0];
    second.id = score::NoteId{2};
    second.start_tick = 480;
    second.end_tick = 960;
    // The letter and both marks are separate code points here; the message shows the a and the
    // acute already composed, with the grave left over.
    second.lyric = "a\u0301\u0300";
    doc.notes.push_back(second);
    auto exported = labels(doc);
    ASSERT_TRUE(exported) << exported.error().display();
    EXPECT_EQ(
        exported->diagnostic_messages,
        (std::vector<std::string>{"`xyz` is not a Vietnamese syllable; singing it as a",
                                  "`\u00e1\u0300` has more than one tone mark; the first counts"}));
}

TEST(label_export, TheCastChoosesTheModuleAndItsParameters) {
    struct Case {
        std::string name;
        std::string plugin_id;
        std::string parameters_under;
        std::string result;  // the end of "r", or the failure
    };
    // consonantMs 100 comes out as 1000000 units. When the parameters lie under another module's
    // id they have no effect, and r keeps its 600000.
    const Case cases[] = {
        {"by language", "", "lang.vi.test", "1000000"},
        {"an id of spaces is no id", "   ", "lang.vi.test", "1000000"},
        {"by id", "lang.vi.test", "lang.vi.test", "1000000"},
        {"an id is taken untrimmed", " lang.vi.test", "lang.vi.test",
         "language module missing:  lang.vi.test"},
        {"parameters of another module", "lang.vi.test", "lang.vi.other", "600000"},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc = la();
        doc.casts[0].language_plugin_id = c.plugin_id;
        doc.casts[0].plugin_parameters[c.parameters_under] = {{"consonantMs", json::Value(100)}};
        auto exported = labels(doc);
        // The label text starts with "0 ", so the end time begins at offset 2 and runs to the next
        // space; for "0 1000000 r" that is 9 - 2 = 7 characters.
        const std::string result = exported ? exported->monophone_labels.substr(
                                                  2, exported->monophone_labels.find(' ', 2) - 2)
                                            : exported.error().display();
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// A canned module answering lang.vi.test's own plan of "la" and its score,
// with a line feed in one context of the first row.
TEST(label_export, ALineBreakInALabelIsRefused) {
    auto test_module = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
    ASSERT_TRUE(test_module) << test_module.error().display();
    auto compiled = test_module->compile_score(la(), {});
    ASSERT_TRUE(compiled) << compiled.error().display();
    language::EngineScore score = compiled->engine_score;
    score.rows[0].contexts.e[0] = "C4\n";
    SorvaneNozzle canned = testing::nozzle_of(testing::canned_module(
        "lang.vi.canned",
        {{"plan",
          "{\"phonePlan\":" + json::to_compact(language::to_json_value(compiled->plan)) + "}"},
         {"finalize", "{\"engineScore\":" + language::to_compact_json(score) + "}"}}));
    // The canned plan and score carry lang.vi.test's provenance, so the nozzle takes that module's
    // manifest in place of its default one.
    canned.manifest = test_module->manifest;
    EXPECT_EQ(canned.export_labels(la(), {}).error().display(),
              "label export: engine row 0 holds a line break");
    // The same score without the line feed passes, so the break itself caused the refusal, not the
    // changed context or the canned module.
    score.rows[0].contexts.e[0] = "C4";
    canned = testing::nozzle_of(testing::canned_module(
        "lang.vi.canned",
        {{"plan",
          "{\"phonePlan\":" + json::to_compact(language::to_json_value(compiled->plan)) + "}"},
         {"finalize", "{\"engineScore\":" + language::to_compact_json(score) + "}"}}));
    canned.manifest = test_module->manifest;
    auto exported = canned.export_labels(la(), {});
    ASSERT_TRUE(exported) << exported.error().display();
    EXPECT_EQ(exported->row_count, 3u);
}

}  // namespace
}  // namespace velmora::surface
