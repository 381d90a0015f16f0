// The lyrics panel's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read inside the probed rectangles.

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::lyrics_panel {
namespace {

using foundation::Rgba;
using ui_testing::pixel_at;

TEST(LyricsPanelGalleryE2e, TheEmptyFieldShowsItsHint) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run =
        ui_testing::run_scene(VELMORA_LYRICS_PANEL_GALLERY, "lyrics.empty", dir.path(),
                              {"--debug-capture-screen=" + (dir / "lyrics.png").string(),
                               "--probe-out=" + (dir / "lyrics.jsonl").string()});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* box = ui_testing::find_probe(*run.probes, "lyrics.text");
    const ui_testing::ProbeRecord* hint = ui_testing::find_probe(*run.probes, "lyrics.hint");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(hint, nullptr);

    // The header's labels sit on the line of its check boxes' texts.
    ASSERT_TRUE(run.texts.has_value()) << run.texts.error();
    const foundation::DrawnText* title = ui_testing::find_drawn(*run.texts, "Lyrics");
    const foundation::DrawnText* check = ui_testing::find_drawn(*run.texts, "Fill every note");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(title->extent.min.y, check->extent.min.y);

    // The field's own background at its right end.
    const Rgba end = pixel_at(*run.picture, static_cast<int>(box->rect().max.x - 3.0f),
                              static_cast<int>(box->rect().centre().y));
    EXPECT_LE(std::abs(int{end.r} - 248), 2);
    EXPECT_LE(std::abs(int{end.g} - 250), 2);
    EXPECT_LE(std::abs(int{end.b} - 252), 2);

    // The hint's letters are darker than the field.
    bool dark = false;
    const foundation::Rect r = hint->rect();
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y) && !dark; ++y) {
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x) && !dark; ++x) {
            const Rgba p = pixel_at(*run.picture, x, y);
            dark = p.r < 200 && p.g < 200 && p.b < 200;
        }
    }
    EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace velmora::lyrics_panel
