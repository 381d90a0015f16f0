#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "velmora/discord_presence/discord_presence.hpp"
#include "velmora/paths/workspace_claim.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/playback/audio_backend.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/preview/preview_worker.hpp"

namespace velmora::app {

// Starts a chat-presence worker in a mode; empty when it cannot start.
using PresenceSpawner =
    std::function<std::optional<discord_presence::DiscordPresence>(discord_presence::PresenceMode)>;

// What the application object is built over besides the settings: the
// window's services and the parts a test replaces. The platform services
// must outlive the application.
struct AppServices {
    platform::PlatformServices platform;
    // The audio backend the audition player opens its output on.
    std::shared_ptr<playback::AudioBackend> audio;
    // What the job lanes run every job with.
    workers::JobRunner<workers::IoTraits> lane_runner;
    PresenceSpawner spawn_presence;
    // The built-in demo song, a Standard MIDI File; read only while the
    // application is built.
    std::span<const std::uint8_t> demo_midi;
    // What the preview worker plans with; the program's own planner when absent.
    std::optional<workers::preview::PreviewPlanner> preview_planner;
    // How the workspace's lock files are locked (paths::WorkspaceClaim).
    paths::LockCall workspace_lock = ::flock;
};

// The program's services over the window's: SDL audio, the job runner with
// the engine started from this executable's environment and folder, zenity
// for the jobs' file dialogs and the in-process first-run check, the
// Discord presence worker, and the embedded demo song.
[[nodiscard]] AppServices program_services(platform::PlatformServices platform);

// The demo song embedded in the program: "Đếm sao", a format-0 Standard MIDI
// File with a Vietnamese lyric.
[[nodiscard]] std::span<const std::uint8_t> embedded_demo_midi();

}  // namespace velmora::app
