#pragma once

#include <string_view>

#include "quorvantel/cli/args.hpp"
#include "velmora/base/error.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::cli {

// The target of the program's own events.
inline constexpr std::string_view kLogTarget = "quorvantel";

// "quorvantel=info,ort=warn", every other target at error.
velmora::base::LogFilter default_log_filter();

// The filter in QUORVANTEL_LOG when it is valid UTF-8 and parses (replacing
// the default entirely); otherwise the default.
velmora::base::LogFilter engine_log_filter();

// Installs the process-wide logger in `format` over `writer`, with the
// engine's filter. Fails, logging nothing, when a logger is already
// installed: "could not initialise the JSON log subscriber: …" (or
// "pretty").
velmora::base::Result<void> install_log(LogFormat format, velmora::base::LogWriter writer);

// The info event "CLI startup" with `version`, `process_id` and `log_format`.
void log_startup(LogFormat format);

// The error event "CLI command failed" with `error`, the failure's report.
void log_command_failure(const velmora::base::Failure& failure);

}  // namespace quorvantel::cli
