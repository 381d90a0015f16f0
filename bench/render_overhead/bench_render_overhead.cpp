// The engine's own cost beside the runtime's: the command line's label render
// (parse the label text, load the voice, render, write the output files) of
// the three-minute song on the realistic test voice, whose four networks cost
// what real voice models cost. Every model run is recorded through the run
// hook, its inputs copied, and then replayed with run_session on the same
// sessions in a tight loop. Reported per row, wall and process CPU time: the
// engine's render (parse, render, write; the load apart), the replay, their
// ratio for the whole render and per stage (a stage's engine time runs from
// the end of the previous stage's last run to the end of its own last run),
// and the real-time factor (render seconds / audio seconds). Target: engine
// / replay at most 1.10 for the whole render. Rows: the studio's default
// worker count and one thread (the command line's default).
//
// BM_SixteenMinutes measures the same on a sixteen-minute song (the
// three-minute song repeated) with one thread, on the basic voice, whose
// networks cost little, so that the engine's own per-sample work shows, and
// on the realistic one:
// "tail_share" is the part of the engine's time spent after the last model
// run (writing the output files; target: at most 0.05) and "run_ratio" the
// engine's time over the time its model runs took inside the runtime
// (target: toward 1.1). Its reference, "floor_share", is the part that
// writing as many bytes as the output files hold takes, from memory already
// touched, into a file in the same folder: what the tail cannot go below.
//
// Each row runs five repetitions and reports their median and spread: on
// shared cores one render tells little.
//
// Both sides run warm: an untimed render and write on the freshly loaded
// set grows the runtime's arenas and fills its caches before the timed one,
// as the timed render does for the replay. The hook's copying is left out of
// the engine's times; own_s is the engine's time outside the runtime's Run.

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/bench/repetitions.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/bench/scratch_folder.hpp"
#include "velmora/track/definition.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
namespace qo = quorvantel::onnx;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 4> kStages{"timing", "pitch", "melspec", "vocoder"};
constexpr std::array<const char*, 4> kOutputs{"gluon", "photon", "higgs", "output"};
constexpr double kSampleRate = 48'000.0;

std::size_t stage_index(std::string_view stage) {
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        if (kStages[i] == stage) {
            return i;
        }
    }
    std::fprintf(stderr, "unknown stage %.*s\n", static_cast<int>(stage.size()), stage.data());
    std::abort();
}

// One input of a recorded run, owned.
struct RecordedInput {
    std::string name;
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> shape;
    std::vector<float> f32;
    std::vector<std::int64_t> i64;
};

struct RecordedRun {
    std::size_t stage = 0;
    const qo::Session* session = nullptr;
    std::vector<RecordedInput> inputs;
    std::uint64_t run_ns = 0;
    // When the run's hook was entered, and the time all earlier hooks took.
    Clock::time_point ended;
    Clock::duration hooks_before{};
};

struct Recording {
    std::vector<RecordedRun> runs;
    Clock::duration hook_time{};
};

void check(OrtStatus* status) {
    if (status != nullptr) {
        std::fprintf(stderr, "runtime: %s\n", qo::current_runtime()->api->GetErrorMessage(status));
        std::abort();
    }
}

RecordedInput copy_input(const char* name, const qo::Value& value) {
    const OrtApi& api = *qo::current_runtime()->api;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api.GetTensorTypeAndShape(value.get(), &info));
    RecordedInput in;
    in.name = name;
    check(api.GetTensorElementType(info, &in.element));
    std::size_t rank = 0;
    check(api.GetDimensionsCount(info, &rank));
    in.shape.resize(rank);
    check(api.GetDimensions(info, in.shape.data(), rank));
    std::size_t count = 0;
    check(api.GetTensorShapeElementCount(info, &count));
    api.ReleaseTensorTypeAndShapeInfo(info);
    void* data = nullptr;
    check(api.GetTensorMutableData(value.get(), &data));
    if (in.element == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        in.f32.resize(count);
        std::memcpy(in.f32.data(), data, count * sizeof(float));
    } else if (in.element == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
        in.i64.resize(count);
        std::memcpy(in.i64.data(), data, count * sizeof(std::int64_t));
    } else {
        std::fprintf(stderr, "input %s: element type %d\n", name, static_cast<int>(in.element));
        std::abort();
    }
    return in;
}

void record(void* context, std::string_view stage, const qo::Session& session,
            std::span<const char* const> names, std::span<const qo::Value> inputs,
            std::uint64_t run_ns) {
    const Clock::time_point ended = Clock::now();
    auto& recording = *static_cast<Recording*>(context);
    RecordedRun run{stage_index(stage), &session, {}, run_ns, ended, recording.hook_time};
    run.inputs.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        run.inputs.push_back(copy_input(names[i], inputs[i]));
    }
    recording.runs.push_back(std::move(run));
    recording.hook_time += Clock::now() - ended;
}

