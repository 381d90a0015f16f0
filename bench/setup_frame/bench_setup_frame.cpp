// One drawn frame of the setup wizard on its Voices step with 17 complete
// voices installed: the readiness check plus the Voices view model, against
// a reference measured in the same run that only tests the same 85 files
// (info.toml and the four parts of each voice) and reads the 17 info.toml
// files. Target: the frame within twice the reference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/readiness.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup/wizard_view.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// Sizes the catalogue and the folder on disk together, because one loop in Fixture fills both.
// Both benchmarks therefore grow with it.
constexpr int kVoices = 17;

// Stops the run on a failed write: a voice with a missing file would make the frame time a
// different case from the complete one.
void write_or_abort(const fs::path& path, std::string_view bytes) {
    if (!base::write_file(path, bytes)) {
        std::abort();
    }
}

// Builds the voice and runtime trees on disk, the two catalogues that describe them and the
// settings that point at them. The folder lives as long as the object.
struct Fixture {
    fs::path folder;
    models::ModelCatalog models;
    runtime::catalog::RuntimeCatalog runtimes;
    settings::AppSettings settings;

    Fixture() {
        // On Linux /dev/shm is held in memory, which keeps disk speed out of the timings.
        // Elsewhere the temporary directory serves.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id keeps two runs at the same time from writing to, or deleting, each
        // other's files.
        folder = base / ("velmora-bench-setup-frame-" + std::to_string(::getpid()));
        models.licenses = {{"terms", "Voice terms", "https://example.org/terms"}};
        for (int i = 0; i < kVoices; ++i) {
            models::ModelMetadata m;
            // The id is also the folder name below models, VOICE1 for i = 0 up to VOICE17 for i =
            // 16. The reference rebuilds its paths from the same id.
            m.id = "VOICE" + std::to_string(i + 1);
            m.name = "Voice " + std::to_string(i + 1);
            m.version = "1.0.0";
            // The declared size and hash do not describe the files written below, where each part
            // holds just the seven bytes of "weights".
            m.expected_size = 250'000'000;
            m.sha256 = std::string(64, 'a');
            m.licenses = {"terms"};
            m.is_default = i == 0;
            const fs::path voice = folder / "models" / m.id;
            fs::create_directories(voice);
            write_or_abort(voice / models::kInfoFile, "name = \"voice\"\nversion = \"1.0.0\"\n");
            for (models::ModelPart part : models::kModelParts) {
                write_or_abort(voice / models::part_file(part), "weights");
            }
            // The move comes last because the paths above are built from m.id.
            models.models.push_back(std::move(m));
        }
        runtime::catalog::RuntimeMetadata cpu;
        cpu.id = "onnxruntime";
        cpu.component = "cpu";
        cpu.os = std::string(runtime::HOST_OS);
        cpu.arch = std::string(runtime::HOST_ARCH);
        cpu.version = "1.24.1";
        cpu.archive = "tar_gz";
        runtimes.runtimes = {cpu};
        fs::create_directories(folder / "runtimes" / "onnxruntime");
        write_or_abort(folder / "runtimes" / "onnxruntime" / runtime::HOST_ENTRY_LIBRARY,
                       "library");
        settings.models_directory = (folder / "models").string();
        settings.runtime_directory = (folder / "runtimes").string();
    }
    ~Fixture() {
        // The error_code overload reports failure without throwing a filesystem_error, which would
        // end the program if it left a destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // A copy would name the same folder, and the first of the two destroyed would delete the files
    // under the other.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SetupVoicesFrame(benchmark::State& state) {
    Fixture& f = fixture();
    setup::SetupState wizard = setup::initial_state(f.models);
    wizard.step = setup::SetupStep::Voices;
    const paths::AppPaths layout = paths::AppPaths::portable(f.folder, f.folder);
    const auto host = runtime::catalog::host_runtimes(f.runtimes);
    for (auto _ : state) {
        // Built anew in each iteration so that the readiness check is part of the measured time.
        // The layout and the host runtimes are worked out once, before the loop.
        const setup::SetupFrame frame{
            .settings = f.settings,
            .busy = false,
            .readiness = setup::readiness(f.settings, f.models, f.runtimes),
            .status = {},
            .host_runtimes = host,
            .catalog = f.models,
            .paths = layout,
        };
        setup::begin_frame(wizard, frame);
        setup::WizardView view = setup::wizard_view(wizard, frame);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_SetupVoicesFrame);

void BM_StatAndReadReference(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path models_dir(f.settings.models_directory);
    for (auto _ : state) {
        // Counts tests passed plus bytes read, so the work has a result to keep. A complete voice
        // adds 5 for its files and 33 for its info text, which makes 17 * 38 = 646 per iteration.
        std::size_t found = 0;
        for (const models::ModelMetadata& m : f.models.models) {
            const fs::path voice = models_dir / m.id;
            // With an error code, a file that cannot be examined adds 0 instead of throwing out of
            // the loop.
            std::error_code ec;
            found += fs::is_regular_file(voice / models::kInfoFile, ec) ? 1 : 0;
            for (models::ModelPart part : models::kModelParts) {
                found += fs::is_regular_file(voice / models::part_file(part), ec) ? 1 : 0;
            }
            auto text = base::read_file(voice / models::kInfoFile);
            found += text ? text->size() : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StatAndReadReference);

}  // namespace

BENCHMARK_MAIN();
