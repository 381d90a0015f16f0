/*
 * Builds the default settings and decides when two settings records count as equal. The defaults
 * start from the member initialisers and add the values that depend on the machine: the worker
 * count and two folders. AppSettings::defaults looks those inputs up and hands them to
 * defaults_for, which the loader also uses with inputs of its own. Two comparisons exist: the
 * operator looks at the whole record, the other only at the fields it treats as relevant to
 * rendering.
 */
#include "velmora/settings/app_settings.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "velmora/base/fs.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::settings {

namespace {

// NaN differs from itself under ==, so without this a record holding a NaN would never equal its
// own copy.
bool same_float(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

AppSettings defaults_for(const paths::AppPaths& paths, unsigned cpus) {
    AppSettings s;
    s.cpu_workers = track::default_workers_for(cpus);
    s.models_directory = base::path_text(paths.models_dir());
    s.runtime_directory = base::path_text(paths.runtimes_dir());
    return s;
}

AppSettings AppSettings::defaults() {
    // hardware_concurrency may return 0 when the count is unknown, so default_workers_for receives
    // 0 in that case.
    return defaults_for(paths::AppPaths::discover(), std::thread::hardware_concurrency());
}

std::filesystem::path AppSettings::config_path() {
    return paths::AppPaths::discover().settings_path();
}

bool operator==(const AppSettings& a, const AppSettings& b) {
    // The list is kept by hand and covers the same 32 members as settings_fields in
    // settings_file.cpp. A new member must be added here too, or a change to it goes unnoticed.
    return a.language == b.language && a.model_name_mode == b.model_name_mode &&
           a.audio_host == b.audio_host && a.audio_device == b.audio_device &&
           a.discord_presence == b.discord_presence && a.snap_notes == b.snap_notes &&
           a.quantize == b.quantize && a.seek_dock == b.seek_dock &&
           same_float(a.seek_dock_px, b.seek_dock_px) && a.auto_follow == b.auto_follow &&
           same_float(a.auto_follow_dock, b.auto_follow_dock) && a.run_mode == b.run_mode &&
           a.bg_update_fps == b.bg_update_fps && a.custom_frame == b.custom_frame &&
           a.renderer == b.renderer && a.present_mode == b.present_mode &&
           a.max_frame_latency == b.max_frame_latency && a.cpu_workers == b.cpu_workers &&
           a.timing_provider == b.timing_provider && a.pitch_provider == b.pitch_provider &&
           a.melspec_provider == b.melspec_provider && a.vocoder_provider == b.vocoder_provider &&
           a.timing_debounce_ms == b.timing_debounce_ms &&
           a.pitch_debounce_ms == b.pitch_debounce_ms &&
           a.diagnostic_collection == b.diagnostic_collection &&
           a.models_directory == b.models_directory &&
           a.default_model_path == b.default_model_path && a.onboarding_seen == b.onboarding_seen &&
           a.runtime_directory == b.runtime_directory && a.active_runtime == b.active_runtime &&
           a.autosave == b.autosave && a.keybinds == b.keybinds;
}

bool render_fields_equal(const AppSettings& a, const AppSettings& b) {
    // Providers are compared by engine name, so two values that share a name count as equal.
    // Worker counts are raised to at least 1 first: 0 and 1 are equal here, though the operator
    // above tells them apart.
    return engine_provider_name(a.timing_provider) == engine_provider_name(b.timing_provider) &&
           engine_provider_name(a.pitch_provider) == engine_provider_name(b.pitch_provider) &&
           engine_provider_name(a.melspec_provider) == engine_provider_name(b.melspec_provider) &&
           engine_provider_name(a.vocoder_provider) == engine_provider_name(b.vocoder_provider) &&
           std::max<std::uint64_t>(1, a.cpu_workers) == std::max<std::uint64_t>(1, b.cpu_workers) &&
           a.active_runtime == b.active_runtime &&
           a.diagnostic_collection == b.diagnostic_collection;
}

}  // namespace velmora::settings
