// The Keybinds and Export pages of the shell's gallery in a real window on
// $DISPLAY: run under scripts/with-xvfb.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/shell/keybinds_page.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::shell {
namespace {

using foundation::Rgba;

// The scene runs in a process of its own and is told to write both files into the given folder
// under fixed names, so each scene needs a folder to itself.
ui_testing::SceneRun capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    return ui_testing::run_scene(VELMORA_SHELL_GALLERY, scene, dir.path(),
                                 {"--debug-capture-screen=" + (dir / "shot.png").string(),
                                  "--probe-out=" + (dir / "probes.jsonl").string()});
}

// Pixels within 12 of `want` inside a probed item.
int pixels_near(const ui_testing::SceneRun& run, const ui_testing::ProbeRecord& item, Rgba want) {
    // Distance between two channel values, whichever is larger. Alpha is not compared.
    const auto off = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    int matching = 0;
    // Edges are cut to whole pixels and the far one is left out, so an item without area counts 0.
    // The picture must already have been asserted by the caller.
    for (int y = static_cast<int>(item.y); y < static_cast<int>(item.y + item.h); ++y) {
        for (int x = static_cast<int>(item.x); x < static_cast<int>(item.x + item.w); ++x) {
            const Rgba got = ui_testing::pixel_at(*run.picture, x, y);
            // All three channels must be close at once: for a wanted red of 219, values from 207
            // to 231 pass.
            matching +=
                off(got.r, want.r) <= 12 && off(got.g, want.g) <= 12 && off(got.b, want.b) <= 12
                    ? 1
                    : 0;
        }
    }
    return matching;
}

TEST(ShellSettingsPagesE2e, KeybindsListeningAndExportDuplicate) {
    {
        // Each scene has its own block, and so its own folder and run. A failed ASSERT returns
        // from the whole test, so the second scene is then not run.
        test_support::ScratchFolder dir;
        const ui_testing::SceneRun run = capture(dir, "shell.keybinds.listening");
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const ui_testing::ProbeRecord* chord =
            ui_testing::find_probe(*run.probes, "keybinds.chord.save");
        ASSERT_NE(chord, nullptr);
        EXPECT_EQ(chord->w, kChordButtonWidth);
        EXPECT_EQ(chord->h, kChordButtonHeight);
        // The colours in this test are written out as numbers, so a change to the pages' colours
        // has to be repeated here.
        EXPECT_GE(pixels_near(run, *chord, Rgba{219, 39, 119}), 1);
        const ui_testing::ProbeRecord* file =
            ui_testing::find_probe(*run.probes, "keybinds.group.File");
        ASSERT_NE(file, nullptr);
        EXPECT_GE(pixels_near(run, *file, Rgba{5, 150, 105}), 1);
    }
    {
        test_support::ScratchFolder dir;
        const ui_testing::SceneRun run = capture(dir, "shell.stem_template.duplicate");
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const ui_testing::ProbeRecord* error = ui_testing::find_probe(*run.probes, "stem.error");
        // A null pointer means that no error was recorded for the duplicate, so its colour could
        // not be looked for.
        ASSERT_NE(error, nullptr);
        EXPECT_GE(pixels_near(run, *error, Rgba{239, 68, 68}), 1);
    }
}

}  // namespace
}  // namespace velmora::shell
