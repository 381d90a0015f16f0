// The engine child's standard-error lines read into log lines: 100,000 JSON
// lines as the engine's own JSON log writer formats them, against parsing the
// same lines with json::parse alone. Target: at most 1.5x the parse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/diagnostics/child_log.hpp"
#include "velmora/json/parse.hpp"

namespace {

using velmora::base::LogEvent;
using velmora::base::LogField;
using velmora::base::LogLevel;
using velmora::base::LogSpan;

// Formats a fixed set of log events as JSON text and times two readers over the same strings,
// json::parse as the reference and parse_child_log as the step under test. Both take their input
// from lines(), which builds the set on first use and keeps it. main passes its own reporter to
// the run so that it can look up both times afterwards and print their ratio.
constexpr std::size_t kLines = 100'000;

// A render's log: phrase progress, inference metrics, cache lookups,
// section loads and the odd warning, some inside a request's span.
const std::vector<std::string>& lines() {
    static const std::vector<std::string> out = [] {
        // Fixed seed, and the values are drawn with plain remainders instead of library
        // distributions, so the lines are identical in each run.
        std::mt19937_64 rng(7);
        std::vector<std::string> made;
        made.reserve(kLines);
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1741946400));
        const std::vector<LogSpan> request{
            {"request", {LogField("id", "request-12"), LogField("job", "job-12")}}};
        for (std::size_t i = 0; i < kLines; ++i) {
            // Steps of 1,733 microseconds give each line its own rising timestamp; the whole set
            // spans about 173 s.
            const auto time = start + std::chrono::microseconds(i * 1733);
            std::vector<LogField> fields;
            // Debug level and the synthesis target are the defaults. The phrase case keeps both,
            // the cache case changes only the target, and the other three set both.
            LogEvent event{time, LogLevel::Debug, "quorvantel::synthesis", "", {}, {}};
            // The five kinds are equally likely, about 20,000 lines each. Two of them carry the
            // request span, so around two fifths of the lines have nested span data to read.
            switch (rng() % 5) {
                case 0:
                    event.message = "phrase done";
                    fields = {LogField("phrase", static_cast<std::uint64_t>(rng() % 400)),
                              LogField("frames", static_cast<std::uint64_t>(rng() % 3000)),
                              LogField("elapsed_ms", static_cast<double>(rng() % 90000) / 1000.0)};
                    event.spans = request;
                    break;
                case 1:
                    event.target = "quorvantel::studio::ipc";
                    event.level = LogLevel::Info;
                    event.message = "inference metric";
                    fields = {LogField("process", "pitch"), LogField("device", "cpu"),
                              LogField("notes", static_cast<std::uint64_t>(rng() % 64)),
                              LogField("phones", static_cast<std::uint64_t>(rng() % 200))};
                    break;
                case 2:
                    event.target = "quorvantel::studio::cache";
                    event.message = "stage cache";
                    fields = {LogField("stage", "mel"), LogField("hit", rng() % 2 == 0),
                              LogField("key", std::to_string(rng()))};
                    // Copied, since later lines use the same span again.
                    event.spans = request;
                    break;
                case 3:
                    event.target = "quorvantel::onnx";
                    event.level = LogLevel::Info;
                    // The quotes must be escaped in JSON and the accented letters take several
                    // bytes in UTF-8, so the readers also meet strings that are not plain ASCII.
                    // This kind carries no fields.
                    event.message = "loaded section s.bin for vi-hana \"Hà Nội\"";
                    break;
                default:
                    event.target = "ort";
                    event.level = LogLevel::Warn;
                    event.message = "some nodes were not assigned to the preferred provider";
                    fields = {LogField("count", static_cast<std::uint64_t>(rng() % 12))};
                    break;
            }
            event.fields = fields;
            made.push_back(velmora::base::format_log_json(event));
        }
        return made;
    }();
    return out;
}

void BM_JsonParseAlone(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& line : lines()) {
            auto value = velmora::json::parse(line);
            benchmark::DoNotOptimize(value);
        }
    }
    // Counts lines, not passes, so the reported rate is lines per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}

void BM_ParseChildLog(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& line : lines()) {
            auto parsed = velmora::diagnostics::parse_child_log(line);
            // Keeps the compiler from dropping a result that nothing else reads.
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}

// Medians of repeated runs: the machine may be busy with other work.
BENCHMARK(BM_JsonParseAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Repeated and aggregated just like the reference, so the two times in the ratio are of the same
// kind.
BENCHMARK(BM_ParseChildLog)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Has to run first: it takes the benchmark flags, such as a name filter, out of the arguments
    // before anything is run.
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double parse = reporter.time("BM_JsonParseAlone");
    const double child = reporter.time("BM_ParseChildLog");
    // Without a positive time for both, for instance when a filter left one out, no ratio is
    // printed and nothing is divided by zero. Times of 90 and 60 would print 1.50x.
    if (parse > 0 && child > 0) {
        std::printf("parse_child_log: %.2fx json::parse of the same lines (target: at most 1.5x)\n",
                    child / parse);
    }
    benchmark::Shutdown();
    return 0;
}
