/*
 * Checks the second step of talking to a language module: finalize sends a phone plan and timing
 * edits and reads back an engine score. A hand-built two-phone plan goes to small scripted modules
 * whose answers are altered case by case, to separate accepted forms from refused ones. An echoing
 * module then exposes the exact request, and the discovered test module finalizes a plan it made
 * itself. That last path needs plan_track first, because finalize depends on data the module left
 * on the phones.
 */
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

// Two phones of n1, planned for the route en, vi; the second carries a key
// of the module's own.
language::PhonePlan two_phone_plan() {
    language::PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.track_schema = "velmora.track/v2";
    plan.track_id = "voice-1";
    language::PlannedPhone r;
    r.id = "n1.0";
    r.owner_id = "n1";
    r.phone = "r";
    r.role = language::PhoneRole::Pre;
    r.weight = 1.0;
    r.end_100ns = 100;
    r.source_count = 2;
    // Copied from r, so owner, weight and source count carry over; the phones are then index 0 and
    // 1 of a source count of 2, and they meet at 100 without a gap.
    language::PlannedPhone a = r;
    a.id = "n1.1";
    a.source_note_ids = {"n1"};
    a.phone = "a";
    a.role = language::PhoneRole::Anchor;
    a.start_100ns = 100;
    a.end_100ns = 200;
    a.source_index = 1;
    a.velocity = 0.5;
    a.metadata = json::Value(std::string("m"));
    // Written beside the phone's fixed keys, as "own":1 in the request, not nested under a key for
    // extensions.
    a.extra = {{"own", json::Value(1)}};
    plan.phones = {r, a};
    plan.diagnostics = {
        {language::DiagnosticSeverity::Warning, "c", "d", std::nullopt, std::nullopt}};
    // In order: protocol, module id, module version, bundle hash, selected language, route. The
    // score must return these same values even though the nozzle's own id is lang.vi.canned,
    // because it is compared with the plan and not with the nozzle.
    plan.provenance = {"velmora.language/v2", "m", "1", "b", "vi", {"en", "vi"}};
    return plan;
}

// A module whose finalize answers one row per phone of the plan, after
// `change` (statements on `score`, `plan` and `edits`).
SorvaneNozzle finalizing_module(std::string_view change) {
    // The eleven group sizes pair with the letters of 'pabcdefghij' in turn, so p has 16 entries,
    // a has 5 and e has 60. change is pasted ahead of the final return, so it can edit score in
    // place, throw, or return something else entirely; its text must be complete statements.
    return nozzle_of(registering(
        "{id: 'lang.vi.canned', role: 'language', plan() { return {}; }, finalize(plan, edits) {\n"
        "  const groups = [16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3].map((n) => new "
        "Array(n).fill('xx'));\n"
        "  const contexts = {};\n"
        "  'pabcdefghij'.split('').forEach((k, i) => { contexts[k] = groups[i]; });\n"
        "  const rows = plan.phones.map((p) => ({rowId: p.id + '/0', sourcePhoneId: p.id, "
        "segmentIndex: 0, start100ns: p.start100ns, end100ns: p.end100ns, phoneme: p.phone, "
        "noteId: p.ownerId, scoreStartTick: 0, scoreEndTick: 0, midi: null, contexts: "
        "contexts}));\n"
        "  const score = {kind: 'vudazide_sinsy_v1', protocol: 'velmora.language/v2', trackId: "
        "plan.trackId, rows: rows, diagnostics: [], provenance: plan.provenance};\n" +
        std::string(change) + "\n  return score;\n}}"));
}

