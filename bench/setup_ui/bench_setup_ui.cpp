// One drawn frame of the setup wizard's window on its Voices step with 17
// complete voices installed, in a headless context with the editor's fonts:
// the readiness check, the view model and the drawing. Reference, measured in
// the same run: the readiness check plus the view model alone for the same
// folder. Target: the drawn frame within 1.5 times the reference.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/bench/bench_ui.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/readiness.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup/wizard_view.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"

namespace {

using velmora::bench::BenchUi;

using namespace velmora;
namespace fd = velmora::foundation;
namespace fs = std::filesystem;

// Both benchmarks draw on this one count through the shared fixture, so changing it shifts both
// times and may shift their ratio.
constexpr int kVoices = 17;
constexpr float kWidth = 1280.0f;
constexpr float kHeight = 800.0f;

// Prints the reason before aborting, since abort alone gives no hint of which path failed. No
// caller needs to handle a return.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fatal: %s\n", why.c_str());
    std::abort();
}

// An incomplete voice folder would change what the readiness check finds, so a failed write ends
// the run and names the path.
void write_or_abort(const fs::path& path, std::string_view bytes) {
    if (!base::write_file(path, bytes)) {
        fail("cannot write " + path.string());
    }
}

// 17 complete voices and a runtime in a scratch folder.
struct Fixture {
    fs::path folder;
    models::ModelCatalog models;
    runtime::catalog::RuntimeCatalog runtimes;
    settings::AppSettings settings;

    Fixture() {
        // Prefers the memory-backed /dev/shm, so that the readiness check's file access depends
        // less on the disk.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = base / ("velmora-bench-setup-ui-" + std::to_string(::getpid()));
        // The id "terms" is what each voice lists in its own licenses below; the two strings have
        // to stay equal.
        models.licenses = {{"terms", "Voice terms", "https://example.org/terms"}};
        for (int i = 0; i < kVoices; ++i) {
            models::ModelMetadata m;
            m.id = "VOICE" + std::to_string(i + 1);
            m.name = "Voice " + std::to_string(i + 1);
            m.version = "1.0.0";
            m.expected_size = 250'000'000;
            m.sha256 = std::string(64, 'a');
            m.licenses = {"terms"};
            // True for i = 0 alone, so the catalogue has exactly one default voice.
            m.is_default = i == 0;
            const fs::path voice = folder / "models" / m.id;
            fs::create_directories(voice);
            write_or_abort(voice / models::kInfoFile, "name = \"voice\"\nversion = \"1.0.0\"\n");
            for (models::ModelPart part : models::kModelParts) {
                write_or_abort(voice / models::part_file(part), "weights");
            }
            models.models.push_back(std::move(m));
        }
        runtime::catalog::RuntimeMetadata cpu;
        cpu.id = "onnxruntime";
        cpu.component = "cpu";
        // Operating system and architecture come from the host constants, so the entry describes
        // the platform the benchmark is built for and no platform is spelled out here.
        cpu.os = std::string(runtime::HOST_OS);
        cpu.arch = std::string(runtime::HOST_ARCH);
        cpu.version = "1.24.1";
        cpu.archive = "tar_gz";
        runtimes.runtimes = {cpu};
        // The folder carries the same name as cpu.id, and the file inside is the host's entry
        // library. Rename them together.
        fs::create_directories(folder / "runtimes" / "onnxruntime");
        write_or_abort(folder / "runtimes" / "onnxruntime" / runtime::HOST_ENTRY_LIBRARY,
                       "library");
        settings.models_directory = (folder / "models").string();
        settings.runtime_directory = (folder / "runtimes").string();
    }
    ~Fixture() {
        // Removal is best effort: a failure lands in ec and is dropped, because an exception
        // leaving a destructor would terminate the program.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Each object owns its folder and deletes it at the end, so two objects must not share one.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Runs the readiness check on every call, which puts its file access inside the timed part of
    // both benchmarks. The layout and host list are passed in because they stay the same between
    // frames.
    setup::SetupFrame frame(const paths::AppPaths& layout,
                            const std::vector<const runtime::catalog::RuntimeMetadata*>& host) {
        return setup::SetupFrame{
            .settings = settings,
            .busy = false,
            .readiness = setup::readiness(settings, models, runtimes),
            .status = {},
            .host_runtimes = host,
            .catalog = models,
            .paths = layout,
        };
    }
};

// Built on the first call and kept until normal exit, so both benchmarks see the same files. Each
// calls it before its loop, which leaves the setup untimed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Answers both requests with success, since an empty expected<void> holds a value, and opens
// nothing on the desktop.
class NoLauncher final : public platform::Launcher {
  public:
    std::expected<void, std::string> open_web_page(std::string_view) override { return {}; }
    std::expected<void, std::string> open_folder(const fs::path&) override { return {}; }
};

// Drops repaint requests: the benchmark loop decides when the next frame is drawn.
class NoRepaint final : public platform::Repaint {
  public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::nanoseconds) override {}
};

void BM_SetupVoicesWindowFrame(benchmark::State& state) {
    Fixture& f = fixture();
    // Made before the loop, so one context serves all iterations and its construction is not
    // timed.
    BenchUi ui(kWidth, kHeight);
    NoLauncher launcher;
    NoRepaint repaint;
    setup::SetupState wizard = setup::initial_state(f.models);
    wizard.step = setup::SetupStep::Voices;
    bool show = true;
    const paths::AppPaths layout = paths::AppPaths::portable(f.folder, f.folder);
    const auto host = runtime::catalog::host_runtimes(f.runtimes);
    for (auto _ : state) {
        ui.frame([&] {
            // Built inside the drawn frame, so the readiness check counts here just as it does in
            // the reference.
            const setup::SetupFrame frame = f.frame(layout, host);
            benchmark::DoNotOptimize(
                setup_ui::show_setup_window(show, wizard, frame, launcher, repaint));
        });
    }
}
BENCHMARK(BM_SetupVoicesWindowFrame)->Unit(benchmark::kMicrosecond);

// Starts from the same wizard state, layout and host list as the window benchmark but uses no
// BenchUi, so the difference between the two times is mainly the cost of the interface.
void BM_SetupVoicesLogicReference(benchmark::State& state) {
    Fixture& f = fixture();
    setup::SetupState wizard = setup::initial_state(f.models);
    wizard.step = setup::SetupStep::Voices;
    const paths::AppPaths layout = paths::AppPaths::portable(f.folder, f.folder);
    const auto host = runtime::catalog::host_runtimes(f.runtimes);
    for (auto _ : state) {
        const setup::SetupFrame frame = f.frame(layout, host);
        // Runs before wizard_view on the same wizard and frame. The wizard state carries over from
        // one iteration to the next.
        setup::begin_frame(wizard, frame);
        setup::WizardView view = setup::wizard_view(wizard, frame);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_SetupVoicesLogicReference)->Unit(benchmark::kMicrosecond);

}  // namespace

// Replaces the library's stock main because the two times have to be read back after the run to
// form their ratio.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions letter for letter, as registration takes them
    // from there.
    const double measured = reporter.time("BM_SetupVoicesWindowFrame");
    const double reference = reporter.time("BM_SetupVoicesLogicReference");
    // Both times must be positive, which also rules out dividing by zero. For example, 300 over
    // 200 microseconds prints 1.50. The ratio is only printed: the exit code is 0 even above the
    // goal.
    if (measured > 0 && reference > 0) {
        std::printf("drawn Voices frame / readiness and view model: %.2f (goal: at most 1.5)\n",
                    measured / reference);
    }
    benchmark::Shutdown();
    return 0;
}
