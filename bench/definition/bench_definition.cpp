// A track definition holding a 5000-row engine score (118 label texts per
// row) and a 5000-phone plan: the stored and the compact RON layout written
// and read back, each against nlohmann::json dumping, respectively parsing,
// the same definition as a JSON document (indented for the stored layout,
// compact for the compact one). The *VsJson benchmarks time both in one loop
// and report our time over nlohmann's as the counter "ratio" (goal: 1 or
// below).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "velmora/language/json_form.hpp"
#include "velmora/track/definition.hpp"

namespace {

using velmora::track::VocalTrackDefinition;
using Json = nlohmann::ordered_json;

// Used for both the rows and the phones, so that row i can name phone i as its source.
constexpr std::size_t kCount = 5000;

// Being [[noreturn]], it lets callers use a result right after the failed branch. It aborts
// because the fixture is built outside any timed loop, where a wrong input would make every figure
// meaningless.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// T appears only in the return type, so callers must name it; it selects the record that
// from_json_text builds.
template <class T>
T shared_fixture(const char* name) {
    // Binary mode hands the bytes to the parser unchanged. A file that does not open reads as
    // empty text here and goes on to the parse as such.
    std::ifstream in(std::string(VELMORA_LANGUAGE_TEST_DATA_DIR "/") + name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto record = velmora::language::from_json_text<T>(text);
    if (!record) {
        fail(std::string("cannot read the shared fixture ") + name);
    }
    return std::move(*record);
}

// The shared fixture's rows and phones repeated to 5000, each with its own
// id and times.
VocalTrackDefinition make_definition() {
    // Fields not set here keep their defaults. to_nlohmann writes some of those as fixed null or
    // empty values, so setting another field here may need a change there too.
    VocalTrackDefinition d;
    d.threads = 8;
    d.model_path = "MODELS/example-voice";
    d.model_id = "example-voice";
    d.language_module_id = "velmora.vi";
    d.language_fallbacks = {"en"};
    d.plugin_parameters["velmora.vi"]["dialect"] = "north";
    d.plugin_layers = {{"demo.filter", true}};

    auto score = shared_fixture<velmora::language::EngineScore>("score.json");
    // The fixture's rows become the templates that the loop copies from. A moved-from container
    // has no guaranteed content, hence the clear() before refilling. The modulo below needs at
    // least one template row.
    const auto rows = std::move(score.rows);
    score.rows.clear();
    for (std::size_t i = 0; i < kCount; ++i) {
        auto row = rows[i % rows.size()];
        row.row_id = "r" + std::to_string(i);
        // Matches the id given to phone i in the plan below.
        row.source_phone_id = "p" + std::to_string(i);
        row.segment_index = 0;
        // In units of 100 ns each row lasts 50 ms and starts where the one before it ends: row 3
        // runs from 1500000 to 2000000. The last end, 2500000000, does not fit a signed 32-bit
        // integer, so the arithmetic is 64-bit.
        row.start_100ns = static_cast<std::int64_t>(i) * 500000;
        row.end_100ns = row.start_100ns + 500000;
        score.rows.push_back(std::move(row));
    }
    d.engine_score = std::move(score);

    auto plan = shared_fixture<velmora::language::PhonePlan>("plan.json");
    const auto phones = std::move(plan.phones);
    plan.phones.clear();
    for (std::size_t i = 0; i < kCount; ++i) {
        auto phone = phones[i % phones.size()];
        phone.id = "p" + std::to_string(i);
        // Cycles through seven weights, from 0.25 at i % 7 = 0 to about 0.679 at 6. The sevenths
        // have no finite decimal form, so six of the seven weights take many digits to write and
        // read.
        phone.weight = 0.25 + 0.5 * static_cast<double>(i % 7) / 7.0;
        phone.start_100ns = static_cast<std::int64_t>(i) * 500000;
        phone.end_100ns = phone.start_100ns + 500000;
        plan.phones.push_back(std::move(phone));
    }
    d.phone_plan = std::move(plan);
    return d;
}

// The same definition as a JSON document, members in the RON text's order.
Json to_nlohmann(const VocalTrackDefinition& d) {
    // An unset value still yields its key, with null. Both branches are wrapped in Json to give
    // the conditional one type.
    const auto optional = [](const std::optional<std::string>& v) {
        return v ? Json(*v) : Json(nullptr);
    };
    const auto& shape = d.vietnamese_tone_shape;
    // Started as an array, so that no layers would give [] and not null; the parameters below
    // start as an object for the same reason.
    Json layers = Json::array();
    for (const auto& layer : d.plugin_layers) {
        layers.push_back(Json{{"package_id", layer.package_id}, {"enabled", layer.enabled}});
    }
    Json parameters = Json::object();
    for (const auto& [package, values] : d.plugin_parameters) {
        for (const auto& [name, value] : values) {
            // The value goes through text to get from one JSON type to the other. Indexing creates
            // the package's object on first use, so a package without values gets no key.
            parameters[package][name] = Json::parse(velmora::json::to_compact(value));
        }
    }
    // nlohmann builds an object here because every entry is a pair led by a string; a single entry
    // of another shape would turn the whole into an array.
    return Json{
        {"schema", d.schema},
        {"labels", d.labels},
        {"authored_track", nullptr},
        {"phone_plan", Json::parse(velmora::language::to_compact_json(*d.phone_plan))},
        {"engine_score", Json::parse(velmora::language::to_compact_json(*d.engine_score))},
        {"timing_edits", Json::array()},
        {"model_path", d.model_path},
        {"threads", d.threads},
        {"provider", d.provider},
        {"model_id", optional(d.model_id)},
        {"model_version", optional(d.model_version)},
        {"runtime_id", optional(d.runtime_id)},
        {"runtime_version", optional(d.runtime_version)},
        {"timing_provider", optional(d.timing_provider)},
        {"pitch_provider", optional(d.pitch_provider)},
        {"melspec_provider", optional(d.melspec_provider)},
        {"vocoder_provider", optional(d.vocoder_provider)},
        {"pitch_seed", d.pitch_seed},
        {"pitch_influence_enabled", d.pitch_influence_enabled},
        {"pitch_influence_amount", d.pitch_influence_amount},
        {"pitch_influence_policy", nullptr},
        {"vietnamese_tone_weight", d.vietnamese_tone_weight},
        {"vietnamese_tone_shape", Json{{"compression", shape.compression},
                                       {"attack_ms", shape.attack_ms},
                                       {"release_ms", shape.release_ms},
                                       {"plateau_ms", shape.plateau_ms},
                                       {"easing", shape.easing}}},
        {"pitch_expression", optional(d.pitch_expression)},
        {"selected_f0_artifact", optional(d.selected_f0_artifact)},
        {"language", d.language},
        {"language_fallbacks", d.language_fallbacks},
        {"language_module_id", optional(d.language_module_id)},
        {"language_module_version", optional(d.language_module_version)},
        {"language_module_hash", optional(d.language_module_hash)},
        {"plugin_parameters", std::move(parameters)},
        {"plugin_layers", std::move(layers)},
        {"plugin_layers_explicit", d.plugin_layers_explicit},
        {"gain", d.gain},
        {"pan", d.pan},
        {"mute", d.mute},
        {"solo", d.solo},
    };
}

// Takes the result by value, so that the text can be moved out instead of copied.
std::string written(velmora::ron::Result<std::string> text) {
    if (!text) {
        fail("write failed: " + text.error().to_string());
    }
    return std::move(*text);
}

VocalTrackDefinition read(const std::string& text) {
    auto d = VocalTrackDefinition::from_ron_str(text);
    if (!d) {
        fail("read failed: " + d.error().to_string());
    }
    return std::move(*d);
}

// Members initialise in declaration order, and each uses ones above it: the texts and the JSON
// need the definition, and the dumps need the JSON. Reordering them would read unbuilt members.
struct Fixture {
    VocalTrackDefinition definition = make_definition();
    std::string stored = written(definition.to_ron_pretty());
    std::string compact = written(definition.to_ron_string());
    Json json = to_nlohmann(definition);
    std::string json_indented = json.dump(2);
    std::string json_compact = json.dump();
};

// Built once, on the first call, and shared by all four benchmarks. Each calls it before its loop,
// which keeps the building out of the timings.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        // Checked once here, so that the timed loops need not compare anything and no speed is
        // reported for a text that loses data.
        if (read(out.stored) != out.definition || read(out.compact) != out.definition) {
            fail("the texts do not read back as the definition");
        }
        return out;
    }();
    return f;
}

