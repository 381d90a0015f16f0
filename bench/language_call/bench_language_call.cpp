// One describe call of lang.vi.test through its nozzle (a fresh limited
// runtime, the codec, the vector-math object, the prelude, the guest files,
// the entry script, the call and the answer read back) against a bare
// QuickJS runtime and context evaluating the same prelude and entry text in
// the same run. Target: at most 1.5 times the reference.

#include <benchmark/benchmark.h>
#include <quickjs.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "velmora/plugins/host/host_prelude.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace {

namespace surface = velmora::surface;

const surface::SorvaneNozzle& nozzle() {
    static const std::optional<surface::SorvaneNozzle> found = [] {
        auto discovered = surface::SorvaneNozzle::discover_for_plugin(VELMORA_TESTLANG_PLUGINS_DIR,
                                                                      "lang.vi.test");
        return discovered ? std::optional(std::move(*discovered)) : std::nullopt;
    }();
    if (!found) {
        std::abort();
    }
    return *found;
}

void BM_NozzleDescribe(benchmark::State& state) {
    const surface::SorvaneNozzle& module = nozzle();
    for (auto _ : state) {
        auto described = module.describe();
        if (!described) {
            state.SkipWithError(described.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(described->controls.size());
    }
}
BENCHMARK(BM_NozzleDescribe)->Unit(benchmark::kMillisecond);

bool evaluate(JSContext* ctx, const std::string& source) {
    JSValue done = JS_Eval(ctx, source.c_str(), source.size(), "eval_script",
                           JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    const bool ok = !JS_IsException(done);
    JS_FreeValue(ctx, done);
    return ok;
}

void BM_BareRuntimePreludeAndEntry(benchmark::State& state) {
    const std::string prelude(velmora::plugins::host::host_prelude());
    const std::string& entry = nozzle().source;
    for (auto _ : state) {
        JSRuntime* rt = JS_NewRuntime();
        JSContext* ctx = JS_NewContext(rt);
        const bool ok = evaluate(ctx, prelude) && evaluate(ctx, entry);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
        if (!ok) {
            state.SkipWithError("the prelude or the entry failed");
            break;
        }
    }
}
BENCHMARK(BM_BareRuntimePreludeAndEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
