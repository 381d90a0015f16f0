// The real program on $DISPLAY: run under scripts/with-xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using ui_testing::read_text;

TEST(ProgramE2e, CapturesItsFirstFrames) {
    // Without a mode the start-up document stays; with one the capture
    // fixture replaces it. Either way the window draws the start-up viewport.
    for (const char* mode : {"", "--debug-capture-mode=timing"}) {
        SCOPED_TRACE(mode);
        test_support::ScratchFolder folder;
        const fs::path png = folder / "s.png";
        const fs::path err = folder / "err.txt";
        std::vector<std::string> args{"VELMORA_PORTABLE_DIR=" + (folder / "portable").string(),
                                      VELMORA_PROGRAM, "--debug-capture-screen=" + png.string()};
        if (*mode != '\0') {
            args.emplace_back(mode);
        }
        const pid_t pid = ui_testing::start_program("/usr/bin/env", args, err);
        ASSERT_EQ(ui_testing::wait_exit(pid), 0) << read_text(err);
        EXPECT_EQ(read_text(err),
                  "velmora: debug screen capture written to " + png.string() + "\n");

        const auto image = ui_testing::read_png(png);
        ASSERT_TRUE(image.has_value()) << image.error();
        ASSERT_EQ(image->width, 1280u);
        ASSERT_EQ(image->height, 800u);
        // The title bar's white drag region, right of the menus, above the title.
        EXPECT_EQ(ui_testing::pixel_at(*image, 400, 3), (foundation::Rgba{255, 255, 255}));
    }
}

}  // namespace
}  // namespace velmora::cli
