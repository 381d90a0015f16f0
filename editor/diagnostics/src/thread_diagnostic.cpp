#include "velmora/diagnostics/thread_diagnostic.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace velmora::diagnostics {

namespace {

bool kept(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// One "_" per character: a UTF-8 lead byte starts a character, continuation
// bytes belong to it. Bytes that are not valid UTF-8 count one each.
std::string sanitised(std::string_view thread) {
    std::string out;
    for (std::size_t i = 0; i < thread.size();) {
        const auto byte = static_cast<unsigned char>(thread[i]);
        if (kept(byte)) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        std::size_t length = 1;
        if (byte >= 0xC0 && byte < 0xE0) {
            length = 2;
        } else if (byte >= 0xE0 && byte < 0xF0) {
            length = 3;
        } else if (byte >= 0xF0 && byte < 0xF8) {
            length = 4;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < thread.size() &&
               (static_cast<unsigned char>(thread[i + taken]) & 0xC0) == 0x80) {
            ++taken;
        }
        out.push_back('_');
        i += taken;
    }
    return out;
}

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

std::filesystem::path panics_folder(const std::filesystem::path& data_dir) {
    return data_dir / "diagnostics" / "panics";
}

std::string diagnostic_file_name(std::string_view thread,
                                 std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    const auto day = since_epoch.count() < 0 ? std::chrono::sys_days{}
                                             : std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    return fmt::format("p{:04}{:02}{:02}_{}_.log", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       sanitised(thread));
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
    std::expected<void, std::error_code> outcome;
    const std::string header = fmt::format("--- {} ---\n", kind);
    for (std::string_view rest : {std::string_view{header}, body}) {
        while (!rest.empty() && outcome) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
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
