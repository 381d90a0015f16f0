#include <gtest/gtest.h>

#include <string>

#include "canned_module.hpp"
#include "velmora/surface/authored_track.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

using testing::nozzle_of;
using testing::registering;

language::PhonePlan one_phone_plan() {
    language::PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.track_schema = "velmora.track/v2";
    plan.track_id = "voice-1";
    language::PlannedPhone phone;
    phone.id = "n1.0";
    phone.owner_id = "n1";
    phone.source_note_ids = {"n1"};
    phone.phone = "a";
    phone.role = language::PhoneRole::Anchor;
    phone.weight = 1.0;
    phone.end_100ns = 100;
    plan.phones = {phone};
    plan.provenance = {"velmora.language/v2", "m", "1", "b", "vi", {"vi"}};
    return plan;
}

// A module whose finalize answers one row for the plan's one phone, after
// `change` (statements on `score`, `plan` and `edits`).
SorvaneNozzle finalizing_module(std::string_view change) {
    return nozzle_of(registering(
        "{id: 'lang.vi.canned', role: 'language', plan() { return {}; }, finalize(plan, edits) {\n"
        "  const groups = [16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3].map((n) => new "
        "Array(n).fill('xx'));\n"
        "  const contexts = {};\n"
        "  'pabcdefghij'.split('').forEach((k, i) => { contexts[k] = groups[i]; });\n"
        "  const score = {kind: 'vudazide_sinsy_v1', protocol: 'velmora.language/v2', trackId: "
        "plan.trackId, rows: [{rowId: 'n1.0/0', sourcePhoneId: 'n1.0', segmentIndex: 0, "
        "start100ns: 0, end100ns: 100, phoneme: 'a', noteId: 'n1', scoreStartTick: 0, "
        "scoreEndTick: 0, midi: null, contexts: contexts}], diagnostics: [], provenance: "
        "plan.provenance};\n" +
        std::string(change) + "\n  return score;\n}}"));
}

TEST(finalize_track, ReadsAndChecksTheScore) {
    struct Case {
        std::string name;
        std::string change;
        std::string failure;  // empty: finalised
    };
    const Case cases[] = {
        {"as planned", "", ""},
        {"the edits in order",
         "if (JSON.stringify(edits) !== "
         "'[{\"phoneId\":\"n1.0\",\"boundaryOffset100ns\":-5},{\"phoneId\":\"x\","
         "\"boundaryOffset100ns\":7}]') { throw new Error(JSON.stringify(edits)); }",
         ""},
        {"no score", "return {engineScore: null, diagnostics: []};",
         "language plugin finalize response omitted its result"},
        {"five values",
         "return {engineScore: [score.kind, score.protocol, score.trackId, score.rows, "
         "score.diagnostics]};",
         "language plugin finalize result: "},
        {"another track", "score.trackId = 'voice-2';",
         "Sorvane engine score: engine score provenance or track does not match its phone plan"},
        {"a phone left out", "score.rows[0].sourcePhoneId = 'n9.0';",
         "Sorvane engine score: engine row references unknown source phone `n9.0`"},
        {"a refusal is not retried", "return {kind: 'unsupported', message: 'no'};",
         "unsupported language route: no"},
    };
    for (const Case& c : cases) {
        auto score =
            finalizing_module(c.change).finalize(one_phone_plan(), {{"n1.0", -5}, {"x", 7}});
        if (c.failure.empty()) {
            EXPECT_TRUE(score) << c.name << ": " << score.error().display();
        } else {
            ASSERT_FALSE(score) << c.name;
            EXPECT_TRUE(score.error().display().starts_with(c.failure))
                << c.name << ": " << score.error().display();
        }
    }
    auto five = finalizing_module(
                    "return {engineScore: [score.kind, score.protocol, score.trackId, score.rows, "
                    "score.diagnostics]};")
                    .finalize(one_phone_plan(), {});
    ASSERT_FALSE(five);
    EXPECT_NE(five.error().display().find("struct EngineScore with 6 elements"), std::string::npos)
        << five.error().display();
}

TEST(finalize_track, TheTestModuleFinalisesAPlanThatMadeTheRoundTrip) {
    auto nozzle = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
    ASSERT_TRUE(nozzle) << nozzle.error().display();
    score::ScoreDocument doc;
    score::Note note;
    note.id = score::NoteId{1};
    note.end_tick = 480;
    note.midi = 60;
    note.lyric = "la";
    doc.notes = {note};
    auto plan = nozzle->plan_track(authored_track_from_score(doc, {}));
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(plan->provenance.bundle_hash, nozzle->manifest.bundle_hash);
    auto score = nozzle->finalize(*plan, {});
    ASSERT_TRUE(score) << score.error().display();
    EXPECT_EQ(score->provenance, plan->provenance);

    language::PhonePlan bare = *plan;
    for (language::PlannedPhone& phone : bare.phones) {
        phone.extra.clear();
    }
    EXPECT_EQ(nozzle->finalize(bare, {}).error().display(),
              "language plugin finalize: malformed \u2014 phone `n1.0` lost its vi data");
}

}  // namespace
}  // namespace velmora::surface
