/*
 * Tests how plan_track asks a language module, written here as inline JavaScript, for a phone plan
 * and turns the answer into a plan or an error. planning_module builds the module from two script
 * fragments and track_of builds the request; the tests vary these and compare the outcome. The
 * first test covers the walk along the language route and the second the decoding and checking of
 * an answer. The third turns the direction round: the script inspects what it was sent and throws
 * when that differs.
 */
#include <gtest/gtest.h>

#include <string>

#include "canned_module.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::surface {
namespace {

using testing::nozzle_of;
using testing::registering;

// A module whose plan answers one valid phone for the offered language L,
// after `refuse` (a condition on L) and `change` (statements on `plan` and
// `track`) had their say.
SorvaneNozzle planning_module(std::string_view refuse, std::string_view change) {
    // Both fragments are pasted into the source as they stand, so they must be valid JavaScript in
    // their place. `refuse` is evaluated before `plan` is declared and can use only `track`,
    // `params` and L; it may also throw, which gives a failure other than a refusal. `change` can
    // edit `plan` or return an answer of its own, and then the closing `return plan` is not
    // reached.
    SorvaneNozzle nozzle = nozzle_of(registering(
        "{id: 'lang.vi.canned', role: 'language', plan(track, params) {\n"
        "  const L = track.languageRoute[0];\n"
        "  if (" +
        std::string(refuse) +
        ") { return {kind: 'unsupported', message: L}; }\n"
        "  const plan = {protocol: 'velmora.language/v2', trackSchema: 'velmora.track/v2', "
        "trackId: track.trackId, phones: [{id: 'n1.0', ownerId: 'n1', sourceNoteIds: ['n1'], "
        "ownerKind: 'note', phone: 'a', role: 'anchor', weight: 1, ghost: false, vacuum: false, "
        "start100ns: 0, end100ns: 100, sourceIndex: 0, sourceCount: 1, tone: 0, vowelSign: 0, "
        "metadata: null, note: null}], diagnostics: [{severity: 'error', code: 'x', message: "
        "'y'}], provenance: {protocol: 'velmora.language/v2', moduleId: 'own', moduleVersion: "
        "'9', bundleHash: 'h', selectedLanguage: L, route: [L]}};\n" +
        std::string(change) + "\n  return plan;\n}}"));
    // The id, version and bundle hash differ from the 'own', '9' and 'h' that the script claims,
    // so a test can tell which side ends up in the finished provenance.
    nozzle.manifest = {"velmora.language/v2", "lang.vi.canned", "1.0.0", "d", "bundle", {}};
    return nozzle;
}

// The track has no notes although the canned answer names note n1; the tests expect that answer to
// be accepted all the same.
language::AuthoredTrack track_of(std::vector<std::string> route) {
    language::AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.track_id = "voice-1";
    track.ppq = 480;
    track.tempo_map = {{0, 120.0}};
    track.language_route = std::move(route);
    return track;
}

TEST(plan_track, WalksTheRouteAndCompletesTheProvenance) {
    struct Case {
        std::string name;
        std::vector<std::string> route;
        std::string refuse;
        std::string result;  // "{selected} {route…}" or the failure
    };
    // With {"en", "vi"} and en refused, the second attempt must see exactly ["vi"] or the
    // condition throws. The finished route is the whole request again, so the row reads "vi en,vi"
    // although the script answered [L]. In the rows that throw for en, vi would have planned, so
    // the error text shows that the walk stopped at en.
    const Case cases[] = {
        {"the first language", {"vi", "en"}, "false", "vi vi,en"},
        {"a refusal moves on, offering the next language alone",
         {"en", "vi"},
         "L === 'en' || (JSON.stringify(track.languageRoute) !== '[\"vi\"]' && (() => { throw "
         "new Error(JSON.stringify(track.languageRoute)); })())",
         "vi en,vi"},
        {"an empty route offers vi", {}, "L !== 'vi'", "vi vi"},
        {"all refused",
         {"en", "vi"},
         "true",
         "unsupported language route: no Sorvane module supports route en, vi"},
        {"another failure ends the walk",
         {"en", "vi"},
         "L === 'en' && (() => { throw new Error('boom ' + L); })()",
         "language plugin plan: exception \u2014 boom en"},
        {"a runtime error is never retried",
         {"en", "vi"},
         "L === 'en' && (() => { throw new Error('x'); })()",
         "language plugin plan: exception \u2014 x"},
    };
    for (const Case& c : cases) {
        auto plan = planning_module(c.refuse, "").plan_track(track_of(c.route));
        // Success and failure are folded into one string, so a row can state either.
        const std::string result =
            plan ? plan->provenance.selected_language + " " +
                       fmt::format("{}", fmt::join(plan->provenance.route, ","))
                 : plan.error().display();
        EXPECT_EQ(result, c.result) << c.name;
    }
    // The first attempt fails otherwise: the second language is never offered.
    const std::pair<std::string, std::string> first_fails[] = {
        {"return track.languageRoute[0] === 'en' ? {kind: 'runtime', message: 'broken'} : plan;",
         "language plugin plan: runtime \u2014 broken"},
        {"return track.languageRoute[0] === 'en' ? {phonePlan: null, diagnostics: []} : plan;",
         "language plugin plan response omitted its result"},
    };
    for (const auto& [change, failure] : first_fails) {
        auto failed = planning_module("false", change).plan_track(track_of({"en", "vi"}));
        ASSERT_FALSE(failed) << failure;
        // An answer of kind 'runtime' and one with a null plan both land in this kind.
        EXPECT_EQ(failed.error().kind, PlanError::Kind::Other) << failure;
        EXPECT_EQ(failed.error().display(), failure);
    }
    auto plan = planning_module("false", "").plan_track(track_of({"vi"}));
    ASSERT_TRUE(plan);
    // The module's id, version and hash are expected from the manifest, in place of the script's
    // own claims.
    EXPECT_EQ(plan->provenance,
              (language::ModuleProvenance{
                  "velmora.language/v2", "lang.vi.canned", "1.0.0", "bundle", "vi", {"vi"}}));
    // A diagnostic of severity 'error' does not fail the plan. The size is asserted first because
    // the next check indexes the list.
    ASSERT_EQ(plan->diagnostics.size(), 1u);
    EXPECT_EQ(plan->diagnostics[0].severity, language::DiagnosticSeverity::Error);
}

TEST(plan_track, ReadsAndChecksTheAnswer) {
    struct Case {
        std::string name;
        std::string change;
        std::string failure;  // empty: planned
    };
    // The plan may come bare or under phonePlan, and its fields by name or as an array in a fixed
    // order, which must then hold exactly six values. A missing bundleHash is accepted, a missing
    // provenance is not. The route ['vi', 'en'] fails because only ["vi"] was requested.
    const Case cases[] = {
        {"an extra top-level key", "plan.extra = 1;", ""},
        {"no bundle hash", "delete plan.provenance.bundleHash;", ""},
        {"the other keys of the answer",
         "return {phonePlan: plan, engineScore: 5, timingEdits: "
         "[], diagnostics: []};",
         ""},
        {"no provenance", "delete plan.provenance;",
         "language plugin plan result: missing field `provenance`"},
        {"no plan", "return {phonePlan: null, diagnostics: []};",
         "language plugin plan response omitted its result"},
        {"an invalid plan", "plan.phones[0].phone = 'zz';", "Sorvane phone plan: "},
        {"a longer route", "plan.provenance.route = ['vi', 'en'];",
         "Sorvane phone-plan provenance does not match the request manifest"},
        {"another language", "plan.provenance.selectedLanguage = 'en';",
         "Sorvane phone-plan provenance does not match the request manifest"},
        {"another track", "plan.trackId = 'voice-2';",
         "Sorvane phone-plan provenance does not match the request manifest"},
        {"another protocol tag", "plan.provenance.protocol = 'velmora.language/v1';",
         "Sorvane phone-plan provenance does not match the request manifest"},
        {"six values",
         "return {phonePlan: [plan.protocol, plan.trackSchema, plan.trackId, plan.phones, "
         "plan.diagnostics, plan.provenance]};",
         ""},
        {"five values",
         "return {phonePlan: [plan.protocol, plan.trackSchema, plan.trackId, plan.phones, "
         "plan.diagnostics]};",
         "struct PhonePlan with 6 elements"},
        {"seven values",
         "return {phonePlan: [plan.protocol, plan.trackSchema, plan.trackId, plan.phones, "
         "plan.diagnostics, plan.provenance, 1]};",
         "fewer elements in array"},
    };
    for (const Case& c : cases) {
        auto plan = planning_module("false", c.change).plan_track(track_of({"vi"}));
        if (c.failure.empty()) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a plan that succeeded.
            EXPECT_TRUE(plan) << c.name << ": " << plan.error().display();
        } else {
            ASSERT_FALSE(plan) << c.name;
            // A substring is enough, as some rows give only the start or a fragment of the
            // message.
            EXPECT_NE(plan.error().display().find(c.failure), std::string::npos)
                << c.name << ": " << plan.error().display();
        }
    }
}

