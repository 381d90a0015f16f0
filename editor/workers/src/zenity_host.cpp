/*
 * Shows file, folder and question dialogs by running zenity as a child process and reading its
 * answer. Each dialog method builds an argument list and hands it to run(), which blocks the
 * calling thread until the child has ended. A helper that cannot start and a dialog that exits
 * with a non-zero status both come back as no value; only the failed start is logged.
 */
#include "velmora/workers/zenity_host.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "velmora/base/log.hpp"
#include "velmora/engine/child_process.hpp"
#include "velmora/engine/engine_launch.hpp"

namespace velmora::workers {

namespace {

constexpr std::string_view kLogTarget = "velmora::workers::host";

std::vector<std::string> filter_arguments(const DialogPick& pick) {
    std::vector<std::string> arguments;
    for (const DialogFilter& filter : pick.filters) {
        std::string argument = "--file-filter=" + filter.name + " |";
        for (const std::string& extension : filter.extensions) {
            argument += " *." + extension;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Reads the child's standard output to its end, draining standard error
// alongside so that a chatty helper never blocks on a full pipe.
std::string read_output(engine::ChildProcess& child) {
    std::string output;
    std::array<pollfd, 2> fds{pollfd{child.output.get(), POLLIN, 0},
                              pollfd{child.errors.get(), POLLIN, 0}};
    std::array<char, 4096> buffer{};
    // Counts the streams that have not reached their end; the loop runs until both have.
    int open = 2;
    while (open > 0) {
        // Waits without a time limit, because a dialog stays open for as long as the user leaves
        // it.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read below then returns 0 and retires the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                // poll skips negative descriptors, so the finished stream no longer wakes the loop
                // while the other is still being read. Only this copy changes; the child object
                // keeps its descriptor.
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 0) {
                output.append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
    }
    return output;
}

}  // namespace

ZenityHost::ZenityHost(std::filesystem::path program, std::vector<std::string> environment)
    : program_(std::move(program)), environment_(std::move(environment)) {}

ZenityHost ZenityHost::system() {
    std::vector<std::string> environment;
    for (const auto& [name, value] : engine::environment_snapshot()) {
        std::string entry = name;
        entry += '=';
        entry += value;
        environment.push_back(std::move(entry));
    }
    return ZenityHost("zenity", std::move(environment));
}

std::optional<std::string> ZenityHost::run(const std::vector<std::string>& arguments) const {
    auto child = engine::ChildProcess::spawn(program_, arguments, environment_);
    if (!child) {
        base::log_event(base::LogLevel::Warn, kLogTarget, "dialog helper unavailable",
                        {{"program", program_.string()}, {"error", child.error().message()}});
        return std::nullopt;
    }
    // Nothing is sent to the helper, so its input is closed at once.
    child->input.reset();
    std::string output = read_output(*child);
    // Waiting comes after the output has been read to its end; a child blocked on a full pipe
    // would otherwise not exit.
    const auto status = child->wait();
    if (!status || *status != 0) {
        return std::nullopt;
    }
    // Removes only the one newline that ends the helper's answer, so `/a/b` followed by a newline
    // becomes `/a/b`.
    if (output.ends_with('\n')) {
        output.pop_back();
    }
    return output;
}

std::optional<std::filesystem::path> ZenityHost::pick_file(const DialogPick& pick) {
    std::vector<std::string> arguments{"--file-selection"};
    for (std::string& filter : filter_arguments(pick)) {
        arguments.push_back(std::move(filter));
    }
    return run(arguments);
}

std::optional<std::filesystem::path> ZenityHost::save_file(const DialogPick& pick,
                                                           std::string_view proposed) {
    std::vector<std::string> arguments{"--file-selection", "--save",
                                       "--filename=" + std::string(proposed)};
    for (std::string& filter : filter_arguments(pick)) {
        arguments.push_back(std::move(filter));
    }
    return run(arguments);
}

std::optional<std::filesystem::path> ZenityHost::pick_folder() {
    return run({"--file-selection", "--directory"});
}

// Only the exit status matters: OK exits with 0 and gives a value, even an empty one. Cancel,
// closing the dialog and a helper that cannot start all count as no.
bool ZenityHost::confirm(std::string_view title, std::string_view text) {
    return run({"--question", "--no-markup", "--title=" + std::string(title),
                "--text=" + std::string(text), "--ok-label=OK", "--cancel-label=Cancel"})
        .has_value();
}

}  // namespace velmora::workers
