// The host side of finalising a 5000-phone plan, without the guest: the
// finalize request (the plan's value and serialize_request), parse_response
// of the 5000-row answer (118 context texts a row), and the EngineScore read
// with validate_against. The reference is nlohmann::json::parse of the same
// answer plus dump of the same request document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "velmora/json/parse.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugin/response.hpp"

namespace {

namespace language = velmora::language;
namespace plugin = velmora::plugin;
namespace json = velmora::json;

// Builds one plan and one matching answer, keeps both for the whole run, and times the host's work
// on them: writing the request, parsing the answer, then reading and validating the score. Each
// step has its own benchmark, and BM_HostTotal runs them in sequence. The answer is made from the
// plan directly rather than from the request text, so the request's result is discarded once it
// has been produced. The count sets the number of phones and therefore of score rows.
constexpr std::size_t count = 5000;

const language::PhonePlan& plan() {
    static const language::PhonePlan p = [] {
        language::PhonePlan out;
        out.protocol = "velmora.language/v2";
        out.track_schema = "velmora.track/v2";
        out.track_id = "voice-1";
        out.provenance = {"velmora.language/v2", "lang.vi.test", "0.1.0", "b", "vi", {"vi"}};
        const char* phones[] = {"k", "a", "N"};
        for (std::size_t i = 0; i < count; ++i) {
            language::PlannedPhone phone;
            // Three phones share one owner, and only the middle one is the anchor. Phone 7 gets
            // owner n2, id n2.1, sound "a" and source index 1, and runs from 700,000 to 800,000,
            // which is 10 ms in units of 100 ns.
            phone.owner_id = "n" + std::to_string(i / 3);
            phone.id = phone.owner_id + "." + std::to_string(i % 3);
            phone.source_note_ids = {phone.owner_id};
            phone.phone = phones[i % 3];
            phone.role = i % 3 == 1 ? language::PhoneRole::Anchor : language::PhoneRole::Pre;
            phone.weight = 1.0;
            phone.start_100ns = static_cast<std::int64_t>(i) * 100'000;
            phone.end_100ns = phone.start_100ns + 100'000;
            phone.source_index = static_cast<std::uint32_t>(i % 3);
            phone.source_count = 3;
            phone.metadata = json::Value(json::Object{{"syllable", "ka"}});
            phone.note = json::Value(json::Object{{"name", "C4"}, {"pitch", 60}});
            phone.extra = json::Object{
                {"vi",
                 json::Value(json::Object{{"part", "onset"}, {"syl", std::uint64_t{i / 3}}})}};
            out.phones.push_back(std::move(phone));
        }
        return out;
    }();
    return p;
}

const std::string& answer() {
    static const std::string text = [] {
        language::EngineScore score;
        score.kind = "vudazide_sinsy_v1";
        score.protocol = "velmora.language/v2";
        // The track id, provenance, phone ids and times are copied from the plan, so the score
        // describes the same phones as the plan it is later validated against.
        score.track_id = plan().track_id;
        score.provenance = plan().provenance;
        for (const language::PlannedPhone& phone : plan().phones) {
            language::EngineRow row;
            row.row_id = phone.id + "/0";
            row.source_phone_id = phone.id;
            row.start_100ns = phone.start_100ns;
            row.end_100ns = phone.end_100ns;
            row.phoneme = phone.phone;
            row.note_id = phone.owner_id;
            row.midi = 60;
            auto& c = row.contexts;
            for (auto* group : {&c.p, &c.a, &c.b, &c.c, &c.d, &c.e, &c.f, &c.g, &c.h, &c.i, &c.j}) {
                group->clear();
            }
            // One size for each group, in the order of the list in the loop below, adding up to
            // 118. The index k advances with that loop, so a group added there needs a size here
            // or the read runs past the array.
            const std::size_t sizes[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};
            std::size_t k = 0;
            for (auto* group : {&c.p, &c.a, &c.b, &c.c, &c.d, &c.e, &c.f, &c.g, &c.h, &c.i, &c.j}) {
                group->assign(sizes[k++], "xx");
            }
            score.rows.push_back(std::move(row));
        }
        // The score is wrapped by hand in the response's outer object, with an empty diagnostics
        // list.
        return "{\"engineScore\":" + language::to_compact_json(score) + ",\"diagnostics\":[]}";
    }();
    return text;
}

std::string finalize_request() {
    plugin::PluginRequest::Finalize request;
    // Converting the plan to a JSON value happens on each call, so callers time that conversion as
    // well as the serialisation.
    request.plan = language::to_json_value(plan());
    return *plugin::serialize_request(plugin::PluginRequest(std::move(request)));
}

void BM_FinalizeRequest(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(finalize_request());
    }
}

void BM_ParseAnswer(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(plugin::parse_response(answer()));
    }
}

void BM_ReadAndValidateScore(benchmark::State& state) {
    // Parsing happens once, ahead of the loop, so only the typed read and the validation are
    // timed. The response stays in a named variable because the loop keeps reading the score value
    // taken from it.
    const plugin::PluginResponse response = *plugin::parse_response(answer());
    const json::Value& value = *response.language()->engine_score;
    for (auto _ : state) {
        auto score = language::from_json_value<language::EngineScore>(value);
        benchmark::DoNotOptimize(score->validate_against(plan()));
    }
}

// The host's three steps together.
void BM_HostTotal(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(finalize_request());
        // The response is local to the iteration, so releasing its parsed tree is part of the
        // total.
        const plugin::PluginResponse response = *plugin::parse_response(answer());
        auto score =
            language::from_json_value<language::EngineScore>(*response.language()->engine_score);
        benchmark::DoNotOptimize(score->validate_against(plan()));
    }
}

void BM_ReferenceNlohmann(benchmark::State& state) {
    // The request text is turned into a document before timing, leaving one parse and one dump in
    // the loop. There is no counterpart here to the typed read or validate_against, so the
    // reference covers only the JSON text work.
    const nlohmann::json request = nlohmann::json::parse(finalize_request());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(answer()));
        benchmark::DoNotOptimize(request.dump());
    }
}

BENCHMARK(BM_FinalizeRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndValidateScore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
