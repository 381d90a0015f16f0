/*
 * Hands web addresses and folders to the desktop's xdg-open. A request is checked first and
 * becomes an argument list only when accepted; the list goes to an injected Spawner, so the checks
 * can run without starting a process. spawn_detached starts a real program from such a list, and
 * its success says only that the program started, not how it ended.
 */
#include "velmora/platform/launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

extern char** environ;

namespace velmora::platform {

std::expected<void, std::string> check_web_url(std::string_view url) {
    auto refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("refusing to open `{}`: {}", url, why));
    };
    if (!base::is_valid_utf8(url)) {
        return refuse("not UTF-8");
    }
    // Every Unicode white space (U+0085, U+00A0 and U+2028 among them) and
    // every C0 and C1 control character, read as characters, not bytes.
    for (std::size_t at = 0; at < url.size();) {
        const char32_t c = base::decode_utf8(url, at).value_or(base::replacement_character);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::is_white_space(c)) {
            return refuse("it holds a space or a control character");
        }
    }
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return refuse("only http and https addresses are opened");
    }
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty() || authority.front() == ':') {
        return refuse("the address has no host");
    }
    return {};
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return std::unexpected(std::string("nothing to start"));
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        // The pointers borrow from argv, which outlives the call; posix_spawnp does not write
        // through them.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads empty input and its output is dropped, so it shares no standard stream with
    // the editor.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself; errno is not the place to look.
    if (rc != 0) {
        return std::unexpected(
            fmt::format("cannot start {}: {}", argv[0], std::generic_category().message(rc)));
    }
    // A finished child stays a zombie until it is waited for. A thread of its own does that
    // without blocking the caller, and repeats the wait when a signal interrupts it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::expected<void, std::string> open_web_page(std::string_view url, const Spawner& spawner) {
    if (auto ok = check_web_url(url); !ok) {
        return ok;
    }
    return spawner({"xdg-open", std::string(url)});
}

XdgLauncher::XdgLauncher(Spawner spawner) : spawner_(std::move(spawner)) {}

std::expected<void, std::string> XdgLauncher::open_web_page(std::string_view url) {
    return platform::open_web_page(url, spawner_);
}

std::expected<void, std::string> XdgLauncher::open_folder(const std::filesystem::path& folder) {
    // An absolute path starts with a slash, so xdg-open cannot take it for an option.
    if (!folder.is_absolute()) {
        return std::unexpected(
            fmt::format("refusing to open `{}`: not an absolute path", folder.string()));
    }
    std::error_code ec;
    // With ec, a failed lookup yields false instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) {
        return std::unexpected(
            fmt::format("refusing to open `{}`: not an existing folder", folder.string()));
    }
    return spawner_({"xdg-open", folder.string()});
}

}  // namespace velmora::platform