// Times `ours` and `theirs` alternately and reports their ratio.
template <class Ours, class Theirs>
void ratio(benchmark::State& state, std::size_t bytes, Ours&& ours, Theirs&& theirs) {
    using Clock = std::chrono::steady_clock;
    // The braces zero the sums; a plain declaration would leave them uninitialised.
    Clock::duration our_time{};
    Clock::duration their_time{};
    // Alternating within one iteration exposes both sides to the same changes in machine load. The
    // benchmark's own time covers both calls; only the counter tells them apart.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        our_time += t1 - t0;
        their_time += t2 - t1;
    }
    // Converted to floating point first, since dividing integer durations truncates: 30 ms over 40
    // ms would give 0 instead of 0.75.
    state.counters["ratio"] =
        std::chrono::duration<double>(our_time) / std::chrono::duration<double>(their_time);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// DoNotOptimize keeps the unused text from being optimised away. The temporary dies inside the
// lambda, so freeing it is timed on both sides.
void BM_WriteStoredVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.stored.size(), [&] { benchmark::DoNotOptimize(f.definition.to_ron_pretty()); },
        [&] { benchmark::DoNotOptimize(f.json.dump(2)); });
}

void BM_WriteCompactVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.compact.size(), [&] { benchmark::DoNotOptimize(f.definition.to_ron_string()); },
        [&] { benchmark::DoNotOptimize(f.json.dump()); });
}

// Each side parses its own layout of the same content: ours into the typed definition, nlohmann's
// into a generic document tree.
void BM_ReadStoredVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.stored.size(),
        [&] { benchmark::DoNotOptimize(VocalTrackDefinition::from_ron_str(f.stored)); },
        [&] { benchmark::DoNotOptimize(Json::parse(f.json_indented)); });
}

void BM_ReadCompactVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.compact.size(),
        [&] { benchmark::DoNotOptimize(VocalTrackDefinition::from_ron_str(f.compact)); },
        [&] { benchmark::DoNotOptimize(Json::parse(f.json_compact)); });
}

}  // namespace

// The unit only affects how times are shown; the ratio has none.
BENCHMARK(BM_WriteStoredVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStoredVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompactVsJson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
