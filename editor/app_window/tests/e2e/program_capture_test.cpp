// The velmora program with the application object on $DISPLAY: run under
// scripts/with-xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "velmora/image/png.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app_window {
namespace {

namespace fs = std::filesystem;
using ui_testing::read_text;

// Runs the program from launch to exit. Nothing here closes the window, so an exit code of 0 means
// the capture itself ended the run.
TEST(ProgramCaptureE2e, CapturesTheFixtureInTheTimingMode) {
    test_support::ScratchFolder folder;
    const fs::path png = folder / "timing.png";
    const fs::path err = folder / "err.txt";
    // Going through env sets the variables for this child process only; SDL's dummy audio driver
    // spares the test a sound device.
    const pid_t pid = ui_testing::start_program(
        "/usr/bin/env",
        {"VELMORA_PORTABLE_DIR=" + (folder / "portable").string(), "SDL_AUDIODRIVER=dummy",
         VELMORA_PROGRAM, "--debug-capture-screen=" + png.string(), "--debug-capture-mode=timing"},
        err);
    ASSERT_EQ(ui_testing::wait_exit(pid), 0) << read_text(err);
    // The whole text is compared, not searched, so one extra line of output fails the test.
    EXPECT_EQ(read_text(err), "velmora: debug screen capture written to " + png.string() + "\n");

    const std::string bytes = read_text(png);
    const auto image = image::decode_png_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 800u);
}

}  // namespace
}  // namespace velmora::app_window
