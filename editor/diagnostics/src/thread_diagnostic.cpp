/*
 * Appends a record to the thread's file for the current UTC day, creating the folder first. The
 * file is opened in append mode and closed again within each call, so no state is kept between
 * calls. The header and body go out as separate writes, so an error between them leaves the header
 * in the file.
 */
#include "velmora/diagnostics/thread_diagnostic.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "record_file_name.hpp"

namespace velmora::diagnostics {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

std::filesystem::path panics_folder(const std::filesystem::path& data_dir) {
    return data_dir / "diagnostics" / "panics";
}

std::string diagnostic_file_name(std::string_view thread,
                                 std::chrono::system_clock::time_point now) {
    // Rounds down rather than towards zero, so half a second before 1970 becomes -1, a time that
    // utc_day counts as 1970-01-01.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // Sized to the longest possible name, so record_file_name cannot run out of room, then trimmed
    // to the length it returns.
    std::string name(record_file_name_bound(thread.size()), '\0');
    name.resize(record_file_name(name.data(), name.size(), thread, seconds));
    return name;
}

std::expected<void, std::error_code> append_thread_diagnostic(const std::filesystem::path& data_dir,
                                                              std::string_view thread,
                                                              std::string_view kind,
                                                              std::string_view body) {
    const auto folder = panics_folder(data_dir);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(error);
    }
    const auto path = folder / diagnostic_file_name(thread, std::chrono::system_clock::now());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    // Starts as success, and holds the first write error otherwise.
    std::expected<void, std::error_code> outcome;
    const std::string header = fmt::format("--- {} ---\n", kind);
    for (std::string_view rest : {std::string_view{header}, body}) {
        // A write may take only part of the text, so the loop goes on with the rest. Once
        // `outcome` holds an error, the condition also keeps the body from being written after a
        // failed header.
        while (!rest.empty() && outcome) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // errno is saved here, before close can change it.
                outcome = std::unexpected(last_error());
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    ::close(fd);
    return outcome;
}

}  // namespace velmora::diagnostics
