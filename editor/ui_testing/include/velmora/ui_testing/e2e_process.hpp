#pragma once

// Programs the end-to-end tests start: the real window programs under the
// test display, with their standard error in a file.

#include <sys/types.h>

#include <expected>
#include <filesystem>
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

// A PNG file the program wrote, decoded; the reason when it cannot be.
[[nodiscard]] std::expected<image::RgbaImage, std::string> read_png(
    const std::filesystem::path& path);

// The pixel at (x, y) of a decoded picture, which must hold it.
[[nodiscard]] foundation::Rgba pixel_at(const image::RgbaImage& picture, int x, int y);

// The standard output of a shell command line (standard error passes
// through); empty when it cannot run.
[[nodiscard]] std::string command_output(const std::string& command);

// A text as one single-quoted word of such a command line.
[[nodiscard]] std::string shell_word(std::string_view text);

}  // namespace velmora::ui_testing