// What the module receives: the track with the one language and the config.
TEST(plan_track, SendsTheTrackOfTheAttemptAndTheParameters) {
    // Comparing JSON.stringify output makes key order part of the check as well as the values. On
    // a mismatch the script throws the track it received, which then shows in the failure message.
    SorvaneNozzle nozzle = planning_module(
        "false",
        "if (JSON.stringify(track.languageRoute) !== '[\"vi\"]' || track.tempoMap[0].bpm !== null "
        "|| JSON.stringify(track.notes[0].flags) !== "
        "'{\"accent\":false,\"breath\":false,\"staccato\":true}' || "
        "JSON.stringify(Object.keys(track.notes[1])) !== "
        "'[\"endTick\",\"id\",\"pitch\",\"startTick\"]' || "
        "JSON.stringify(params) !== '{\"k\":1}') { throw new Error(JSON.stringify(track)); }");
    nozzle.parameters = {{"k", json::Value(1)}};
    language::AuthoredTrack track = track_of({"vi"});
    // JSON has no infinity, so the script expects this bpm to arrive as null.
    track.tempo_map = {{0, std::numeric_limits<double>::infinity()}};
    language::AuthoredNote staccato;
    staccato.id = "n1";
    staccato.flags.staccato = true;
    // Its flags stay at their defaults, and the script expects no flags key at all; the staccato
    // note, with one flag set, must carry all three.
    language::AuthoredNote bare;
    bare.id = "n2";
    track.notes = {staccato, bare};
    auto planned = nozzle.plan_track(track);
    EXPECT_TRUE(planned) << planned.error().display();
}

}  // namespace
}  // namespace velmora::surface
