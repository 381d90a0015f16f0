// The real program on $DISPLAY: run under scripts/with-xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/foundation/rgba.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using ui_testing::read_text;

TEST(ProgramE2e, StartsTheShellAndCapturesItsFirstFrames) {
    test_support::ScratchFolder folder;
    const fs::path png = folder / "s.png";
    const fs::path err = folder / "err.txt";
    const pid_t pid =
        ui_testing::start_program("/usr/bin/env",
                                  {"VELMORA_PORTABLE_DIR=" + (folder / "portable").string(),
                                   VELMORA_PROGRAM, "--debug-capture-screen=" + png.string()},
                                  err);
    ASSERT_EQ(ui_testing::wait_exit(pid), 0) << read_text(err);
    EXPECT_EQ(read_text(err), "velmora: debug screen capture written to " + png.string() + "\n");

    const auto image = ui_testing::read_png(png);
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 800u);
    EXPECT_EQ(ui_testing::pixel_at(*image, 10, 10), (foundation::Rgba{255, 255, 255}));
}

}  // namespace
}  // namespace velmora::cli