double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class T>
T or_abort(std::expected<T, quorvantel::error::Error> value, const char* what) {
    if (!value) {
        std::fprintf(stderr, "%s: %s\n", what, value.error().display().c_str());
        std::abort();
    }
    return std::move(*value);
}

// Seconds to write as many bytes as the files in `folder` hold, from a
// buffer already touched, into one more file there (removed again).
double write_floor_s(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        bytes += file.file_size();
    }
    const std::vector<char> buffer(bytes, 1);
    const fs::path floor = folder / "floor.bin";
    const Clock::time_point before = Clock::now();
    if (!velmora::base::write_file(floor, std::string_view(buffer.data(), buffer.size()))) {
        std::abort();
    }
    const double spent = seconds(Clock::now() - before);
    std::error_code ignored;
    fs::remove(floor, ignored);
    return spent;
}

// Replays the recorded runs, timing each; the views over the copies are
// made before the loop.
std::array<double, 4> replay(const std::vector<RecordedRun>& runs, double& total_s, double& cpu_s) {
    std::vector<std::vector<qo::Value>> values(runs.size());
    std::vector<std::vector<const char*>> names(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (const RecordedInput& in : runs[r].inputs) {
            names[r].push_back(in.name.c_str());
            values[r].push_back(
                in.element == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                    ? or_abort(qo::tensor_ref("replay", std::span<const float>(in.f32), in.shape),
                               "replay tensor")
                    : or_abort(
                          qo::tensor_ref("replay", std::span<const std::int64_t>(in.i64), in.shape),
                          "replay tensor"));
        }
    }
    std::array<double, 4> per_stage{};
    const double cpu_start = process_cpu_s();
    const Clock::time_point start = Clock::now();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t stage = runs[r].stage;
        const std::array<const char*, 1> output{kOutputs[stage]};
        const Clock::time_point before = Clock::now();
        auto outputs =
            qo::run_session(kStages[stage], *runs[r].session, names[r], values[r], output);
        per_stage[stage] += seconds(Clock::now() - before);
        if (!outputs) {
            std::fprintf(stderr, "replay: %s\n", outputs.error().display().c_str());
            std::abort();
        }
        benchmark::DoNotOptimize(outputs->values.data());
    }
    total_s = seconds(Clock::now() - start);
    cpu_s = process_cpu_s() - cpu_start;
    return per_stage;
}

// The three-minute song repeated and shifted in time to kSixteenMinutes100ns:
// whole copies, then the lines of one more that end by then.
constexpr std::int64_t kSixteenMinutes100ns = 16 * 60 * 10'000'000LL;
std::string sixteen_minute_lab() {
    const std::string song = fx::three_minute_lab();
    std::string text;
    for (std::int64_t offset = 0; offset < kSixteenMinutes100ns; offset += fx::kThreeMinutes100ns) {
        std::size_t at = 0;
        while (at < song.size()) {
            std::size_t end = song.find('\n', at);
            end = end == std::string::npos ? song.size() : end + 1;
            const std::string line = song.substr(at, end - at);
            at = end;
            char* rest = nullptr;
            const std::int64_t start = std::strtoll(line.c_str(), &rest, 10) + offset;
            const std::int64_t stop = std::strtoll(rest, &rest, 10) + offset;
            if (stop > kSixteenMinutes100ns) {
                break;
            }
            text += std::to_string(start) + " " + std::to_string(stop) + rest;
        }
    }
    return text;
}

