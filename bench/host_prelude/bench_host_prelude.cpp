// A postPitch round trip through the host prelude over 60,000 frames: load
// the curve and the score F0 with __loadBuf, invoke with the request that
// references them, let a pass-through handler run, export the answer and
// fetch the curve with __getOutBuf. The reference, in the same runtime and
// run, is a hand-written invoke that only runs JSON.parse and JSON.stringify
// on the same request. Target: at most 2 times the reference.

#include <benchmark/benchmark.h>
#include <quickjs.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/host_prelude.hpp"

namespace {

namespace host = velmora::plugins::host;
namespace json = velmora::json;
using velmora::plugins::JsValue;

// Both benchmarks here send the same request text through one shared Fixture, which opens a single
// guest session and keeps the functions and input buffers as JS handles. The round trip loads the
// two buffers under ids 1 and 2, invokes the plugin with a request naming those ids, then fetches
// out buffer 1 and clears. The reference sends the text through the same session.invoke, so the
// cost of the call itself falls on both sides. Setup happens on the first Fixture::get(), ahead of
// either timed loop.
constexpr int frames = 60'000;

std::string post_pitch_request() {
    json::Array alignment;
    json::Array note_ids;
    // Every 200 frames form one label and one note, giving 300 of each. The first 20 frames of a
    // note have a null id: frame 210 gets alignment 1 and null, frame 220 gets alignment 1 and
    // "n1".
    for (int i = 0; i < frames; ++i) {
        alignment.emplace_back(static_cast<std::int64_t>(i / 200));
        note_ids.push_back(i % 200 < 20 ? json::Value(nullptr)
                                        : json::Value("n" + std::to_string(i / 200)));
    }
    json::Array labels;
    // Label ends are exclusive and meet the next start; label 299 covers 59,800 to 60,000, so the
    // labels span all frames.
    for (int i = 0; i < frames / 200; ++i) {
        labels.emplace_back(json::Object{{"phone", "a"},
                                         {"start", static_cast<std::int64_t>(i * 200)},
                                         {"end", static_cast<std::int64_t>(i * 200 + 200)}});
    }
    // The curves travel as small id objects instead of 60,000 numbers each. The ids must match
    // those given to __loadBuf in BM_PreludeRoundTrip: 1 for f0 and 2 for scoreF0.
    const auto reference = [](std::int64_t id) {
        return json::Value(json::Object{{"_id", id}, {"_ref", "Float32Array"}});
    };
    json::Object context{{"alignment", json::Value(std::move(alignment))},
                         {"f0", reference(1)},
                         {"frameMs", 10},
                         {"labels", json::Value(std::move(labels))},
                         {"noteIds", json::Value(std::move(note_ids))},
                         {"scoreF0", reference(2)}};
    return json::to_compact(json::Value(json::Object{{"config", json::Value(json::Object{})},
                                                     {"context", json::Value(std::move(context))},
                                                     {"op", "postPitch"},
                                                     {"protocol", "velmora.plugin/v1"}}));
}

// Members are destroyed in reverse order, so the JS handles declared after the session go before
// it. QuickJS values have to be released while their context still exists, so keep session first.
struct Fixture {
    explicit Fixture(host::GuestSession opened) : session(std::move(opened)) {}

    host::GuestSession session;
    JsValue load_buf;
    JsValue get_out_buf;
    JsValue clear_out_bufs;
    JsValue invoke;
    JsValue reference;
    JsValue kind;
    JsValue curve;
    JsValue score;
    std::string request = post_pitch_request();

    static Fixture& get() {
        static Fixture fixture = make();
        return fixture;
    }

    // Unwraps a setup result or aborts, in release builds too, so no benchmark runs on a
    // half-built fixture.
    static JsValue must(auto result) {
        if (!result) {
            std::abort();
        }
        return std::move(*result);
    }

    static Fixture make() {
        auto session =
            host::GuestSession::open(host::Profile::post_pitch(), {{}, host::host_prelude(), {}});
        if (!session) {
            std::abort();
        }
        Fixture f(std::move(*session));
        // These lookups need the globals to exist already, which is why the prelude text is handed
        // to open() above.
        f.load_buf = must(f.session.global_function("__loadBuf"));
        f.get_out_buf = must(f.session.global_function("__getOutBuf"));
        f.clear_out_bufs = must(f.session.global_function("__clearOutBufs"));
        f.invoke = must(
            f.session.eval_entry("bench", "plugin({id: 'bench', postPitch(ctx, params) {}});"));
        f.reference = must(f.session.eval("(request) => JSON.stringify(JSON.parse(request))"));
        f.kind = must(f.session.eval("'Float32Array'"));
        // The length is written out inside the script text, so it has to be changed together with
        // frames.
        f.curve = must(f.session.eval("new Float32Array(60000).fill(220)"));
        f.score = must(f.session.eval("new Float32Array(60000).fill(210)"));
        return f;
    }
};

void BM_PreludeRoundTrip(benchmark::State& state) {
    Fixture& f = Fixture::get();
    JSContext* ctx = f.session.context();
    for (auto _ : state) {
        // Both loads sit inside the loop because they are part of the measured trip, and they
        // precede the invoke that refers to their ids. JS_NewInt32 values hold no reference count
        // and need no release.
        auto loaded_curve =
            f.session.call(f.load_buf, {f.kind.get(), JS_NewInt32(ctx, 1), f.curve.get()});
        auto loaded_score =
            f.session.call(f.load_buf, {f.kind.get(), JS_NewInt32(ctx, 2), f.score.get()});
        auto answer = f.session.invoke(f.invoke, f.request);
        auto out = f.session.call(f.get_out_buf, {JS_NewInt32(ctx, 1)});
        auto cleared = f.session.call(f.clear_out_bufs, {});
        // The out->get() test comes last so that out is dereferenced only once it is known to hold
        // a value.
        if (!loaded_curve || !loaded_score || !answer || !out || !cleared ||
            !JS_IsObject(out->get())) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(answer->size());
    }
}
BENCHMARK(BM_PreludeRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ParseAndStringify(benchmark::State& state) {
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        auto answer = f.session.invoke(f.reference, f.request);
        if (!answer) {
            state.SkipWithError("reference failed");
            break;
        }
        benchmark::DoNotOptimize(answer->size());
    }
}
BENCHMARK(BM_ParseAndStringify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
