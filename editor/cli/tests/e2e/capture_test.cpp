// The real program on $DISPLAY: run under scripts/with-xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "velmora/foundation/painter.hpp"
#include "velmora/image/png.hpp"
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

    const std::string bytes = read_text(png);
    const auto image = image::decode_png_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 800u);
    const std::size_t at = (static_cast<std::size_t>(10) * image->width + 10) * 4;
    EXPECT_EQ((foundation::Rgba{image->pixels[at], image->pixels[at + 1], image->pixels[at + 2],
                                image->pixels[at + 3]}),
              (foundation::Rgba{255, 255, 255}));
}

}  // namespace
}  // namespace velmora::cli
