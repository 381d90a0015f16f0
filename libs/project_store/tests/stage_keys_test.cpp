/*
 * Pins down the cache keys of the phone plan and engine score stages. A key is the stage name, a
 * colon and the BLAKE3 digest of a byte string: stage, format tag, module id, version and hash,
 * language and fallbacks, each ended by a zero byte, then a JSON array of extras. The score's
 * extras begin with the plan key, so whatever alters the plan key alters the score key too.
 * KeyFields owns the values and lends them to the key functions; the tests either rebuild the byte
 * string by hand or change one field and compare.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/store/stage_keys.hpp"

namespace velmora::store {
namespace {

using language::AuthoredTrack;
using language::PhonePlan;
using language::TimingEdit;
using namespace std::literals;

// The fields a track definition holds for its language stage keys, owned.
struct KeyFields {
    std::optional<std::string> language_module_id;
    std::optional<std::string> language_module_version;
    std::optional<std::string> language_module_hash;
    // The default that appears as `vi` in the byte strings written out by the tests below.
    std::string language = "vi";
    std::vector<std::string> language_fallbacks;
    std::optional<AuthoredTrack> authored_track;
    PluginParameters plugin_parameters;
    std::optional<PhonePlan> phone_plan;
    std::vector<TimingEdit> timing_edits;

    // The result points into this object, so it must not outlive it or be kept across a change to
    // the optional members. An absent track or plan becomes a null pointer, while the parameters
    // pointer is set even when the map is empty.
    LanguageStageInputs inputs() const {
        return LanguageStageInputs{
            .language_module_id = language_module_id,
            .language_module_version = language_module_version,
            .language_module_hash = language_module_hash,
            .language = language,
            .language_fallbacks = language_fallbacks,
            .authored_track = authored_track ? &*authored_track : nullptr,
            .plugin_parameters = &plugin_parameters,
            .phone_plan = phone_plan ? &*phone_plan : nullptr,
            .timing_edits = timing_edits,
        };
    }
    std::string plan_key() const { return phone_plan_cache_key(inputs()); }
    std::string score_key() const { return engine_score_cache_key(inputs()); }
};

// Reads the plan in binary mode, so its bytes reach the parser unchanged. A plan that does not
// parse is recorded as a test failure, and an empty plan is returned.
PhonePlan shared_plan() {
    std::ifstream in(VELMORA_LANGUAGE_TEST_DATA_DIR "/plan.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto plan = language::from_json_text<PhonePlan>(text);
    if (!plan) {
        ADD_FAILURE() << "shared plan fixture unreadable: " << plan.error().to_string();
        return {};
    }
    return *plan;
}

// These values feed the fixed digests in SharedFixtureKeys through full_fields(), so editing them
// can break that test.
AuthoredTrack small_track() {
    AuthoredTrack t;
    t.schema = "velmora.track/v2";
    t.track_id = "voice-1";
    t.ppq = 480;
    t.tempo_map = {{0, 120.0}, {1920, 96.5}};
    t.meter_map = {{0, 4, 4}};
    t.extent = {0, 1920};
    t.language_route = {"vi", "en"};
    language::AuthoredNote note;
    note.id = "n1";
    note.start_tick = 0;
    note.end_tick = 480;
    note.pitch = 60;
    note.lyric = "cân";
    t.notes.push_back(note);
    t.gaps.push_back({"g1", 480, 960, language::GapKind::Br, {}});
    return t;
}

// A definition with every key field set, on which the table below varies.
KeyFields full_fields() {
    KeyFields f;
    f.language_module_id = "velmora.vi";
    f.language_module_version = "1.2.0";
    f.language_module_hash = std::string(64, 'a');
    f.language_fallbacks = {"en", "ja"};
    f.authored_track = small_track();
    f.plugin_parameters["velmora.vi"]["tone_strength"] = json::Value(0.75);
    f.plugin_parameters["velmora.vi"]["dialect"] = json::Value("north");
    // Belongs to a plugin other than the language module, so it must leave both keys alone; the
    // table in WhatChangesTheKeys relies on it.
    f.plugin_parameters["other.fx"]["wet"] = json::Value(0.5);
    f.phone_plan = shared_plan();
    f.timing_edits = {{"p0", 12000}, {"p1", -5000}};
    return f;
}

// Builds the expected key from bytes the test spells out, independently of the code that assembles
// them: a stage `x` gives `x:` and 64 hex digits.
std::string key_of(std::string_view stage, std::string_view hashed) {
    return fmt::format("{}:{}", stage, base::blake3_hex(hashed));
}

TEST(StageKeys, EmptyDefinitionHashesNullExtras) {
    const KeyFields empty;
    // The three zero bytes after the one that ends the format tag are the empty module id, version
    // and hash. The extras are the authored track and the module's parameters, both null here. The
    // `sv` suffix keeps the embedded zero bytes, where a plain C string would stop at the first.
    const std::string plan_key =
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0\0\0\0vi\0[null,null]"sv);
    EXPECT_EQ(empty.plan_key(), plan_key);
    // The score's extras are the plan key, the phone plan and the list of timing edits. With no
    // edits the list is `[]` and not null.
    const std::string score_prefix = "engine_score\0velmora.language/v2\0\0\0\0vi\0"s;
    EXPECT_EQ(empty.score_key(),
              key_of("engine_score", score_prefix + "[\"" + plan_key + "\",null,[]]"));

    // Fallbacks are each terminated; the extra bytes are not.
    KeyFields with_fallbacks;
    with_fallbacks.language_module_id = "m";
    // An empty fallback still adds its terminator, so this list hashes as `en\0\0` and stays
    // distinct from a list holding `en` alone.
    with_fallbacks.language_fallbacks = {"en", ""};
    EXPECT_EQ(
        with_fallbacks.plan_key(),
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0m\0\0\0vi\0en\0\0[null,null]"sv));
    // Here the caller passes stage and extra bytes directly. With no extra bytes the hashed string
    // ends right after the last fallback's terminator.
    EXPECT_EQ(provenance_cache_key("x", with_fallbacks.inputs(), ""),
              key_of("x", "x\0velmora.language/v2\0m\0\0\0vi\0en\0\0"sv));
}

TEST(StageKeys, ModuleParametersAndEditsInTheExtraBytes) {
    KeyFields f;
    f.language_module_id = "velmora.vi";
    // `b` goes in before `a`, and `z` before `y` in the object below, yet the expected JSON has
    // them sorted: the order of insertion must not affect the key. The number 1.0 keeps its
    // fraction and differs from the integer 1.
    f.plugin_parameters["velmora.vi"]["b"] = json::Value(1.0);
    f.plugin_parameters["velmora.vi"]["a"] =
        json::Value(json::Array{json::Value(1), json::Value()});
    f.plugin_parameters["velmora.vi"]["o"] =
        json::Value(json::OrderedObject{{"z", json::Value(true)}, {"y", json::Value("é\n")}});
    // Shares its first characters with the module id but is another entry, so `c` must not show up
    // in the hashed text.
    f.plugin_parameters["velmora.vi2"]["c"] = json::Value(2);
    // The quote in the phone id has to be escaped in the JSON, and the offset is written as a
    // plain integer.
    f.timing_edits = {{"p\"0", -1}};
    const std::string prefix = "\0velmora.language/v2\0velmora.vi\0\0\0vi\0"s;
    const std::string plan_key = key_of(
        "phone_plan", "phone_plan" + prefix +
                          "[null,{\"a\":[1,null],\"b\":1.0,\"o\":{\"y\":\"é\\n\",\"z\":true}}]");
    EXPECT_EQ(f.plan_key(), plan_key);
    EXPECT_EQ(f.score_key(),
              key_of("engine_score",
                     "engine_score" + prefix + "[\"" + plan_key +
                         "\",null,[{\"phoneId\":\"p\\\"0\",\"boundaryOffset100ns\":-1}]]"));

    // The entry must match the module id byte for byte.
    KeyFields g = f;
    // Nothing is stored under this spelling, so the parameter slot turns null although the
    // lower-case entry is still there.
    g.language_module_id = "Velmora.vi";
    EXPECT_EQ(
        g.plan_key(),
        key_of("phone_plan", "phone_plan\0velmora.language/v2\0Velmora.vi\0\0\0vi\0[null,null]"sv));
}

TEST(StageKeys, WhatChangesTheKeys) {
    const KeyFields base_fields = full_fields();
    struct Case {
        std::string name;
        std::function<void(KeyFields&)> change;
        bool plan_changes;
        bool score_changes;
    };
    // The plan key covers the module, language, fallbacks, authored track and the module's own
    // parameters. The phone plan and the timing edits enter the score key alone. No row changes
    // the plan key and spares the score key, since the second contains the first.
    const std::vector<Case> cases = {
        {"other plugin's parameters",
         [](KeyFields& f) { f.plugin_parameters["other.fx"]["wet"] = json::Value(0.9); }, false,
         false},
        {"another plugin added",
         [](KeyFields& f) { f.plugin_parameters["new.fx"]["x"] = json::Value(1); }, false, false},
        {"language module parameter",
         [](KeyFields& f) {
             f.plugin_parameters["velmora.vi"]["tone_strength"] = json::Value(0.8);
         },
         true, true},
        {"language module parameters removed",
         [](KeyFields& f) { f.plugin_parameters.erase("velmora.vi"); }, true, true},
        {"one timing edit", [](KeyFields& f) { f.timing_edits[1].boundary_offset_100ns = -5001; },
         false, true},
        {"timing edit added",
         [](KeyFields& f) {
             f.timing_edits.push_back({"p2", 1});
         },
         false, true},
        {"phone plan", [](KeyFields& f) { f.phone_plan->phones[0].weight = 0.5; }, false, true},
        {"phone plan absent", [](KeyFields& f) { f.phone_plan.reset(); }, false, true},
        {"authored track", [](KeyFields& f) { f.authored_track->notes[0].pitch = 61; }, true, true},
        {"authored track absent", [](KeyFields& f) { f.authored_track.reset(); }, true, true},
        {"fallback added", [](KeyFields& f) { f.language_fallbacks.push_back("ko"); }, true, true},
        {"fallbacks reordered",
         [](KeyFields& f) { std::swap(f.language_fallbacks[0], f.language_fallbacks[1]); }, true,
         true},
        {"language", [](KeyFields& f) { f.language = "en"; }, true, true},
        {"module version", [](KeyFields& f) { f.language_module_version = "1.2.1"; }, true, true},
        {"module hash", [](KeyFields& f) { f.language_module_hash = std::string(64, 'b'); }, true,
         true},
        {"module id (same parameters under it)",
         [](KeyFields& f) {
             // The parameters are copied under the new id so that their bytes stay the same and
             // the id alone makes the keys differ.
             f.plugin_parameters["velmora.vi.b"] = f.plugin_parameters["velmora.vi"];
             f.language_module_id = "velmora.vi.b";
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one change from leaking into the next comparison.
        KeyFields changed = base_fields;
        c.change(changed);
        EXPECT_EQ(changed.plan_key() != base_fields.plan_key(), c.plan_changes);
        EXPECT_EQ(changed.score_key() != base_fields.score_key(), c.score_changes);
    }

    // Absent and empty module fields hash alike.
    KeyFields absent = base_fields;
    // full_fields() sets a version, so it is cleared here and set to an empty text in the other
    // copy. Either way nothing but the terminator is hashed.
    absent.language_module_version.reset();
    KeyFields empty = base_fields;
    empty.language_module_version = "";
    EXPECT_EQ(absent.plan_key(), empty.plan_key());
    EXPECT_EQ(absent.score_key(), empty.score_key());
    absent.language_module_hash.reset();
    empty.language_module_hash = "";
    EXPECT_EQ(absent.score_key(), empty.score_key());
}

// The 65 extra characters are the colon and 64 lower-case hex digits, so a `phone_plan` key has 10
// + 65 = 75. The length is tested first, which keeps the index of the colon within the text.
bool has_key_form(std::string_view key, std::string_view stage) {
    if (key.size() != stage.size() + 65 || !key.starts_with(stage) || key[stage.size()] != ':') {
        return false;
    }
    return key.substr(stage.size() + 1).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

TEST(StageKeys, KeyForm) {
    for (const KeyFields& f : {KeyFields{}, full_fields()}) {
        EXPECT_TRUE(has_key_form(f.plan_key(), "phone_plan")) << f.plan_key();
        EXPECT_TRUE(has_key_form(f.score_key(), "engine_score")) << f.score_key();
    }
}

// The keys of the shared plan fixture. Both programs look cached stages up
// under these texts; a change here means every project's cache misses.
TEST(StageKeys, SharedFixtureKeys) {
    // The score key covers the plan read from the fixture and the plan key does not, so a
    // different plan in that file breaks the second text and leaves the first.
    const KeyFields f = full_fields();
    EXPECT_EQ(f.plan_key(),
              "phone_plan:7849061a5a27ff5afdd2407309e0afba1a0d53609f6d632f6932d8e2bb56fcf4");
    EXPECT_EQ(f.score_key(),
              "engine_score:27b569b1f4746e036f55dbd39700bb49aa9c7b50a91b4a1d02c7fa53d5aec778");
}

}  // namespace
}  // namespace velmora::store
