/*
 * Starts engine processes for tests in a controlled environment and reads back what they recorded.
 * A project's script is written before the launch, and the fakes' requests end up in one file
 * beside the scripts. That file is read afresh on each query, so a test can follow a fake that is
 * still running.
 */
#include "velmora/engine/testing/fake_engine.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "velmora/base/log.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine::testing {

std::filesystem::path fake_engine_program() {
    return FAKE_QUORVANTEL_PROGRAM;
}

ExchangeTimings test_timings() {
    ExchangeTimings timings;
    timings.deadlines.fill(std::chrono::seconds(10));
    timings.slice = std::chrono::milliseconds(10);
    timings.shutdown_wait = std::chrono::seconds(1);
    timings.exit_poll = std::chrono::milliseconds(5);
    return timings;
}

EngineLaunch launch_for(const std::filesystem::path& program, ExchangeTimings timings) {
    // Writing to a child that has died then fails with an error instead of ending the test
    // process.
    studio::ignore_sigpipe();
    EngineLaunch launch;
    launch.environment = environment_snapshot();
    for (std::string_view name :
         {kEngineBinVariable, base::kLogFilterVariable, kOrtLibVariable, kEnginePluginDirVariable,
          kEditorPluginDirVariable, std::string_view("NO_COLOR")}) {
        // Erasing comes first because emplace leaves an existing entry as it is: an inherited
        // QUORVANTEL_BIN would otherwise win over `program`.
        if (auto found = launch.environment.find(name); found != launch.environment.end()) {
            launch.environment.erase(found);
        }
    }
    launch.environment.emplace(std::string(kEngineBinVariable), program.string());
    launch.timings = timings;
    return launch;
}

FakeProjects::FakeProjects() {
    studio::ignore_sigpipe();
}

std::filesystem::path FakeProjects::project(std::string_view name, std::string_view script) const {
    std::filesystem::path path = scratch_.path() / name;
    // "p.velmora" gets the script "p.velmora.script".
    scratch_.file(std::string(name) + ".script", script);
    return path;
}

std::vector<std::string> FakeProjects::record() const {
    std::vector<std::string> lines;
    // Before anything is recorded the file may be absent; the loop then reads nothing and the list
    // is empty.
    std::ifstream in(scratch_.path() / "fake.record");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FakeProjects::record_of(pid_t pid) const {
    // The blank keeps process 12 from matching the lines of 123.
    const std::string prefix = std::to_string(pid) + " ";
    std::vector<std::string> out;
    for (const std::string& line : record()) {
        if (line.starts_with(prefix)) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

bool FakeProjects::wait_for_record(pid_t pid, std::string_view text) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<std::string> lines = record_of(pid);
        // The whole recorded text must match, not just its start.
        if (std::ranges::find(lines, text) != lines.end()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace velmora::engine::testing
