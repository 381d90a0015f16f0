#pragma once

// The diagnostics unit: the log lines the editor keeps for its render log and diagnostics
// (`ParsedLogLine`, this header), the engine child's standard-error lines read into them
// (`parse_child_log`, child_log.hpp), the per-thread record of faults and failed jobs
// (`append_thread_diagnostic`, thread_diagnostic.hpp), the panic hook (panic.hpp: `panic` and its
// `PanicUnwind`, the one exception that crosses components and only to end a thread;
// `record_escaped_exception` for every thread's catch-all; `install_panic_hook`: uncaught
// exceptions and, with async-signal-safe calls only, fatal signals; `set_panic_data_dir`), and the
// local inference metrics file (`append_ipm_metrics`, ipm_metrics.hpp: one zstd frame per append
// under an exclusive lock, `InferenceMetricRow`, `write_csv_field`).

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
