/*
 * Pins the exact bytes hashed into a track definition's two stage cache keys, and which field
 * changes move which key. Expected keys are rebuilt by hand: the hashed text is spelled out as a
 * literal, put through BLAKE3 and compared with what the definition returns. The plan key is
 * itself part of the text hashed for the engine score, so a change to the first carries into the
 * second, while the phone plan and the timing edits reach the score key alone. The fully set
 * definition serves the change table, the form check and the fixed digests, so editing it can move
 * those digests too.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "language_fixtures.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/language_keys.hpp"

namespace velmora::track {
namespace {

using language::AuthoredTrack;
using language::PhonePlan;
using language::TimingEdit;
using namespace std::literals;

using testing::small_track;

// An unreadable plan.json records a test failure and yields a default plan, so the calling test
// goes on running with that.
PhonePlan shared_plan() {
    return testing::language_fixture<PhonePlan>("plan.json");
}

// A definition with every key field set, on which the table below varies.
VocalTrackDefinition full_fields() {
    VocalTrackDefinition f;
    f.language_module_id = "velmora.vi";
    f.language_module_version = "1.2.0";
    f.language_module_hash = std::string(64, 'a');
    f.language_fallbacks = {"en", "ja"};
    f.authored_track = small_track();
    f.plugin_parameters["velmora.vi"]["tone_strength"] = json::Value(0.75);
    f.plugin_parameters["velmora.vi"]["dialect"] = json::Value("north");
    // Belongs to a plugin other than the language module, so the table can show that such
    // parameters stay out of both keys.
    f.plugin_parameters["other.fx"]["wet"] = json::Value(0.5);
    f.phone_plan = shared_plan();
    // Two edits are needed because the table changes the one at index 1.
    f.timing_edits = {{"p0", 12000}, {"p1", -5000}};
    return f;
}

// The stage appears twice in a key, as the readable prefix and as the first part of the hashed
// text; this adds only the prefix, so callers spell the stage into `hashed` themselves.
std::string key_of(std::string_view stage, std::string_view hashed) {
    return fmt::format("{}:{}", stage, base::blake3_hex(hashed));
}

TEST(StageKeys, EmptyDefinitionHashesNullExtras) {
    const VocalTrackDefinition empty;
    // The hashed parts are stage, protocol name, module id, version, hash and language, each ended
    // by a NUL, then the extra bytes. An unset id, version and hash leave just their NULs, hence
    // four in a row before the default language "vi". The sv suffix keeps the length; a plain char
    // pointer would stop at the first NUL.
    const std::string plan_key =
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0\0\0\0vi\0[null,null]"sv);
    EXPECT_EQ(empty.phone_plan_cache_key(), plan_key);
    const std::string score_prefix = "engine_score\0velmora.language/v2\0\0\0\0vi\0"s;
    // The score's extra bytes are a JSON array of the quoted plan key, the phone plan and the
    // timing edits. A missing plan is written as null, but having no edits gives an empty array.
    EXPECT_EQ(empty.engine_score_cache_key(),
              key_of("engine_score", score_prefix + "[\"" + plan_key + "\",null,[]]"));

    // Fallbacks are each terminated; the extra bytes are not.
    VocalTrackDefinition with_fallbacks;
    with_fallbacks.language_module_id = "m";
    // The empty fallback still adds its NUL, giving "en\0\0", so this list hashes differently from
    // one holding "en" alone.
    with_fallbacks.language_fallbacks = {"en", ""};
    EXPECT_EQ(
        with_fallbacks.phone_plan_cache_key(),
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0m\0\0\0vi\0en\0\0[null,null]"sv));
    EXPECT_EQ(provenance_cache_key("x", with_fallbacks.language_stage_inputs(), ""),
              key_of("x", "x\0velmora.language/v2\0m\0\0\0vi\0en\0\0"sv));
}

TEST(StageKeys, ModuleParametersAndEditsInTheExtraBytes) {
    VocalTrackDefinition f;
    f.language_module_id = "velmora.vi";
    // Inserted as b, a, o with z before y inside, yet hashed as a, b, o with y before z: object
    // keys are sorted at every depth. The double stays "1.0" while the integer stays "1", and "é"
    // is kept as it is while the newline is escaped.
    f.plugin_parameters["velmora.vi"]["b"] = json::Value(1.0);
    f.plugin_parameters["velmora.vi"]["a"] =
        json::Value(json::Array{json::Value(1), json::Value()});
    f.plugin_parameters["velmora.vi"]["o"] =
        json::Value(json::OrderedObject{{"z", json::Value(true)}, {"y", json::Value("é\n")}});
    // Shares its first characters with the module id, so a lookup by prefix would wrongly pull
    // this entry in.
    f.plugin_parameters["velmora.vi2"]["c"] = json::Value(2);
    f.timing_edits = {{"p\"0", -1}};
    const std::string prefix = "\0velmora.language/v2\0velmora.vi\0\0\0vi\0"s;
    const std::string plan_key = key_of(
        "phone_plan", "phone_plan" + prefix +
                          "[null,{\"a\":[1,null],\"b\":1.0,\"o\":{\"y\":\"é\\n\",\"z\":true}}]");
    EXPECT_EQ(f.phone_plan_cache_key(), plan_key);
    EXPECT_EQ(f.engine_score_cache_key(),
              key_of("engine_score",
                     "engine_score" + prefix + "[\"" + plan_key +
                         "\",null,[{\"phoneId\":\"p\\\"0\",\"boundaryOffset100ns\":-1}]]"));

    // The entry must match the module id byte for byte.
    VocalTrackDefinition g = f;
    // The parameters stay under the old spelling, so their slot falls back to null as if the
    // module had none.
    g.language_module_id = "Velmora.vi";
    EXPECT_EQ(
        g.phone_plan_cache_key(),
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0Velmora.vi\0\0\0vi\0[null,null]"sv));
}

TEST(StageKeys, WhatChangesTheKeys) {
    const VocalTrackDefinition base_fields = full_fields();
    struct Case {
        std::string name;
        std::function<void(VocalTrackDefinition&)> change;
        bool plan_changes;
        bool score_changes;
    };
    // No row pairs a changed plan key with an unchanged score key, since the score hashes the plan
    // key. The phone plan row writes to phones[0], so the fixture must hold at least one phone.
    const std::vector<Case> cases = {
        {"other plugin's parameters",
         [](VocalTrackDefinition& f) { f.plugin_parameters["other.fx"]["wet"] = json::Value(0.9); },
         false, false},
        {"another plugin added",
         [](VocalTrackDefinition& f) { f.plugin_parameters["new.fx"]["x"] = json::Value(1); },
         false, false},
        {"language module parameter",
         [](VocalTrackDefinition& f) {
             f.plugin_parameters["velmora.vi"]["tone_strength"] = json::Value(0.8);
         },
         true, true},
        {"language module parameters removed",
         [](VocalTrackDefinition& f) { f.plugin_parameters.erase("velmora.vi"); }, true, true},
        {"one timing edit",
         [](VocalTrackDefinition& f) { f.timing_edits[1].boundary_offset_100ns = -5001; }, false,
         true},
        {"timing edit added",
         [](VocalTrackDefinition& f) {
             f.timing_edits.push_back({"p2", 1});
         },
         false, true},
        {"phone plan", [](VocalTrackDefinition& f) { f.phone_plan->phones[0].weight = 0.5; }, false,
         true},
        {"phone plan absent", [](VocalTrackDefinition& f) { f.phone_plan.reset(); }, false, true},
        {"authored track", [](VocalTrackDefinition& f) { f.authored_track->notes[0].pitch = 61; },
         true, true},
        {"authored track absent", [](VocalTrackDefinition& f) { f.authored_track.reset(); }, true,
         true},
        {"fallback added", [](VocalTrackDefinition& f) { f.language_fallbacks.push_back("ko"); },
         true, true},
        {"fallbacks reordered",
         [](VocalTrackDefinition& f) {
             std::swap(f.language_fallbacks[0], f.language_fallbacks[1]);
         },
         true, true},
        {"language", [](VocalTrackDefinition& f) { f.language = "en"; }, true, true},
        {"module version", [](VocalTrackDefinition& f) { f.language_module_version = "1.2.1"; },
         true, true},
        {"module hash",
         [](VocalTrackDefinition& f) { f.language_module_hash = std::string(64, 'b'); }, true,
         true},
        {"module id (same parameters under it)",
         [](VocalTrackDefinition& f) {
             // Copies the parameters to the new id so that the id is the only difference;
             // otherwise their slot would turn null and change the keys by itself.
             f.plugin_parameters["velmora.vi.b"] = f.plugin_parameters["velmora.vi"];
             f.language_module_id = "velmora.vi.b";
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VocalTrackDefinition changed = base_fields;
        c.change(changed);
        // Comparing the inequality with the flag catches a key that moves without need as well as
        // one that fails to move.
        EXPECT_EQ(changed.phone_plan_cache_key() != base_fields.phone_plan_cache_key(),
                  c.plan_changes);
        EXPECT_EQ(changed.engine_score_cache_key() != base_fields.engine_score_cache_key(),
                  c.score_changes);
    }

    // Absent and empty module fields hash alike.
    VocalTrackDefinition absent = base_fields;
    absent.language_module_version.reset();
    VocalTrackDefinition empty = base_fields;
    empty.language_module_version = "";
    EXPECT_EQ(absent.phone_plan_cache_key(), empty.phone_plan_cache_key());
    EXPECT_EQ(absent.engine_score_cache_key(), empty.engine_score_cache_key());
    absent.language_module_hash.reset();
    empty.language_module_hash = "";
    EXPECT_EQ(absent.engine_score_cache_key(), empty.engine_score_cache_key());
}

// The 65 is the colon plus the 64 hex digits of a 32-byte digest, so a "phone_plan" key has 10 +
// 65 = 75 characters. Checking the size first keeps the index of the colon in range. Uppercase
// digits are refused.
bool has_key_form(std::string_view key, std::string_view stage) {
    if (key.size() != stage.size() + 65 || !key.starts_with(stage) || key[stage.size()] != ':') {
        return false;
    }
    return key.substr(stage.size() + 1).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

TEST(StageKeys, KeyForm) {
    for (const VocalTrackDefinition& f : {VocalTrackDefinition{}, full_fields()}) {
        EXPECT_TRUE(has_key_form(f.phone_plan_cache_key(), "phone_plan"))
            << f.phone_plan_cache_key();
        EXPECT_TRUE(has_key_form(f.engine_score_cache_key(), "engine_score"))
            << f.engine_score_cache_key();
    }
}

// The keys of the shared plan fixture. Both programs look cached stages up
// under these texts; a change here means every project's cache misses.
TEST(StageKeys, SharedFixtureKeys) {
    // These digests are literals, not rebuilt through key_of, so they also catch a change in the
    // hash helper or in how the plan and the authored track are serialised.
    const VocalTrackDefinition f = full_fields();
    EXPECT_EQ(f.phone_plan_cache_key(),
              "phone_plan:7849061a5a27ff5afdd2407309e0afba1a0d53609f6d632f6932d8e2bb56fcf4");
    EXPECT_EQ(f.engine_score_cache_key(),
              "engine_score:27b569b1f4746e036f55dbd39700bb49aa9c7b50a91b4a1d02c7fa53d5aec778");
}

}  // namespace
}  // namespace velmora::track
