#pragma once

// Launches and project folders for the tests that drive `fake_quorvantel`; made only in a build
// with tests, linked by no program.
//
// The scripted fake engine for the engine client's tests: its program, the
// launch that starts it as the editor starts the engine (through
// QUORVANTEL_BIN in the environment snapshot), and project folders holding
// its scripts and its record of the requests it read.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/engine_launch.hpp"
#include "velmora/engine/exchange_timings.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::engine::testing {

std::filesystem::path fake_engine_program();

// Short enough for a fast suite, long enough for a sanitised child to start:
// every reply deadline 10 s, a 10 ms slice, a 1 s shutdown wait polled every
// 5 ms.
ExchangeTimings test_timings();

// This process's environment without the variables the launch reads or sets
// (QUORVANTEL_BIN, QUORVANTEL_LOG, QUORVANTEL_ORT_LIB, both plugin folders,
// NO_COLOR), then QUORVANTEL_BIN set to `program`; no exe_dir or plugins
// folder. Ignores SIGPIPE, as every test that spawns must.
EngineLaunch launch_for(const std::filesystem::path& program,
                        ExchangeTimings timings = test_timings());

// Project paths in one scratch folder; the fakes started on them share one
// record file there.
class FakeProjects {
  public:
    FakeProjects();

    // The path of project `name`, with `script` as its fake's script. The
    // project file itself is not made; the fake opens it only under its bake
    // script.
    std::filesystem::path project(std::string_view name, std::string_view script = "") const;

    // The record, one "PID TEXT" line each, in order.
    std::vector<std::string> record() const;
    // The texts the fake of `pid` recorded, in order.
    std::vector<std::string> record_of(pid_t pid) const;
    // Waits up to two seconds for `text` to be recorded by `pid`.
    bool wait_for_record(pid_t pid, std::string_view text) const;

    const std::filesystem::path& folder() const { return scratch_.path(); }

  private:
    test_support::ScratchFolder scratch_;
};

}  // namespace velmora::engine::testing
