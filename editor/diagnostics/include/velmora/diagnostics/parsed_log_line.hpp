#pragma once

#include <optional>
#include <string>

#include "velmora/base/log.hpp"

namespace velmora::diagnostics {

// One log line for the render log and the diagnostics view: a line of the
// engine's standard error, a line the engine client writes itself, or a
// diagnostic of the plugin loader.
struct ParsedLogLine {
    std::string message;
    // A module path such as "quorvantel::studio::ipc"; never empty.
    std::optional<std::string> target;
    base::LogLevel level = base::LogLevel::Info;

    friend bool operator==(const ParsedLogLine&, const ParsedLogLine&) = default;
};

}  // namespace velmora::diagnostics
