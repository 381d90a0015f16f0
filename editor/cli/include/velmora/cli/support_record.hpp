#pragma once

// The support record `--diagnostics` prints: what a report about this
// installation needs, with every path sanitised and no score data.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json/value.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::cli {

// Each lookup of an environment variable; HOME is read at every sanitised
// path.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SupportInputs {
    settings::AppSettings settings;  // after the command line's renderer override
    paths::AppPaths paths;
    EnvironmentLookup environment;
};

// The 25 members in this order: app_version, required_engine_version, os
// ("linux"), arch, renderer and present_mode (their labels),
// maximum_frame_latency (as stored), cpu_workers, inference_providers (the
// four engine provider names), portable_mode, executable_dir,
// models_directory, runtime_directory, active_runtime, audio_host,
// audio_device, runtime_version and runtime_library (the first installed
// runtime whose id equals active_runtime byte for byte, else null), model_id,
// model_version and model_path (below), project_schema,
// diagnostic_collection, telemetry and updater (false).
//
// The model folder is the trimmed default_model_path when it is not empty,
// else models::default_model_path over models_directory; without one, the
// three model members are null. The first of velmora-model.toml and
// info.toml that is a regular file of at most 1 MiB, reads as UTF-8 and
// parses supplies id and version, even when one of them is absent; while the
// id is absent, a folder name that is UTF-8 and not blank becomes it in ASCII
// upper case, untrimmed.
[[nodiscard]] json::OrderedObject build_support_record(const SupportInputs& inputs);

}  // namespace velmora::cli
