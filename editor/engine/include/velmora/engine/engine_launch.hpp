#pragma once

// What starting an engine child needs to know about the editor: its
// environment, the folder of its executable, its plugins folder and the
// exchange timings. Read once at start-up (or built by hand in tests); the
// editor never changes its own environment afterwards.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/exchange_timings.hpp"

namespace velmora::engine {

// Environment variables read or set for the child.
inline constexpr std::string_view kEngineBinVariable = "QUORVANTEL_BIN";
inline constexpr std::string_view kOrtLibVariable = "QUORVANTEL_ORT_LIB";
inline constexpr std::string_view kEnginePluginDirVariable = "QUORVANTEL_PLUGIN_DIR";
inline constexpr std::string_view kEditorPluginDirVariable = "VELMORA_PLUGIN_DIR";
// The child's log filter when the user has set none: the engine's own lines
// from debug up, the runtime binding's from warning up.
inline constexpr std::string_view kDefaultChildLogFilter = "quorvantel=debug,ort=warn";

using Environment = std::map<std::string, std::string, std::less<>>;

// The calling process's environment (entries without "=" are left out).
[[nodiscard]] Environment environment_snapshot();

struct EngineLaunch {
    Environment environment;
    std::filesystem::path exe_dir;
    std::filesystem::path plugins_dir;
    ExchangeTimings timings;

    // The engine executable: QUORVANTEL_BIN when present (even empty, used
    // unchanged); else "quorvantel" in exe_dir when that is a regular file;
    // else the bare "quorvantel", looked up on the search path.
    [[nodiscard]] std::filesystem::path executable() const;

    // The child's environment as "NAME=VALUE" entries: the snapshot with
    // NO_COLOR=1, the default log filter unless QUORVANTEL_LOG is present,
    // QUORVANTEL_ORT_LIB when a runtime library is given, and
    // QUORVANTEL_PLUGIN_DIR when neither plugin variable is present and the
    // plugins folder is a directory.
    [[nodiscard]] std::vector<std::string> child_environment(
        const std::optional<std::filesystem::path>& runtime_library) const;
};

// "--log-format json studio --stdio --project <path>".
[[nodiscard]] std::vector<std::string> engine_arguments(const std::filesystem::path& project_path);

}  // namespace velmora::engine
