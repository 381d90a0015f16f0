#pragma once

// What each finished job does to the application: one `apply` per result,
// in the files named after their groups (failure, setup, settings and
// plugin, document and render results), with the steps several share.

#include <optional>

#include "velmora/app/velmora_app.hpp"
#include "velmora/setup/setup_host.hpp"

namespace velmora::app {

struct VelmoraApp::ResultRows {
    using Origin = ResultOrigin;

    // Failures and cancels (failure_results.cpp).
    static void apply(VelmoraApp& app, workers::Cancelled result, const Origin& origin);
    static void apply(VelmoraApp& app, const workers::Failed& result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::EngineFailed result, const Origin& origin);

    // The setup wizard's jobs and the engine's housekeeping (setup_results.cpp).
    static void apply(VelmoraApp& app, const workers::ModelInstalled& result, const Origin& origin);
    static void apply(VelmoraApp& app, const workers::RuntimeInstalled& result,
                      const Origin& origin);
    static void apply(VelmoraApp& app, workers::FirstRunPassed result, const Origin& origin);

    // Settings, plugins and F0 effect presets (settings_plugin_results.cpp).
    static void apply(VelmoraApp& app, const workers::SettingsSaved& result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::PluginsRescanned result, const Origin& origin);
    static void apply(VelmoraApp& app, const workers::F0FxPresetLoaded& result,
                      const Origin& origin);
    static void apply(VelmoraApp& app, workers::F0FxPresetSaved result, const Origin& origin);

    // Projects, imports, references, saves and exports (document_results.cpp).
    static void apply(VelmoraApp& app, workers::ProjectOpened result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::SoundCacheLoaded result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::ScoreImported result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::ScoreChosen result, const Origin& origin);
    static void apply(VelmoraApp& app, const workers::ReferenceImported& result,
                      const Origin& origin);
    static void apply(VelmoraApp& app, const workers::ReferenceDeleted& result,
                      const Origin& origin);
    static void apply(VelmoraApp& app, workers::ProjectCompacted result, const Origin& origin);
    static void apply(VelmoraApp& app, const workers::ProjectSaved& result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::LabelsExported result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::PluginFormatExported result, const Origin& origin);

    // Previews, bakes and stem exports (render_results.cpp).
    static void apply(VelmoraApp& app, workers::PreviewReady result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::StemsBaked result, const Origin& origin);
    static void apply(VelmoraApp& app, workers::StemsExported result, const Origin& origin);

    // Nothing to do: the engine restarted or dropped its models; and the
    // stem export's middle phases, which polling continues.
    static void apply(VelmoraApp&, workers::EngineRestarted, const Origin&) {}
    static void apply(VelmoraApp&, workers::ModelResidencyCleared, const Origin&) {}
    static void apply(VelmoraApp&, const workers::StemExportPrepared&, const Origin&) {}
    static void apply(VelmoraApp&, const workers::StemExportRendered&, const Origin&) {}

    // --- shared steps (handle_io_result.cpp) ----------------------------

    // While the Engine lane runs or holds a job: its waiting jobs are
    // cancelled, the result is held back (replacing an older one) with the
    // status `waiting`, and true is given.
    static bool defer_while_engine_busy(VelmoraApp& app, workers::IoResult& result,
                                        const Origin& origin, std::string_view waiting);
    // Not playing, no anchor, the playhead at 0.
    static void stop_transport(VelmoraApp& app);
    // The audition tracks, the reference mixes and the player's copy from a
    // bake, its pitch curve published and a bake band still waiting or
    // running made ready; not playing afterwards.
    static void take_stems(VelmoraApp& app, workers::StemsBaked& baked);
    // A bake still waiting or running ends in `phase`; one already over
    // keeps its own.
    static void end_bake(std::optional<render_data::BakeStatus>& bake,
                         render_data::BakePhase phase);
    // The wizard's share, lent for one call.
    [[nodiscard]] static setup::SetupHost setup_host(VelmoraApp& app);
    // The wizard's sort of job, for a job the wizard submits only.
    [[nodiscard]] static std::optional<setup::FinishedJob> setup_job(const Origin& origin);
};

// Whether a finished job's document is the one being edited: the same
// snapshot, or one holding the same values (a NaN read from a file matching
// the same NaN, since the snapshot is copied as soon as an edit finds it
// shared with a job).
[[nodiscard]] inline bool same_document(const workers::DocumentSnapshot& a,
                                        const workers::DocumentSnapshot& b) {
    return a == b || (a && b && score::same_values(*a, *b));
}

}  // namespace velmora::app
