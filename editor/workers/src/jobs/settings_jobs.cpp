// The Filesystem lane's small files: settings.ron, the plugin registry and
// the pitch-effect presets.

#include <fmt/format.h>

#include <utility>

#include "jobs/kind_handlers.hpp"
#include "velmora/f0fxp/preset_file.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/settings/settings_file.hpp"
#include "velmora/workers/dialog_pick.hpp"

namespace velmora::workers::jobs {

namespace {

constexpr std::string_view kNoDialogs = "no file dialogs in this process";

}  // namespace

IoResult save_settings(SaveSettings job, const JobRun& /*run*/) {
    // Written whatever the cancel counter says: the next save would only
    // write the same copy again.
    if (auto written = settings::write_settings_file(job.settings, job.paths); !written) {
        return Failed{fmt::format("Save settings: {}", written.error())};
    }
    // The settings move into the result only after the write has read them, so the receiver gets
    // the same copy that went to the file.
    return SettingsSaved{std::move(job.settings)};
}

IoResult rescan_plugins(const RescanPlugins& job, const JobRun& run) {
    // A cancel is obeyed only before the registry is read; once the read has started, its result
    // is delivered.
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    return PluginsRescanned{plugins::store::load_registry(job.paths.plugins_dir())};
}

IoResult load_f0fx_preset(const LoadF0FxPreset& job, const JobRun& run) {
    WorkerHost* host = run.services().host.get();
    // The host is optional. Without one no dialog can be shown, and the job fails with a reason
    // instead of looking like a cancel by the user.
    if (host == nullptr) {
        return Failed{fmt::format("Load F0 FX preset: {}", kNoDialogs)};
    }
    const auto path = host->pick_file(DialogPick::fixed(FixedDialog::LoadF0FxPreset));
    // No path means the dialog gave no choice. The counter is looked at after the dialog, because
    // a cancel may arrive while it is open.
    if (!path || run.cancel_requested()) {
        return Cancelled{};
    }
    auto preset = f0fxp::read_preset(*path, job.catalog);
    if (!preset) {
        return Failed{fmt::format("Load F0 FX preset: {}", preset.error().display())};
    }
    return F0FxPresetLoaded{*path, std::move(*preset)};
}

IoResult save_f0fx_preset(SaveF0FxPreset job, const JobRun& run) {
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return Failed{fmt::format("Save F0 FX preset: {}", kNoDialogs)};
    }
    const auto path =
        host->save_file(DialogPick::fixed(FixedDialog::SaveF0FxPreset), job.file_name);
    // The last point where a cancel counts: nothing is written yet, and from here on the write
    // runs to its end.
    if (!path || run.cancel_requested()) {
        return Cancelled{};
    }
    auto written = f0fxp::write_preset_atomic(*path, job.preset);
    if (!written) {
        return Failed{fmt::format("Save F0 FX preset: {}", written.error().display())};
    }
    // The result takes what the writer returned, not the picked path. The last field is false here
    // and true in set_default_f0fx_preset, which lets the receiver tell the two saves apart.
    return F0FxPresetSaved{std::move(*written), std::move(job.preset), false};
}

// The job already carries the path, so this needs no host and also works in a process without
// dialogs.
IoResult set_default_f0fx_preset(SetDefaultF0FxPreset job, const JobRun& run) {
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    auto written = f0fxp::write_preset_atomic(job.path, job.preset);
    if (!written) {
        return Failed{fmt::format("Set default F0 FX preset: {}", written.error().display())};
    }
    return F0FxPresetSaved{std::move(*written), std::move(job.preset), true};
}

}  // namespace velmora::workers::jobs
