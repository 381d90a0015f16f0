// One guest call through the session (set-up with the codec and an empty
// `file`, a 1 KB entry script, an invoke answering a string) against the
// same call made through the raw QuickJS C API in the same run: runtime,
// limit, interrupt handler, context, the entry, the invoke lookup and call,
// and the answer read back. Target: at most 1.2 times the reference.

#include <benchmark/benchmark.h>
#include <quickjs.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "velmora/plugins/host/guest_session.hpp"

namespace {

namespace host = velmora::plugins::host;

// About 1 KB: a small table and an invoke that answers from it.
const std::string& entry() {
    static const std::string text = [] {
        std::string s = "const table = {";
        for (int i = 0; i < 40; ++i) {
            s += "k" + std::to_string(i) + ": " + std::to_string(i * 7) + ", ";
        }
        s += "};\nglobalThis.__velmoraInvoke = (request) => {\n"
             "  const parsed = JSON.parse(request);\n"
             "  return JSON.stringify({ok: true, value: table['k' + parsed.n]});\n};\n";
        while (s.size() < 1024) {
            s += "// padding to one kilobyte of entry script\n";
        }
        return s;
    }();
    return text;
}

constexpr const char* request = R"({"n":3})";

void BM_GuestSession(benchmark::State& state) {
    const host::Profile profile = host::Profile::import_export();
    for (auto _ : state) {
        auto session = host::GuestSession::open(profile, {{}, "", {}});
        auto invoke = session->eval_entry("bench", entry());
        auto answer = session->invoke(*invoke, request);
        if (!answer) {
            state.SkipWithError(answer.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(answer->size());
    }
}
BENCHMARK(BM_GuestSession);

struct Deadline {
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds budget;
};

int interrupt(JSRuntime*, void* opaque) {
    const auto* d = static_cast<const Deadline*>(opaque);
    return std::chrono::steady_clock::now() - d->start >= d->budget ? 1 : 0;
}

void BM_RawCApi(benchmark::State& state) {
    for (auto _ : state) {
        JSRuntime* rt = JS_NewRuntime();
        JS_SetMemoryLimit(rt, host::default_memory_limit);
        Deadline deadline{std::chrono::steady_clock::now(), host::default_budget};
        JS_SetInterruptHandler(rt, interrupt, &deadline);
        JSContext* ctx = JS_NewContext(rt);
        const std::string source = entry();
        JSValue done = JS_Eval(ctx, source.c_str(), source.size(), "eval_script",
                               JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
        JS_FreeValue(ctx, done);
        JSValue global = JS_GetGlobalObject(ctx);
        JSValue invoke = JS_GetPropertyStr(ctx, global, "__velmoraInvoke");
        JSValue argument = JS_NewString(ctx, request);
        JSValue answer = JS_Call(ctx, invoke, JS_UNDEFINED, 1, &argument);
        std::size_t length = 0;
        const char* text = JS_ToCStringLen(ctx, &length, answer);
        if (text == nullptr) {
            state.SkipWithError("no answer");
            std::abort();
        }
        benchmark::DoNotOptimize(std::string(text, length).size());
        JS_FreeCString(ctx, text);
        JS_FreeValue(ctx, answer);
        JS_FreeValue(ctx, argument);
        JS_FreeValue(ctx, invoke);
        JS_FreeValue(ctx, global);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
}
BENCHMARK(BM_RawCApi);

}  // namespace

BENCHMARK_MAIN();
