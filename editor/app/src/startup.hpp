#pragma once

// What start-up settles before the object exists (steps 1 to 9), handed to
// the constructor, which starts the workers after it.

#include <filesystem>
#include <optional>
#include <string>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

struct VelmoraApp::Startup {
    settings::AppSettings settings;
    score::ScoreDocument document;
    std::optional<std::filesystem::path> project_path;
    std::optional<project::ProjectIdentity> project_identity;  // project_path's
    std::string lyrics_text;
    std::string status;
    bool show_setup = false;
    std::optional<playback::AuditionPlayer> player;
    surface::TimingUxOptions timing_ux;
    std::optional<discord_presence::DiscordPresence> presence;
    discord_presence::PresenceMode presence_mode = discord_presence::PresenceMode::On;
    setup::SetupState setup;
    std::optional<paths::WorkspaceClaim> workspace_claim;
    std::filesystem::path workspace_project_path;
    std::filesystem::path data_dir;
};

}  // namespace velmora::app
