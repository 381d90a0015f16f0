#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "presence_mode_of.hpp"
#include "startup.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/playback/audio_output_config.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/setup/readiness.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Said once, at start, by an editor whose data folder's workspace another
// editor holds.
constexpr std::string_view kPrivateWorkspaceNotice =
    "Another editor uses this data folder; this window keeps its own workspace";
// Said once, at start, by an editor on a data folder where no lock can be
// taken, so that no editor can tell another is using it.
constexpr std::string_view kUnlockedWorkspaceNotice =
    "This data folder takes no locks: another editor on it would share this window's workspace";
using PresenceMode = discord_presence::PresenceMode;

// Step 1: the project at the path, else the demo song.
struct StartupDocument {
    score::ScoreDocument document;
    std::optional<fs::path> project_path;
    std::optional<project::ProjectIdentity> project_identity;
    std::string lyrics_text;
    std::string status;
    // "Open {path} failed: {error}", or the opened project's read-only note
    std::optional<std::string> failure;
};

StartupDocument open_startup_document(const std::optional<fs::path>& document_path,
                                      std::span<const std::uint8_t> demo_midi) {
    if (document_path) {
        auto opened = project::open_existing(*document_path);
        if (opened) {
            std::string lyrics = opened->document.meta.batch_lyrics;
            std::string status = "Opened " + base::path_text(opened->path);
            std::optional<std::string> failure;
            if (opened->read_only) {
                status += " · " + project::read_only_note(opened->path);
                failure = status;
            }
            return {std::move(opened->document), std::move(opened->path),
                    std::move(opened->identity), std::move(lyrics),
                    std::move(status),           std::move(failure)};
        }
        DemoSong demo = demo_document(demo_midi);
        std::string failure = project::open_failure_text(*document_path, opened.error());
        std::string status = failure + " — " + demo.status;
        return {std::move(demo.document),    std::nullopt,      std::nullopt,
                std::move(demo.lyrics_text), std::move(status), std::move(failure)};
    }
    DemoSong demo = demo_document(demo_midi);
    return {std::move(demo.document),    std::nullopt,           std::nullopt,
            std::move(demo.lyrics_text), std::move(demo.status), std::nullopt};
}

const score::VocalCast& active_cast(const score::ScoreDocument& doc) {
    static const score::VocalCast no_cast;
    const std::size_t channel = doc.active_channel.value;
    return channel < doc.casts.size() ? doc.casts[channel] : no_cast;
}

// Step 2: a cast without a model sings with the default model setting.
void give_default_model(score::ScoreDocument& doc, const settings::AppSettings& settings) {
    if (!base::is_blank(active_cast(doc).model_path) ||
        base::is_blank(settings.default_model_path)) {
        return;
    }
    score::VocalCast& cast = doc.cast_mut(doc.active_channel);
    cast.model_path = settings.default_model_path;
    models::align_cast_with_catalog(cast, settings.default_model_path, settings.model_name_mode);
}

// Step 5: the active module's display options; the handle is dropped here.
surface::TimingUxOptions timing_ux_of(const score::VocalCast& cast) {
    const paths::AppPaths paths = paths::AppPaths::discover();
    auto nozzle =
        base::is_blank(cast.language_plugin_id)
            ? surface::SorvaneNozzle::discover_with_paths_for_language(paths, cast.language)
            : surface::SorvaneNozzle::discover_with_paths_for_plugin(paths,
                                                                     cast.language_plugin_id);
    if (nozzle) {
        if (auto options = nozzle->timing_ux_options()) {
            return std::move(*options);
        }
    }
    return surface::TimingUxOptions{};
}

}  // namespace

std::unique_ptr<VelmoraApp> VelmoraApp::with_settings(settings::AppSettings settings,
                                                      const std::optional<fs::path>& document_path,
                                                      AppServices services,
                                                      std::optional<std::string> settings_problem) {
    Startup s;
    StartupDocument opened = open_startup_document(document_path, services.demo_midi);
    s.document = std::move(opened.document);
    s.project_path = std::move(opened.project_path);
    s.project_identity = std::move(opened.project_identity);
    s.lyrics_text = std::move(opened.lyrics_text);
    s.status = std::move(opened.status);
    if (settings_problem) {
        s.status += " — " + *settings_problem;
    }
    give_default_model(s.document, settings);
    s.show_setup = setup::should_open(setup::readiness(settings));

    auto player = playback::AuditionPlayer::open(
        services.audio, playback::AudioOutputConfig{settings.audio_host, settings.audio_device});
    if (player) {
        s.player.emplace(std::move(*player));
    } else {
        s.status += " — audio output unavailable: " + player.error().display();
    }

    s.timing_ux = timing_ux_of(active_cast(s.document));

    s.presence_mode = presence_mode_of(settings.discord_presence);
    if (services.spawn_presence) {
        s.presence = services.spawn_presence(s.presence_mode);
    }

    const models::ModelCatalog& catalog = models::catalog();
    if (catalog.models.empty()) {
        diagnostics::panic("model catalog must contain a model");
    }
    s.setup = setup::initial_state(catalog);

    const paths::AppPaths paths = paths::AppPaths::discover();
    s.workspace_claim.emplace(paths::WorkspaceClaim::claim(paths, services.workspace_lock));
    s.workspace_project_path = s.workspace_claim->project_path();
    const bool private_workspace = s.workspace_claim->is_private();
    const bool unlocked_workspace = s.workspace_claim->takes_no_locks();
    s.data_dir = paths.data_dir;
    s.settings = std::move(settings);

    // The constructor shares the document, keeps the saved settings copy and
    // starts the preview worker, then the lanes.
    std::unique_ptr<VelmoraApp> app(new VelmoraApp(std::move(services), std::move(s)));

    const paths::AppPaths plugin_paths = paths::AppPaths::discover();
    app->load_plugin_registry(plugin_paths);
    // The start-up texts (the document opened, a missing audio output) stay
    // on the status line; a module that fails to load is still the only
    // warning and a render-log line.
    std::string startup_status = app->status;
    app->reload_language_engine(plugin_paths);
    app->status = std::move(startup_status);
    if (private_workspace || unlocked_workspace) {
        app->status += " — ";
        app->status += private_workspace ? kPrivateWorkspaceNotice : kUnlockedWorkspaceNotice;
    }
    app->load_default_f0fx_preset(paths::AppPaths::discover());
    // What start-up could not do stays in sight, after the module's and the
    // preset's warnings.
    const auto keep = [&app](main_window::FailureTopic topic, const std::string& text) {
        app->warnings.push_back(text);
        app->render_progress.push_target(settings::RenderLogLevel::Error, std::nullopt, text,
                                         app->services_.platform.clock.steady_now());
        app->failures.fail(topic, text);
    };
    if (opened.failure) {
        keep(main_window::FailureTopic::Project, *opened.failure);
    }
    if (settings_problem) {
        keep(main_window::FailureTopic::Settings, *settings_problem);
    }
    return app;
}

}  // namespace velmora::app
