#pragma once

// The plain-text record of programming faults and failed background work:
// one file per UTC day and thread name under {data}/diagnostics/panics.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::diagnostics {

// The folder the records go to, inside a data folder.
[[nodiscard]] std::filesystem::path panics_folder(const std::filesystem::path& data_dir);

// "p{YYYYMMDD}_{thread}_.log" for the UTC day of `now` (a time before 1970
// counts as 1970-01-01); the thread name keeps ASCII letters, digits and "-"
// and has every other character replaced by "_".
[[nodiscard]] std::string diagnostic_file_name(std::string_view thread,
                                               std::chrono::system_clock::time_point now);

// Appends "--- {kind} ---\n" and then `body` as given to today's file of the
// thread, creating the folder and the file when missing. No lock: concurrent
// callers each open, append and close. The first I/O error ends the call.
[[nodiscard]] std::expected<void, std::error_code> append_thread_diagnostic(
    const std::filesystem::path& data_dir, std::string_view thread, std::string_view kind,
    std::string_view body);

}  // namespace velmora::diagnostics
