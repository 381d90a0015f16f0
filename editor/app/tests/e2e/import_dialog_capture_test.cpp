// The score import dialog in the application gallery's real window under
// scripts/with-xvfb: the warning a file without a pitched channel gets.

#include <gtest/gtest.h>

#include <string>

#include "velmora/foundation/rgba.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

// Runs the gallery's scene once for both a screenshot and a probe file in the scratch folder: the
// probes say where the warning lies, the picture what colour it has there.
TEST(ImportDialogCapture, TheEmptyMusicXmlWarningIsAmber) {
    test_support::ScratchFolder folder;
    const ui_testing::SceneRun run = ui_testing::run_scene(
        VELMORA_APP_GALLERY, "main_window.import_dialog.musicxml_empty", folder.path(),
        {"--debug-capture-screen=" + (folder / "shot.png").string(),
         "--probe-out=" + (folder / "probes.jsonl").string()});
    // These stop the test before the picture and probes are dereferenced below, and a failed run
    // prints its own stderr.
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    ASSERT_NE(ui_testing::find_probe(*run.probes, "import.window"), nullptr);
    // Nothing below reads this probe, so its absence still lets the colour check run.
    EXPECT_NE(ui_testing::find_probe(*run.probes, "import.filter_unvoiced"), nullptr);
    const ui_testing::ProbeRecord* warning = ui_testing::find_probe(*run.probes, "import.warning");
    ASSERT_NE(warning, nullptr);
    // Only the warning's own rectangle is searched, so amber elsewhere in the window cannot pass;
    // one matching pixel is enough.
    EXPECT_GE(ui_testing::matching_pixels(*run.picture, warning->rect(),
                                          foundation::Rgba{217, 119, 6}, 12),
              1);
}

}  // namespace
}  // namespace velmora::app