TEST(finalize_track, ReadsAndChecksTheScore) {
    struct Case {
        std::string name;
        std::string change;
        // Matched as a prefix, since the decoder's own wording follows in the case of five values.
        std::string failure;  // empty: finalised
    };
    // Five cases end here: the track id and four provenance fields are each changed alone, and one
    // difference is enough.
    const std::string mismatch =
        "Sorvane engine score: engine score provenance or track does not match its phone plan";
    // The score may be returned bare, as in the first case, or wrapped under engineScore. Neither
    // an error diagnostic nor an edit for the unplanned phone x makes finalize fail. With the
    // first row renamed to n9.0, phone n1.0 has no row either, yet the unknown reference is the
    // error reported.
    const Case cases[] = {
        {"as planned", "", ""},
        {"the edits in order",
         "if (JSON.stringify(edits) !== "
         "'[{\"phoneId\":\"n1.0\",\"boundaryOffset100ns\":-5},{\"phoneId\":\"x\","
         "\"boundaryOffset100ns\":7}]') { throw new Error(JSON.stringify(edits)); }",
         ""},
        {"the other keys of the answer have no effect",
         "return {engineScore: score, phonePlan: {}, timingEdits: [], diagnostics: [{severity: "
         "'error', code: 'z', message: 'm'}]};",
         ""},
        {"an error diagnostic of the score",
         "score.diagnostics = [{severity: 'error', code: "
         "'z', message: 'm'}];",
         ""},
        {"no score", "return {engineScore: null, diagnostics: []};",
         "language plugin finalize response omitted its result"},
        {"five values",
         "return {engineScore: [score.kind, score.protocol, score.trackId, score.rows, "
         "score.diagnostics]};",
         "language plugin finalize result: "},
        {"another track", "score.trackId = 'voice-2';", mismatch},
        {"the module's own id",
         "score.provenance = Object.assign({}, plan.provenance, "
         "{moduleId: 'lang.vi.canned'});",
         mismatch},
        {"the module's own version",
         "score.provenance = Object.assign({}, plan.provenance, "
         "{moduleVersion: '9'});",
         mismatch},
        {"the module's own bundle hash",
         "score.provenance = Object.assign({}, plan.provenance, "
         "{bundleHash: ''});",
         mismatch},
        {"only the accepted language",
         "score.provenance = Object.assign({}, plan.provenance, "
         "{route: ['vi']});",
         mismatch},
        {"another kind", "score.kind = 'other';",
         "Sorvane engine score: incompatible language schema"},
        {"an unknown phone", "score.rows[0].sourcePhoneId = 'n9.0';",
         "Sorvane engine score: engine row references unknown source phone `n9.0`"},
        {"a phone left out", "score.rows.pop();",
         "Sorvane engine score: engine score omitted one or more planned phones"},
        {"a refusal is not retried", "return {kind: 'unsupported', message: 'no'};",
         "unsupported language route: no"},
    };
    for (const Case& c : cases) {
        auto score =
            finalizing_module(c.change).finalize(two_phone_plan(), {{"n1.0", -5}, {"x", 7}});
        if (c.failure.empty()) {
            EXPECT_TRUE(score) << c.name << ": " << score.error().display();
        } else {
            ASSERT_FALSE(score) << c.name;
            EXPECT_TRUE(score.error().display().starts_with(c.failure))
                << c.name << ": " << score.error().display();
        }
    }
    // The table compares only text; this checks the error kind that calling code can branch on.
    auto refused = finalizing_module("return {kind: 'unsupported', message: 'no'};")
                       .finalize(two_phone_plan(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PlanError::Kind::UnsupportedRoute);
    // An array of five lacks provenance, the sixth member, and the message names the count
    // expected.
    auto five = finalizing_module(
                    "return {engineScore: [score.kind, score.protocol, score.trackId, score.rows, "
                    "score.diagnostics]};")
                    .finalize(two_phone_plan(), {});
    ASSERT_FALSE(five);
    EXPECT_NE(five.error().display().find("struct EngineScore with 6 elements"), std::string::npos)
        << five.error().display();
}

// The exact request, read back from a module that echoes it: no edits as [],
// no source note ids, velocity or diagnostic owners where there are none,
// null metadata and note, and the module's own key back on its phone.
TEST(finalize_track, TheFinalizeRequest) {
    const SorvaneNozzle echo = nozzle_of(
        testing::canned_module("lang.vi.canned", {{"finalize", std::string(testlang::echo)}}));
    auto score = echo.finalize(two_phone_plan(), {});
    ASSERT_FALSE(score);
    const std::string prefix = "language plugin finalize: echo \u2014 ";
    const std::string failure = score.error().display();
    ASSERT_TRUE(failure.starts_with(prefix)) << failure;
    // Default values such as ghost false and tone 0 are written out, unlike the absent optional
    // fields. Phone keys are sorted together with the module's own, which puts own between note
    // and ownerId.
    EXPECT_EQ(
        failure.substr(prefix.size()),
        R"({"op":"finalize","protocol":"velmora.plugin/v1","config":{},"plan":{"diagnostics":[{"code":"c","message":"d","severity":"warning"}],"phones":[{"end100ns":100,"ghost":false,"id":"n1.0","metadata":null,"note":null,"ownerId":"n1","ownerKind":"note","phone":"r","role":"pre","sourceCount":2,"sourceIndex":0,"start100ns":0,"tone":0,"vacuum":false,"vowelSign":0,"weight":1.0},{"end100ns":200,"ghost":false,"id":"n1.1","metadata":"m","note":null,"own":1,"ownerId":"n1","ownerKind":"note","phone":"a","role":"anchor","sourceCount":2,"sourceIndex":1,"sourceNoteIds":["n1"],"start100ns":100,"tone":0,"vacuum":false,"velocity":0.5,"vowelSign":0,"weight":1.0}],"protocol":"velmora.language/v2","provenance":{"bundleHash":"b","moduleId":"m","moduleVersion":"1","protocol":"velmora.language/v2","route":["en","vi"],"selectedLanguage":"vi"},"trackId":"voice-1","trackSchema":"velmora.track/v2"},"timingEdits":[]})");
}

TEST(finalize_track, TheTestModuleFinalisesAPlanThatMadeTheRoundTrip) {
    auto nozzle = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
    ASSERT_TRUE(nozzle) << nozzle.error().display();
    const score::ScoreDocument doc = testing::la();
    auto plan = nozzle->plan_track(authored_track_from_score(doc, {}));
    ASSERT_TRUE(plan) << plan.error().display();
    // The plan carries the hash of the bundle that made it, and finalize must hand the same
    // provenance on to the score.
    EXPECT_EQ(plan->provenance.bundle_hash, nozzle->manifest.bundle_hash);
    auto score = nozzle->finalize(*plan, {});
    ASSERT_TRUE(score) << score.error().display();
    EXPECT_EQ(score->provenance, plan->provenance);

    // A copy without extra behaves like a plan whose unknown keys were dropped on the way. The
    // module keeps its own data there and refuses at the first phone, so code that reads and
    // rewrites plans has to preserve extra.
    language::PhonePlan bare = *plan;
    for (language::PlannedPhone& phone : bare.phones) {
        phone.extra.clear();
    }
    EXPECT_EQ(nozzle->finalize(bare, {}).error().display(),
              "language plugin finalize: malformed \u2014 phone `n1.0` lost its vi data");
}

}  // namespace
}  // namespace velmora::surface
