/*
 * Helpers for end-to-end tests that start a program, wait for it and look at what it left behind.
 * start_program sends the program's standard error to a file, which with_errors later quotes
 * behind a failure's reason, and wait_exit turns the process id into a status. The rest read
 * pictures, wait for a pixel to stop changing, and run shell commands for their output.
 */
#include "velmora/ui_testing/e2e_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <thread>

#include "velmora/base/fs.hpp"

// POSIX leaves this declaration to the program. Passing it on gives the child whatever variables
// the test has set by then.
extern char** environ;

namespace velmora::ui_testing {

pid_t start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& err_path) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    cargs.reserve(argv.size() + 1);
    // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn; the
    // null added below ends the list.
    for (std::string& a : argv) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated at each start, so the file holds only the latest run's errors.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
    return rc == 0 ? pid : -1;
}

// Blocks until the process ends. An ordinary exit gives its code and a signal gives 128 plus its
// number, so SIGKILL (9) gives 137; -1 means there was no process to wait for.
int wait_exit(pid_t pid) {
    int status = 0;
    if (pid < 0) {
        return -1;
    }
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_text(const std::filesystem::path& path) {
    auto bytes = base::read_file(path);
    return bytes ? std::move(*bytes) : std::string{};
}

std::string with_errors(std::string_view reason, const std::filesystem::path& err_path) {
    constexpr std::size_t kTail = 6000;
    const std::string err = read_text(err_path);
    if (err.empty()) {
        return fmt::format("{}\n(the program's standard error is empty)", reason);
    }
    std::size_t from = 0;
    if (err.size() > kTail) {
        // Moves the cut to a line start: for 10000 bytes the search begins at 4000, and a newline
        // at 4050 makes the quote begin at 4051. Without a newline the cut stays at 4000.
        const std::size_t line = err.find('\n', err.size() - kTail);
        from = line == std::string::npos ? err.size() - kTail : line + 1;
    }
    return fmt::format("{}\n--- the program's standard error{} ---\n{}", reason,
                       from > 0 ? " (its end)" : "", std::string_view(err).substr(from));
}

std::optional<std::string> retried_project_start(const std::vector<std::string>& args,
                                                 const std::filesystem::path& err_path) {
    // Both signs are needed for a reason to be returned: an argument ending in .velmora and
    // "startup failed" in the error file.
    const bool names_a_project =
        std::ranges::any_of(args, [](const std::string& arg) { return arg.ends_with(".velmora"); });
    if (!names_a_project || read_text(err_path).find("startup failed") == std::string::npos) {
        return std::nullopt;
    }
    return with_errors("the window had to start twice", err_path);
}

std::expected<image::RgbaImage, std::string> read_png(const std::filesystem::path& path) {
    const std::string bytes = read_text(path);
    return image::decode_png_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

foundation::Rgba pixel_at(const image::RgbaImage& picture, int x, int y) {
    // Four bytes a pixel, row by row: at width 100, the pixel (3, 2) starts at (2 * 100 + 3) * 4 =
    // 812. The point must lie inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return foundation::Rgba{picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2],
                            picture.pixels[i + 3]};
}

std::expected<image::RgbaImage, std::string> settled_at(
    const std::function<std::expected<image::RgbaImage, std::string>()>& take, int x, int y,
    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Only the one pixel is compared, between takes 150 ms apart. The limit is tested after a
    // comparison, so even a limit of zero allows two takes.
    auto picture = take();
    while (picture) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto again = take();
        if (!again) {
            return again;
        }
        if (pixel_at(*again, x, y) == pixel_at(*picture, x, y)) {
            return again;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(fmt::format("the pixel at ({}, {}) still changed after {} ms", x,
                                               y, limit.count()));
        }
        picture = std::move(again);
    }
    // Reached only when the first take failed, so this returns its reason.
    return picture;
}

std::string command_output(const std::string& command) {
    std::string out;
    // Collects standard output only; a command that cannot be started gives an empty string.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, got);
        }
        pclose(p);
    }
    return out;
}

std::string shell_word(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace velmora::ui_testing
