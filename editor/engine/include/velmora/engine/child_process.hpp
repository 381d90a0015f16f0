#pragma once

// A child process with its three standard streams piped to this process
// (Linux). The engine client starts the engine with it; other helpers of the
// editor that run a program and talk to it over its streams use it too.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "velmora/base/unique_fd.hpp"

namespace velmora::engine {

class ChildProcess {
  public:
    // Starts `program` (looked up on PATH when it holds no "/") with
    // `arguments` after it and exactly `environment` ("NAME=VALUE" entries),
    // from an argument array, never through a shell. The child gets the read
    // end of one pipe as standard input and the write ends of two more as
    // standard output and error, and no other descriptor of this process; its
    // signal dispositions and mask are the defaults, and it leads a process
    // group of its own, so a terminal's interrupt reaches only this process.
    // A program that cannot be executed fails here with the system's error.
    [[nodiscard]] static std::expected<ChildProcess, std::error_code> spawn(
        const std::filesystem::path& program, std::span<const std::string> arguments,
        std::span<const std::string> environment);

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the process and waits for it, unless it has been waited for.
    ~ChildProcess();

    // -1 for an empty handle.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Whether the process has ended, without waiting; it is reaped when it
    // has. True for an empty or already reaped handle.
    [[nodiscard]] std::expected<bool, std::error_code> try_wait();

    // Waits for the process to end, without a time limit, and reaps it: its
    // exit code, or 128 + the signal number when a signal ended it. An empty
    // or already reaped handle fails with ECHILD.
    [[nodiscard]] std::expected<int, std::error_code> wait();

    // SIGKILL, then waits for the process to end, without a time limit. Does
    // nothing for an empty or already reaped handle.
    void kill_and_wait() noexcept;

    // This process's ends of the child's streams, for their owners to take.
    base::UniqueFd input{-1};   // the child's standard input, for writing
    base::UniqueFd output{-1};  // its standard output, for reading
    base::UniqueFd errors{-1};  // its standard error, for reading

  private:
    pid_t pid_ = -1;
    bool reaped_ = true;
};

}  // namespace velmora::engine
