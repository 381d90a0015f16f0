// 60,000 frames through three scaling post-pitch layers with run_post_pitch:
// the curve and the score F0 cross as Float32Arrays through the prelude's
// buffer tables. The reference, in the same run, is the same three layers in
// one runtime fed the curves as inline JSON number lists and answering a
// list, which the host parses back into floats for the next layer. Target:
// at least 1.5 times faster than the reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/host_prelude.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"

namespace {

namespace host = velmora::plugins::host;
namespace json = velmora::json;
using velmora::plugins::JsValue;

constexpr std::size_t frames = 60'000;
constexpr int layer_count = 3;

// f0, alignment and note_ids have one entry per frame; labels has one per 200 frames, 300 in all.
// The constructor keeps the four in step.
struct Phrase {
    std::vector<float> f0;
    std::vector<std::int64_t> alignment;
    std::vector<std::optional<std::string>> note_ids;
    std::vector<velmora::plugin::LabelSummary> labels;

    Phrase() {
        for (std::size_t i = 0; i < frames; ++i) {
            // The first 20 frames of each label are a rest, with an F0 of zero and no note id. The
            // other 180 run between 180 and 276 Hz.
            const bool rest = i % 200 < 20;
            f0.push_back(rest ? 0.0f : 180.0f + static_cast<float>(i % 97));
            // Label numbers count from 1: frames 0 to 199 give 1, which is labels[0].
            alignment.push_back(static_cast<std::int64_t>(i / 200 + 1));
            note_ids.push_back(rest ? std::nullopt
                                    : std::optional<std::string>("n" + std::to_string(i / 200)));
        }
        for (std::size_t i = 0; i < frames / 200; ++i) {
            velmora::plugin::LabelSummary label;
            label.phone = "a";
            label.note_hz = 220.0f;
            // A frame is 100,000 units of 100 ns, or 10 ms, the same as frameMs in the list
            // request. Label 1 therefore runs from 20,000,000 to 40,000,000, two seconds long.
            label.start_100ns = static_cast<std::int64_t>(i * 200 * 100'000);
            label.end_100ns = static_cast<std::int64_t>((i + 1) * 200 * 100'000);
            labels.push_back(label);
        }
    }

    host::PostPitchView view() const {
        return host::PostPitchView{f0, alignment, labels, note_ids};
    }
};

// Each layer gets its own plugin id. The 40 Hz threshold leaves the zeros of rests alone; 200 Hz
// becomes about 200.2 after one layer and 200.6 after three. Mapping a Float32Array yields another
// one, so the results are rounded to single precision.
std::string scale_hook(int n) {
    return "plugin({id: \"fx.scale" + std::to_string(n) +
           "\", version: \"1.0.0\", name: \"Scale\", postPitch(ctx, params) { "
           "return {f0: ctx.f0.map((hz) => (hz >= 40 ? hz * 1.001 : hz))}; }});\n";
}

// The same layer over inline lists: the request's `context.f0` is a number
// list and so is the answer's `f0`.
std::string list_hook() {
    // Math.fround repeats the rounding that a Float32Array does by itself, so both benchmarks
    // compute the same numbers.
    return "globalThis.__velmoraInvoke = (text) => { const request = JSON.parse(text); "
           "const f0 = request.context.f0.map((hz) => (hz >= 40 ? Math.fround(hz * 1.001) : hz)); "
           "return JSON.stringify({f0: f0, diagnostics: []}); };\n";
}

void BM_PostPitchBuffers(benchmark::State& state) {
    const Phrase phrase;
    std::vector<host::GuestLayer> layers;
    for (int n = 0; n < layer_count; ++n) {
        layers.push_back(host::GuestLayer{"fx.scale" + std::to_string(n), scale_hook(n), {}, {}});
    }
    for (auto _ : state) {
        // Starts each iteration from the untouched curve; without the copy the scaling would
        // compound from one iteration to the next.
        std::vector<float> f0 = phrase.f0;
        auto ran = host::run_post_pitch(layers, phrase.view(), f0);
        if (!ran) {
            state.SkipWithError(ran.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(f0.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

json::Array number_list(const std::vector<float>& values) {
    json::Array list;
    list.reserve(values.size());
    for (const float value : values) {
        list.emplace_back(static_cast<double>(value));
    }
    return list;
}

// One reference run: one runtime, three scripts, every curve crossing as JSON.
bool run_with_lists(const Phrase& phrase, std::vector<float>& f0) {
    host::SessionSetup setup{{}, host::host_prelude(), {}};
    // The session is opened afresh in every run, so its start-up and the evaluation of the three
    // scripts are part of the reference time.
    auto session = host::GuestSession::open(host::Profile::post_pitch(), setup);
    if (!session) {
        return false;
    }
    // Declared after the session so that these values are destroyed first: QuickJS values have to
    // be released before their context goes away.
    std::vector<JsValue> invokes;
    for (int n = 0; n < layer_count; ++n) {
        auto invoke = session->eval_entry("fx.list", list_hook());
        if (!invoke) {
            return false;
        }
        invokes.push_back(std::move(*invoke));
    }
    JSContext* ctx = session->context();
    json::Array alignment;
    for (const std::int64_t value : phrase.alignment) {
        alignment.emplace_back(value);
    }
    json::Array note_ids;
    for (const auto& id : phrase.note_ids) {
        // Frames in a rest cross as JSON null, which keeps the list as long as the curve.
        note_ids.push_back(id ? json::Value(*id) : json::Value(nullptr));
    }
    json::Object context;
    context.emplace("alignment", std::move(alignment));
    context.emplace("frameMs", 10);
    context.emplace("labels", velmora::plugin::LabelSummary::list_to_json_value(phrase.labels));
    context.emplace("noteIds", std::move(note_ids));
    context.emplace("scoreF0", number_list(phrase.f0));
    std::string text;
    for (JsValue& invoke : invokes) {
        // Replaces the curve with the previous layer's output. scoreF0 was set once from the
        // phrase and stays the same for all three layers.
        context.insert_or_assign("f0", number_list(f0));
        json::Object request;
        request.emplace("config", json::Object{});
        // The context is copied, not moved, because the next layer needs it again. Copying its
        // 60,000-entry lists counts towards the reference.
        request.emplace("context", context);
        request.emplace("op", "postPitch");
        request.emplace("protocol", "velmora.plugin/v1");
        // append_compact adds to the end of the string, so the previous layer's request has to be
        // cleared first.
        text.clear();
        json::append_compact(text, json::Value(std::move(request)));
        // The wrapper is a named local so that the string outlives the call, which is passed the
        // raw value.
        JsValue argument(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
        auto called = session->call(invoke, {argument.get()});
        if (!called) {
            return false;
        }
        auto answer_text = session->await_text(std::move(*called));
        if (!answer_text) {
            return false;
        }
        auto answer = json::parse(*answer_text);
        const json::Value* list = answer ? answer->find("f0") : nullptr;
        // Covers an answer that failed to parse, one without f0, an f0 that is not a list and a
        // list of the wrong length. The loop below indexes by f0.size() and relies on this check.
        if (list == nullptr || list->as_array() == nullptr ||
            list->as_array()->size() != f0.size()) {
            return false;
        }
        for (std::size_t i = 0; i < f0.size(); ++i) {
            // An entry that is not a number becomes 0, the same value a rest has.
            f0[i] = static_cast<float>((*list->as_array())[i].as_f64().value_or(0.0));
        }
    }
    return true;
}

void BM_PostPitchListsReference(benchmark::State& state) {
    const Phrase phrase;
    for (auto _ : state) {
        std::vector<float> f0 = phrase.f0;
        if (!run_with_lists(phrase, f0)) {
            state.SkipWithError("the list reference failed");
            return;
        }
        benchmark::DoNotOptimize(f0.data());
    }
    // Both benchmarks count 60,000 frames per iteration, not once per layer, so their rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

BENCHMARK(BM_PostPitchBuffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostPitchListsReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
