// The built program, in a scratch portable folder of its own; no display
// is needed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using ui_testing::command_output;
using ui_testing::read_text;
using ui_testing::start_program;
using ui_testing::wait_exit;

class Program : public ::testing::Test {
  protected:
    // The program under `env`, without a display, its portable folder here.
    std::vector<std::string> env_args(std::vector<std::string> args) const {
        // Arguments for /usr/bin/env, which drops both display variables, sets the portable folder
        // and then starts the program. The program's own arguments must come after its path, or
        // env would read them as its own options.
        std::vector<std::string> all{"-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "VELMORA_PORTABLE_DIR=" + (folder_ / "portable").string(),
                                     VELMORA_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // One shell command line, quoted so that paths with spaces stay whole. It serves --help and
    // --diagnostics, which return before a window is opened.
    std::string shell_prefix() const {
        return "env -u DISPLAY VELMORA_PORTABLE_DIR='" + (folder_ / "portable").string() + "' '" +
               VELMORA_PROGRAM + "'";
    }

    test_support::ScratchFolder folder_;
};

// Compares the whole output, so help.txt has to change with the wording, the product version or
// the default log filter.
TEST_F(Program, HelpIsTheGoldenText) {
    EXPECT_EQ(command_output(shell_prefix() + " --help"),
              read_text(fs::path(VELMORA_TEST_DATA_DIR) / "help.txt"));
}

TEST_F(Program, WithoutADisplayTheWindowFailsOnceOrTwice) {
    struct Case {
        std::vector<std::string> args;
        bool retried;
    };
    // With no option the fresh settings are expected to choose the GPU renderer, which allows the
    // retry; naming opengl leaves nothing to fall back to.
    for (const Case& c : {Case{{}, true}, Case{{"--renderer=opengl"}, false}}) {
        const fs::path err = folder_ / "err.txt";
        EXPECT_EQ(wait_exit(start_program("/usr/bin/env", env_args(c.args), err)), 1);
        const std::string text = read_text(err);
        // The retry line names the first start's own failure.
        const std::string head = "velmora: GPU renderer startup failed (";
        const std::string tail =
            "); retrying with OpenGL. Set --renderer=opengl for a stable diagnostic run.\n";
        const std::size_t end = text.find(tail);
        // The head and the tail must both be present after a retry, and not both without one.
        EXPECT_EQ(text.starts_with(head) && end != std::string::npos, c.retried) << text;
        const std::string last = c.retried ? text.substr(end + tail.size()) : text;
        if (c.retried) {
            // The text between head and tail is the first failure. If it is X, the output must end
            // in "Error: X", the second start's failure.
            EXPECT_EQ("Error: " + text.substr(head.size(), end - head.size()) + "\n", last)
                << "both starts fail on the missing display: " << text;
        }
        // The pattern has to match the whole text, so exactly one error line is left. Without a
        // retry that is all of stderr.
        EXPECT_THAT(last, ::testing::MatchesRegex("Error: [^\n]+\n")) << text;
    }
}

TEST_F(Program, DiagnosticsListsItsKeysInOrder) {
    // Python keeps the members in file order when it loads the object, so the printed list shows
    // the order in which the record was written, not just which keys exist.
    EXPECT_EQ(command_output(shell_prefix() + " --diagnostics | python3 -c 'import json,sys; "
                                              "print(list(json.load(sys.stdin)))'"),
              "['app_version', 'required_engine_version', 'os', 'arch', 'renderer', "
              "'present_mode', 'maximum_frame_latency', 'cpu_workers', 'inference_providers', "
              "'portable_mode', 'executable_dir', 'models_directory', 'runtime_directory', "
              "'active_runtime', 'audio_host', 'audio_device', 'runtime_version', "
              "'runtime_library', 'model_id', 'model_version', 'model_path', 'project_schema', "
              "'diagnostic_collection', 'telemetry', 'updater']\n");
}

}  // namespace
}  // namespace velmora::cli
