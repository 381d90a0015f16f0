// The plugin wire over a language module's largest exchange: a finalize
// patch request carrying a 5000-phone plan and a 5000-row engine score (118
// context texts per row), written by serialize_request against the JSON
// toolkit's compact write of the same two values; and the matching language
// answer read by parse_response against nlohmann::json::parse of the same
// text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "velmora/json/write.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugin/response.hpp"

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;
namespace plugin = velmora::plugin;

constexpr std::size_t count = 5000;

// Embedded in both the plan and the score, so each carries its own copy.
Value provenance() {
    return Value(Object{{"bundleHash", "b3:5f1c0e7a"},
                        {"moduleId", "vi-basic"},
                        {"moduleVersion", "1.2.0"},
                        {"protocol", "velmora.language/v2"},
                        {"route", Value(Array{Value("vi"), Value("en")})},
                        {"selectedLanguage", "vi"}});
}

// Phones come in groups of four: three belonging to a note, then a pause owned by a gap. Phone 5,
// for example, is "a" with role anchor, owner n1, source index 1 of 3 and tone 5; phone 7 is
// "pau", owned by g1.
const Value& plan() {
    static const Value v = [] {
        const char* phones[] = {"k", "a", "N", "pau"};
        const char* roles[] = {"pre", "anchor", "tail", "anchor"};
        Array out;
        for (std::size_t i = 0; i < count; ++i) {
            const bool gap = i % 4 == 3;
            const std::string owner = (gap ? "g" : "n") + std::to_string(i / 4);
            // Each phone lasts 500,000 units of 100 ns, or 50 ms, and starts where the one before
            // it ends. The weight cycles through seven values, from 0.25 to 2.5, so the writer
            // meets fractions as well as integers.
            Object p{{"id", "p" + std::to_string(i)},
                     {"ownerId", owner},
                     {"ownerKind", gap ? "gap" : "note"},
                     {"phone", phones[i % 4]},
                     {"role", roles[i % 4]},
                     {"weight", 0.25 + static_cast<double>(i % 7) * 0.375},
                     {"start100ns", static_cast<std::int64_t>(i) * 500000},
                     {"end100ns", static_cast<std::int64_t>(i + 1) * 500000},
                     {"sourceIndex", gap ? 0 : i % 4},
                     {"sourceCount", gap ? 1 : 3},
                     {"tone", i % 6},
                     {"metadata", Value(Object{{"nucleus", Value(i % 4 == 1)}})}};
            // Gap phones lack these two keys, so the objects in the list differ in shape.
            if (!gap) {
                p.emplace("sourceNoteIds", Value(Array{Value(owner)}));
                // The escapes are the two UTF-8 bytes of one accented letter, so the lyric puts
                // text outside ASCII through the writer and the parsers. A hex escape runs on for
                // as long as hex digits follow; the n ends it here.
                p.emplace("note", Value(Object{{"lyric", "c\xc3\xa2n"}, {"pitch", 60}}));
            }
            out.emplace_back(std::move(p));
        }
        return Value(Object{{"protocol", "velmora.language/v2"},
                            {"trackProtocol", "velmora.track/v2"},
                            {"trackId", "voice-1"},
                            {"phones", Value(std::move(out))},
                            {"diagnostics", Value(Array{})},
                            {"provenance", provenance()}});
    }();
    return v;
}

const Value& score() {
    static const Value v = [] {
        const char* groups[] = {"p", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
        // Runs parallel to the group names: entry g is the number of texts in group g. Both arrays
        // have eleven entries, the bound of the loop below, so a new group means changing all
        // three. Over 5,000 rows this makes 590,000 texts.
        const std::size_t sizes[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};  // 118 texts
        Array rows;
        for (std::size_t r = 0; r < count; ++r) {
            Object contexts;
            for (std::size_t g = 0; g < 11; ++g) {
                Array texts;
                for (std::size_t k = 0; k < sizes[g]; ++k) {
                    // Every third text is "xx" and the rest are numbers below 100. Row 0 begins
                    // "xx", "7", "14", "xx", "28"; adding r shifts the pattern from row to row, so
                    // neighbouring rows are not identical.
                    texts.emplace_back((k + r) % 3 ? std::to_string((k * 7 + r) % 100) : "xx");
                }
                contexts.emplace(groups[g], Value(std::move(texts)));
            }
            // Row r names phone p followed by r, and uses the same 500,000-unit steps as the plan,
            // so the two line up one to one in id and time. The midi value cycles from 60 to 71.
            rows.emplace_back(Object{{"rowId", "r" + std::to_string(r)},
                                     {"sourcePhoneId", "p" + std::to_string(r)},
                                     {"segmentIndex", 0},
                                     {"start100ns", static_cast<std::int64_t>(r) * 500000},
                                     {"end100ns", static_cast<std::int64_t>(r + 1) * 500000},
                                     {"phoneme", r % 2 ? "a" : "k"},
                                     {"noteId", "n" + std::to_string(r / 2)},
                                     {"scoreStartTick", r * 120},
                                     {"scoreEndTick", r * 120 + 120},
                                     {"midi", 60 + r % 12},
                                     {"contexts", Value(std::move(contexts))}});
        }
        return Value(Object{{"kind", "vudazide_sinsy_v1"},
                            {"protocol", "velmora.language/v2"},
                            {"trackId", "voice-1"},
                            {"rows", Value(std::move(rows))},
                            {"diagnostics", Value(Array{})},
                            {"provenance", provenance()}});
    }();
    return v;
}

// Carries the same plan and score that the toolkit benchmark writes, so the two writers handle the
// same bulk of data.
const plugin::PluginRequest& request() {
    static const plugin::PluginRequest r = plugin::PluginRequest::FinalizePatch{
        plugin::default_protocol(),
        std::nullopt,
        {{"strictness", 0.5}},
        {plan(), {}, score()},
    };
    return r;
}

// Holds the plan and score in the shape of a language answer, written once by the toolkit. Both
// parse benchmarks read this one string, so their byte rates share the same base.
const std::string& answer() {
    static const std::string text =
        velmora::json::to_compact(Value(Object{{"diagnostics", Value(Array{})},
                                               {"engineScore", score()},
                                               {"phonePlan", plan()},
                                               {"timingEdits", Value(Array{})}}));
    return text;
}

void BM_SerializeRequest(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = plugin::serialize_request(request());
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // bytes is the size of the last text written. Every iteration serializes the same request, so
    // multiplying by the iteration count gives the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_SerializeRequest)->Unit(benchmark::kMillisecond);

// The two values are appended back to back, which does not form a single JSON document; this
// measures writing speed alone. The string starts empty in each iteration, so its growth is part
// of the cost.
void BM_ToolkitCompactWrite(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        velmora::json::append_compact(out, plan());
        velmora::json::append_compact(out, score());
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_ToolkitCompactWrite)->Unit(benchmark::kMillisecond);

void BM_ParseResponse(benchmark::State& state) {
    // Fetched before the loop, so building the answer is not timed.
    const std::string& text = answer();
    for (auto _ : state) {
        auto r = plugin::parse_response(text);
        // Reading without an error is not enough: the result must also be a language result with
        // its engine score present, so the large part of the text is known to have been accepted.
        if (!r || !r->language() || !r->language()->engine_score) {
            state.SkipWithError("the answer did not read as a language result");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ParseResponse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = answer();
    for (auto _ : state) {
        // parse throws on malformed text, so there is no result to check. The tree is also
        // destroyed inside the loop, and that time counts too.
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
