// velmora_jobs engine --project PATH --track ID
// velmora_jobs first-run --model-dir DIR --runtime LIBRARY
//
// Runs the editor's engine jobs by hand. `engine` starts the engine as the
// editor does (QUORVANTEL_BIN, else `quorvantel` beside this program, else
// on PATH), handshakes, keeps the track's model sections resident, renders
// its stem and releases the engine. The client's lines (each request sent,
// each event received, the handshake) go to standard output, the engine's
// own log lines to standard error. The exit status is 0 only when every
// request completed. `first-run` runs the setup's readiness check in this
// process (a whole render of a fixed score on the voice) and prints
// "FirstRunPassed frames=N samples=M", or the failure with its causes.

#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "quorvantel/output/first_run.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/workers/engine_slot.hpp"

namespace fs = std::filesystem;
namespace vs = velmora::studio;
namespace engine = velmora::engine;
namespace workers = velmora::workers;

namespace {

constexpr std::string_view kUsage =
    "usage: velmora_jobs engine --project PATH --track ID\n"
    "       velmora_jobs first-run --model-dir DIR --runtime LIBRARY\n";

struct Options {
    fs::path project;
    std::string track;
};

std::optional<Options> parse(int argc, char** argv) {
    if (argc != 6 || std::string_view(argv[1]) != "engine") {
        return std::nullopt;
    }
    Options options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--project") {
            options.project = argv[i + 1];
        } else if (flag == "--track") {
            options.track = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    if (options.project.empty() || options.track.empty()) {
        return std::nullopt;
    }
    return options;
}

fs::path own_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

void print_line(velmora::diagnostics::ParsedLogLine line) {
    if (line.target == std::string(engine::kClientLogTarget)) {
        fmt::print("{}\n", line.message);
        std::fflush(stdout);
    } else {
        fmt::print(stderr, "engine: {}\n", line.message);
    }
}

int fail(std::string_view message) {
    fmt::print(stderr, "velmora_jobs: {}\n", message);
    return 1;
}

int run_engine(const Options& options) {
    std::error_code error;
    if (!fs::is_regular_file(options.project, error)) {
        return fail(fmt::format("no project file at {}", options.project.string()));
    }
    std::uint64_t revision = 0;
    {
        auto store = velmora::store::ProjectStore::open(options.project);
        if (!store) {
            return fail(fmt::format("Open project: {}", store.error().display()));
        }
        auto current = store->revision();
        if (!current) {
            return fail(fmt::format("Read project revision: {}", current.error().display()));
        }
        revision = *current;
    }

    const engine::EngineLaunch launch{engine::environment_snapshot(), own_folder(), fs::path(),
                                      engine::ExchangeTimings{}};
    workers::EngineSlot slot;
    if (auto ensured =
            workers::ensure_engine(slot, launch, options.project, revision, std::nullopt);
        !ensured) {
        return fail(ensured.error().message);
    }
    for (auto& line : slot->take_diagnostics()) {
        print_line(std::move(line));
    }

    const std::array<vs::RequestKind, 2> requests{
        vs::RequestKind::ModelSectionsKeepAlive{
            {{options.track,
              std::nullopt,
              {vs::ModelSection::Timing, vs::ModelSection::Pitch, vs::ModelSection::Acoustic,
               vs::ModelSection::Vocoder}}}},
        vs::RequestKind::EnsureStage{options.track, vs::Stage::Stem},
    };
    const std::array<std::string_view, 2> contexts{"Keep bake singers hot", "Render voice stem"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto events = slot->request_streaming(
            revision, requests[i], [] { return engine::CancelLevel::None; },
            [](const vs::Event&) {}, print_line);
        if (!events) {
            return fail(workers::engine_failure(contexts[i], events.error()).message);
        }
    }
    slot.reset();
    return 0;
}

}  // namespace

// The flags of `first-run`, both required.
std::optional<std::pair<fs::path, fs::path>> parse_first_run(int argc, char** argv) {
    if (argc != 6) {
        return std::nullopt;
    }
    fs::path model_dir;
    fs::path runtime;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--model-dir") {
            model_dir = argv[i + 1];
        } else if (flag == "--runtime") {
            runtime = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    if (model_dir.empty() || runtime.empty()) {
        return std::nullopt;
    }
    return std::pair{model_dir, runtime};
}

int run_first_run(const fs::path& model_dir, const fs::path& runtime) {
    auto counts = quorvantel::output::run_first_inference(model_dir, runtime);
    if (!counts) {
        return fail(counts.error().report());
    }
    fmt::print("FirstRunPassed frames={} samples={}\n", counts->f0_frames, counts->samples);
    return 0;
}

int main(int argc, char** argv) {
    vs::ignore_sigpipe();
    if (argc > 1 && std::string_view(argv[1]) == "first-run") {
        const auto flags = parse_first_run(argc, argv);
        if (!flags) {
            fmt::print(stderr, "{}", kUsage);
            return 2;
        }
        return run_first_run(flags->first, flags->second);
    }
    const std::optional<Options> options = parse(argc, argv);
    if (!options.has_value()) {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    return run_engine(*options);
}
