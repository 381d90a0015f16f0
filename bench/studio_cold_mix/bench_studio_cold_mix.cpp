// A cold studio mix of sixteen tracks of their own against the command line
// rendering the same sixteen songs. Each track is the three-minute song on
// the realistic test voice, its notes moved along the scale by a number of
// steps of its own (-8 to 7), so that no two tracks share a model run. On
// the cores this process may run on (pin it with taskset; the command-line
// renders inherit the set):
//   reference: the engine program's label render of each song (`quorvantel
//     <lab> --threads 1`), as many processes at a time as there are cores,
//     one runtime thread each, until all sixteen are written;
//   case: the studio's mix over the sixteen tracks in process, from a fresh
//     project, every definition's `threads` the core count: every stage of
//     every track rendered, then the mix.
// Reported: cli_s and mix_s (wall), cli_cpu_s (the renders' CPU time) and
// mix_cpu_s (this process's CPU time for the mix), cores, and ratio = mix_s /
// cli_s. Target: ratio at most 1.1. Both run in every iteration, the
// reference first; the program runs five repetitions and reports their
// median and spread, as the machine may be shared.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/bench/repetitions.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/bench/scratch_folder.hpp"
#include "velmora/studio/constants.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
namespace qs = quorvantel::studio;
namespace vs = velmora::studio;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 16;

int steps_of(int track) {
    return track - kTracks / 2;
}

[[noreturn]] void fail(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::abort();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

pid_t spawn_render(const fs::path& lab, const fs::path& out) {
    const std::string program = VELMORA_BENCH_QUORVANTEL;
    const std::string voice = fx::realistic_voice().string();
    const std::string lab_text = lab.string();
    const std::string out_text = out.string();
    std::vector<std::string> args{program,     lab_text, "--model-dir",  voice,
                                  "--threads", "1",      "--output-dir", out_text};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail("spawn", program);
    }
    return pid;
}

void wait_render(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("render", "the command line's render failed");
    }
}

// The CPU time of the children waited for so far.
double children_cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Timed {
    double wall_s = 0.0;
    double cpu_s = 0.0;
};

// The sixteen label renders, `at_once` processes at a time.
Timed command_line(int at_once) {
    const velmora::bench::ScratchFolder scratch("velmora-cold-mix");
    std::vector<fs::path> labs;
    for (int i = 0; i < kTracks; ++i) {
        labs.push_back(scratch.path / ("song" + std::to_string(i) + ".lab"));
        std::ofstream(labs.back()) << fx::three_minute_lab(steps_of(i));
        fs::create_directories(scratch.path / ("out" + std::to_string(i)));
    }
    const double cpu = children_cpu_s();
    const Clock::time_point start = Clock::now();
    std::vector<pid_t> running;
    for (int i = 0; i < kTracks; ++i) {
        if (static_cast<int>(running.size()) == at_once) {
            // The first to end frees a place.
            int status = 0;
            const pid_t ended = wait(&status);
            if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fail("render", "the command line's render failed");
            }
            std::erase(running, ended);
        }
        running.push_back(spawn_render(labs[i], scratch.path / ("out" + std::to_string(i))));
    }
    for (pid_t pid : running) {
        wait_render(pid);
    }
    const double wall = seconds_since(start);
    return {wall, children_cpu_s() - cpu};
}

Timed studio_mix(int threads) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    for (int i = 0; i < kTracks; ++i) {
        const std::string id = "voice-" + std::to_string(101 + i).substr(1);
        auto definition = fx::three_minute_definition(id, fx::realistic_voice(), steps_of(i));
        definition.threads = static_cast<std::uint64_t>(threads);
        options.tracks.push_back({id, std::move(definition)});
    }
    auto project = fx::FixtureProject::create(std::move(options));
    if (!project) {
        fail("fixture", project.error().display());
    }
    auto store = project->open();
    if (!store) {
        fail("open", store.error().display());
    }
    qs::StudioEngine engine(std::move(*store));
    vs::Request request;
    request.protocol = std::string(vs::protocol_tag);
    request.request_id = "bench";
    request.job_id = "bench";
    auto revision = engine.store().revision();
    request.revision = revision ? *revision : 0;
    const quorvantel::progress::CancellationToken cancel;
    const qs::EventSink sink = [](const vs::Event&) -> std::expected<void, qs::SinkError> {
        return {};
    };
    const double cpu = process_cpu_s();
    const Clock::time_point start = Clock::now();
    auto mixed = engine.chain().ensure_mix(request, cancel, sink);
    const Timed timed{seconds_since(start), process_cpu_s() - cpu};
    if (!mixed) {
        fail("mix", mixed.error().message);
    }
    return timed;
}

void BM_ColdMixAgainstCommandLine(benchmark::State& state) {
    const int n = cores();
    Timed cli;
    Timed mix;
    for (auto _ : state) {
        const Timed c = command_line(n);
        const Timed m = studio_mix(n);
        std::fprintf(stderr,
                     "cores %d: command line %.2f s (cpu %.2f s), studio mix %.2f s (cpu %.2f s)\n",
                     n, c.wall_s, c.cpu_s, m.wall_s, m.cpu_s);
        cli.wall_s += c.wall_s;
        cli.cpu_s += c.cpu_s;
        mix.wall_s += m.wall_s;
        mix.cpu_s += m.cpu_s;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cores"] = n;
    state.counters["cli_s"] = cli.wall_s / iterations;
    state.counters["cli_cpu_s"] = cli.cpu_s / iterations;
    state.counters["mix_s"] = mix.wall_s / iterations;
    state.counters["mix_cpu_s"] = mix.cpu_s / iterations;
    state.counters["ratio"] = mix.wall_s / cli.wall_s;
}
BENCHMARK(BM_ColdMixAgainstCommandLine)
    ->Iterations(1)
    ->Apply(velmora::bench::noisy_repetitions)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