// One label render of `lab` on `voice` with `threads` runtime threads per
// iteration, then the replay of its model runs; see the file's comment.
void measure_render(benchmark::State& state, const std::string& lab, const fs::path& voice,
                    std::uint64_t threads) {
    const velmora::bench::ScratchFolder out("bench-render");
    double engine_s = 0.0, engine_cpu_s = 0.0, replay_s = 0.0, replay_cpu_s = 0.0;
    double load_s = 0.0, engine_run_s = 0.0, audio_s = 0.0;
    double tail_s = 0.0, floor_s = 0.0;
    std::array<double, 4> stage_engine{}, stage_replay{};
    std::size_t runs_count = 0;
    for (auto _ : state) {
        Recording recording;
        const std::vector<RecordedRun>& runs = recording.runs;
        const Clock::time_point t0 = Clock::now();
        const double cpu0 = process_cpu_s();
        auto score = or_abort(quorvantel::score::Score::parse_lab_from(lab, "song.lab"), "parse");
        const double cpu1 = process_cpu_s();
        const Clock::time_point t1 = Clock::now();
        qo::LoadOptions options(threads, qo::ComputeProvider::Cpu);
        auto models = or_abort(qo::ModelSet::load(voice, options), "load");
        const quorvantel::synthesis::Vudazide pipeline{std::move(models), {}};
        const Clock::time_point t1_loaded = Clock::now();
        {
            auto warm = or_abort(pipeline.render(score, false), "warm-up render");
            if (auto written = quorvantel::output::write_render(out.path, "song", warm); !written) {
                std::fprintf(stderr, "write: %s\n", written.error().display().c_str());
                std::abort();
            }
        }
        const Clock::time_point t2 = Clock::now();
        const double cpu2 = process_cpu_s();
        qo::detail::set_run_hook(record, &recording);
        auto render = or_abort(pipeline.render(score, false), "render");
        qo::detail::set_run_hook(nullptr, nullptr);
        if (auto written = quorvantel::output::write_render(out.path, "song", render); !written) {
            std::fprintf(stderr, "write: %s\n", written.error().display().c_str());
            std::abort();
        }
        const Clock::time_point t4 = Clock::now();
        const double cpu4 = process_cpu_s();

        const double hooks_s = seconds(recording.hook_time);
        engine_s += seconds(t1 - t0) + seconds(t4 - t2) - hooks_s;
        engine_cpu_s += (cpu1 - cpu0) + (cpu4 - cpu2) - hooks_s;
        load_s += seconds(t1_loaded - t1);
        audio_s = static_cast<double>(render.waveform.size()) / kSampleRate;
        for (const RecordedRun& run : runs) {
            engine_run_s += static_cast<double>(run.run_ns) * 1e-9;
        }
        // A stage's engine span: from the end of the previous stage (the
        // render's start for the first) to the end of its own last run.
        // The hooks' time in between is taken out.
        std::array<const RecordedRun*, 4> last{};
        for (const RecordedRun& run : runs) {
            last[run.stage] = &run;
        }
        Clock::time_point previous = t2;
        if (!runs.empty()) {
            // The last run's hook copied its inputs after it ended.
            tail_s += seconds(t4 - runs.back().ended) -
                      seconds(recording.hook_time - runs.back().hooks_before);
        }
        Clock::duration previous_hooks{};
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            if (last[s] == nullptr) {
                continue;
            }
            stage_engine[s] += seconds(last[s]->ended - previous) -
                               seconds(last[s]->hooks_before - previous_hooks);
            previous = last[s]->ended;
            previous_hooks = last[s]->hooks_before;
        }
        floor_s += write_floor_s(out.path);
        double total = 0.0, cpu = 0.0;
        const std::array<double, 4> per_stage = replay(runs, total, cpu);
        for (std::size_t s = 0; s < kStages.size(); ++s) {
            stage_replay[s] += per_stage[s];
        }
        replay_s += total;
        replay_cpu_s += cpu;
        runs_count = runs.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["runs"] = static_cast<double>(runs_count);
    state.counters["load_s"] = load_s / n;
    state.counters["engine_s"] = engine_s / n;
    state.counters["engine_cpu_s"] = engine_cpu_s / n;
    state.counters["engine_run_s"] = engine_run_s / n;
    state.counters["own_s"] = (engine_s - engine_run_s) / n;
    state.counters["replay_s"] = replay_s / n;
    state.counters["replay_cpu_s"] = replay_cpu_s / n;
    state.counters["ratio"] = engine_s / replay_s;
    state.counters["cpu_ratio"] = engine_cpu_s / replay_cpu_s;
    state.counters["rtf"] = engine_s / n / audio_s;
    state.counters["audio_s"] = audio_s;
    state.counters["tail_s"] = tail_s / n;
    state.counters["tail_share"] = tail_s / engine_s;
    state.counters["floor_share"] = floor_s / engine_s;
    state.counters["run_ratio"] = engine_s / engine_run_s;
    for (std::size_t s = 0; s < kStages.size(); ++s) {
        state.counters[std::string(kStages[s]) + "_ratio"] =
            stage_replay[s] > 0.0 ? stage_engine[s] / stage_replay[s] : 0.0;
    }
}

void BM_RenderOverhead(benchmark::State& state) {
    measure_render(state, fx::three_minute_lab(), fx::realistic_voice(),
                   static_cast<std::uint64_t>(state.range(0)));
}

void BM_SixteenMinutes(benchmark::State& state) {
    measure_render(state, sixteen_minute_lab(),
                   state.range(0) == 0 ? fx::basic_voice() : fx::realistic_voice(), 1);
}

void thread_rows(benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    b->Arg(velmora::track::default_workers());
    if (velmora::track::default_workers() != 1) {
        b->Arg(1);
    }
}
BENCHMARK(BM_RenderOverhead)
    ->Apply(thread_rows)
    ->Iterations(1)
    ->Apply(velmora::bench::noisy_repetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// Voice 0 is the basic voice, 1 the realistic one.
BENCHMARK(BM_SixteenMinutes)
    ->ArgName("voice")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
