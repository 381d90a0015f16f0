/*
 * Sets up logging and writes the records that frame a run. install_log builds a logger from the
 * engine's filter, the chosen line format and the caller's writer, and returns a failure if it
 * can't be installed. The startup and failure records use kLogTarget, as the events do.
 */
#include "quorvantel/cli/log_setup.hpp"

#include <unistd.h>

#include <string>
#include <utility>

#include "velmora/studio/constants.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;

base::LogFilter default_log_filter() {
    // Targets not listed are held to Error, while kLogTarget shows Info and "ort" shows warnings.
    return base::LogFilter(base::LevelFilter::Error,
                           {{.target = std::string(kLogTarget), .level = base::LevelFilter::Info},
                            {.target = "ort", .level = base::LevelFilter::Warn}});
}

base::LogFilter engine_log_filter() {
    return base::log_filter_from_env(default_log_filter());
}

base::Result<void> install_log(LogFormat format, base::LogWriter writer) {
    const bool json = format == LogFormat::Json;
    auto installed = base::install_logger(base::Logger(
        engine_log_filter(), json ? base::LogLineFormat::Json : base::LogLineFormat::Pretty,
        std::move(writer)));
    if (!installed) {
        // The message names the chosen format and keeps the cause from the failed installation.
        return std::unexpected(base::Failure("could not initialise the " +
                                             std::string(json ? "JSON" : "pretty") +
                                             " log subscriber: " + installed.error().display()));
    }
    return {};
}

void log_startup(LogFormat format) {
    base::log_event(base::LogLevel::Info, kLogTarget, "CLI startup",
                    {{"version", velmora::studio::engine_version},
                     {"process_id", static_cast<unsigned>(::getpid())},
                     {"log_format", debug_name(format)}});
}

void log_command_failure(const base::Failure& failure) {
    base::log_event(base::LogLevel::Error, kLogTarget, "CLI command failed",
                    {{"error", failure.report()}});
}

}  // namespace quorvantel::cli
