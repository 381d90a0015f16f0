/*
 * Builds the services the app runs on: the audio backend, the runner for background jobs, the
 * presence worker's spawner and the embedded demo song. The job services are filled in first and
 * then moved into the runner, so everything a job needs has to be set before the final return.
 */
#include "velmora/app/app_services.hpp"

#include <expected>
#include <memory>
#include <utility>

#include "quorvantel/output/first_run.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/playback_sdl/sdl_backend.hpp"
#include "velmora/workers/zenity_host.hpp"

extern "C" {
extern const unsigned char velmora_demo_mid[];
extern const unsigned long long velmora_demo_mid_size;
}

namespace velmora::app {

// A view over bytes linked into the program, without a copy; they have static storage, so the span
// stays valid for the whole run.
std::span<const std::uint8_t> embedded_demo_midi() {
    return {velmora_demo_mid, static_cast<std::size_t>(velmora_demo_mid_size)};
}

AppServices program_services(platform::PlatformServices platform) {
    const paths::AppPaths paths = paths::AppPaths::discover();
    auto jobs = std::make_shared<workers::JobServices>();
    jobs->launch = engine::EngineLaunch{engine::environment_snapshot(), paths.exe_dir,
                                        paths.plugins_dir(), engine::ExchangeTimings{}};
    jobs->host = std::make_shared<workers::ZenityHost>(workers::ZenityHost::system());
    // Adapts the inference call to the job's own result type: a failure is passed on unchanged, a
    // success is reduced to its frame and sample counts.
    jobs->first_run = [](const std::filesystem::path& model_dir,
                         const std::filesystem::path& runtime_library)
        -> std::expected<workers::FirstRunCounts, base::Failure> {
        auto counts = quorvantel::output::run_first_inference(model_dir, runtime_library);
        if (!counts) {
            return std::unexpected(std::move(counts.error()));
        }
        return workers::FirstRunCounts{counts->f0_frames, counts->samples};
    };
    return AppServices{
        platform,
        std::make_shared<playback_sdl::SdlBackend>(),
        workers::io_job_runner(std::move(jobs)),
        [](discord_presence::PresenceMode mode) { return discord_presence::spawn_worker(mode); },
        embedded_demo_midi(),
        std::nullopt,
    };
}

}  // namespace velmora::app
