/*
 * Starts the program without a shell, with an exact argument list and environment, and collects
 * its exit code, process id and both output streams. One call covers the child's whole life: it
 * builds the environment, spawns the child on two pipes, drains both to their ends and only then
 * waits for the exit status. The line helpers then work on the collected standard error. A failed
 * pipe or spawn is recorded as a googletest failure and leaves the code at -1, so calls belong
 * inside a running test.
 */
#pragma once

// Runs the built program as a child process and keeps what it wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorvantel::cli::test {

struct ProgramRun {
    int code = -1;
    pid_t pid = 0;
    std::string out;
    std::string err;
};

// A final newline adds no empty line, but blank lines inside the text are kept.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs the built program with `words`, this process's environment without
// QUORVANTEL_LOG, then `QUORVANTEL_LOG=log` when given and the `extra`
// entries; in `cwd` when given.
inline ProgramRun run_program_binary(const std::vector<std::string>& words,
                                     std::optional<std::string> log,
                                     const std::vector<std::string>& extra = {},
                                     const std::filesystem::path& cwd = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Compares the 15 characters of the name with its equals sign, so a longer name with the
        // same start is kept.
        if (std::strncmp(*e, "QUORVANTEL_LOG=", 15) != 0) {
            env.emplace_back(*e);
        }
    }
    if (log) {
        env.push_back("QUORVANTEL_LOG=" + *log);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {QUORVANTEL_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> argv_c;
    // The pointers reach into the strings of argv, which must not change before the spawn; the
    // extra slot is for the closing null.
    argv_c.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        argv_c.push_back(a.data());
    }
    argv_c.push_back(nullptr);
    std::vector<char*> env_c;
    env_c.reserve(env.size() + 1);
    for (std::string& e : env) {
        env_c.push_back(e.data());
    }
    env_c.push_back(nullptr);

    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    ProgramRun run;
    if (pipe(out_pipe.data()) != 0 || pipe(err_pipe.data()) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    // The actions run in the order they were added, so these closes must follow the dup2 calls
    // that use the descriptors.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    const int spawned =
        posix_spawn(&run.pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end open, the reads below would never see the end of that
    // stream.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    std::array<pollfd, 2> fds = {pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&run.out, &run.err};
    int open_streams = 2;
    // Serves both pipes together; reading one to its end first could leave the child stuck writing
    // to the other once it is full.
    while (open_streams > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    waitpid(run.pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Whether a log line (not the final report) holds `message`.
inline bool has_event(const std::vector<std::string>& lines, std::string_view message) {
    for (const std::string& line : lines) {
        if (line.find(message) != std::string::npos && !line.starts_with("Error: ")) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvantel::cli::test
