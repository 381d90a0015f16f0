#include <gtest/gtest.h>

#include <string>

#include "velmora/surface/label_export.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

// "la" on n1, 0 to 480 ticks at 120 bpm.
score::ScoreDocument la() {
    score::ScoreDocument doc;
    score::Note n;
    n.id = score::NoteId{1};
    n.end_tick = 480;
    n.midi = 60;
    n.lyric = "la";
    doc.notes = {n};
    return doc;
}

std::expected<LabelExport, PlanError> labels(const score::ScoreDocument& doc) {
    return plan_active_voice(testlang::plugins_dir(), doc);
}

TEST(label_export, OneLinePerRowInEachText) {
    auto exported = labels(la());
    ASSERT_TRUE(exported) << exported.error().display();
    EXPECT_EQ(exported->monophone_labels, "0 600000 r\n600000 5000000 a\n5000000 10000000 pau\n");
    EXPECT_EQ(exported->row_count, 3u);
    EXPECT_TRUE(exported->diagnostic_messages.empty());
    const std::string& full = exported->full_context_labels;
    EXPECT_TRUE(full.starts_with("0 600000 xx@xx^xx-r+a=pau_xx%")) << full;
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 3);
    EXPECT_NE(full.find("\n600000 5000000 xx@xx^r-a+pau=xx_"), std::string::npos) << full;
    EXPECT_TRUE(full.ends_with("\n"));
}

TEST(label_export, TheCastChoosesTheModuleAndItsParameters) {
    struct Case {
        std::string name;
        std::string plugin_id;
        std::string parameters_under;
        std::string result;  // the end of "r", or the failure
    };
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
        const std::string result = exported ? exported->monophone_labels.substr(
                                                  2, exported->monophone_labels.find(' ', 2) - 2)
                                            : exported.error().display();
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(label_export, ALineBreakInALabelIsRefused) {
    auto nozzle = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
    ASSERT_TRUE(nozzle) << nozzle.error().display();
    const std::string naming = "contexts.e[0] = note.name;";
    const std::size_t at = nozzle->source.find(naming);
    ASSERT_NE(at, std::string::npos);
    nozzle->source.replace(at, naming.size(), "contexts.e[0] = note.name + '\\n';");
    EXPECT_EQ(nozzle->export_labels(la(), {}).error().display(),
              "label export: engine row 0 holds a line break");
}

}  // namespace
}  // namespace velmora::surface
