#pragma once

// Programs the end-to-end tests start: the real window programs under the
// test display, with their standard error in a file.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/image/png.hpp"

namespace velmora::ui_testing {

// Starts `program` (a path, not looked up) with `args` after its own path,
// the test's environment, and its standard error written to `err_path`
// (created or truncated); standard input and output are the test's. Gives
// the child's id, or -1 after failing the test when it cannot start.
[[nodiscard]] pid_t start_program(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::filesystem::path& err_path);

// Waits for the child and gives its exit status, 128 + the signal for a
// child killed by one, or -1 for no such child.
[[nodiscard]] int wait_exit(pid_t pid);

// The whole file as bytes; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::filesystem::path& path);

// `reason`, then the end of what a program wrote to standard error in
// `err_path` (its last 6,000 bytes at most, from a line's start) under the
// line "--- the program's standard error (its end) ---" ("(its end)" only
// when cut), or a line saying it is empty. Every failed wait of a window
// test gives this: the end is where the program says why it did not get
// there (a failed start, a stalled job), and the whole can run to thousands
// of engine lines.
[[nodiscard]] std::string with_errors(std::string_view reason,
                                      const std::filesystem::path& err_path);

// A driver's result as a check's outcome, failing with its reason (for a
// wait, the program's standard error too):
// ASSERT_TRUE(succeeded(program->click("menustrip.file"))).
template <class T>
[[nodiscard]] ::testing::AssertionResult succeeded(const std::expected<T, std::string>& result) {
    if (result) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << result.error();
}

// The reason to fail a start with `args` at once, with its standard error
// in `err_path`, when it named a project (a ".velmora" argument) and had to
// start its window twice (the first renderer failed and the program retried
// with another): whatever it shows then says nothing of the test.
[[nodiscard]] std::optional<std::string> retried_project_start(
    const std::vector<std::string>& args, const std::filesystem::path& err_path);

// A PNG file the program wrote, decoded; the reason when it cannot be.
[[nodiscard]] std::expected<image::RgbaImage, std::string> read_png(
    const std::filesystem::path& path);

// The pixel at (x, y) of a decoded picture, which must hold it.
[[nodiscard]] foundation::Rgba pixel_at(const image::RgbaImage& picture, int x, int y);

// The picture `take` gives once two of its pictures 150 ms apart agree at
// (x, y), taken for at most `limit`: a frame just drawn may not have reached
// the screen yet. For a reference pixel that later pictures are compared
// with; the reason when no two agreed or a picture could not be taken.
[[nodiscard]] std::expected<image::RgbaImage, std::string> settled_at(
    const std::function<std::expected<image::RgbaImage, std::string>()>& take, int x, int y,
    std::chrono::milliseconds limit = std::chrono::seconds(5));

// The standard output of a shell command line (standard error passes
// through); empty when it cannot run.
[[nodiscard]] std::string command_output(const std::string& command);

// A text as one single-quoted word of such a command line.
[[nodiscard]] std::string shell_word(std::string_view text);

}  // namespace velmora::ui_testing
