// The action bar in the application gallery's whole window on $DISPLAY, at
// the three width tiers and in the three modes: run under scripts/with-xvfb.
// Rectangles come from the probe file, pixels from the capture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
namespace mw = main_window;
using foundation::Rgba;
using ui_testing::near;
using ui_testing::pixel_at;

// Each test gets its own scratch folder, and the portable variable is pointed into it before the
// gallery starts. The gallery is a separate process, so the environment is how it learns where its
// data folder is. A test then calls capture() once for each window it wants to look at.
class ActionBarE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // The final 1 replaces a value already in the environment. A failed ASSERT in SetUp skips
        // the test body, so the gallery is not started without this variable. The pointer is then
        // parked at the screen's far corner to keep hover colours out of the capture; the result
        // of that command is ignored.
        ASSERT_EQ(::setenv(paths::portable_variable.data(), (folder / "portable").c_str(), 1), 0);
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    // The variable is removed, not put back to an earlier value, so code that runs later in this
    // process starts without it.
    void TearDown() override { ::unsetenv(paths::portable_variable.data()); }

    // Runs the gallery once and returns its exit status, error text, picture and probes together.
    // The height stays at 800 because the tiers depend on the width.
    ui_testing::SceneRun capture(int width, std::string_view mode) {
        // Width and mode name the files, as in 1280_plan.png and 1280_plan.jsonl, so the runs of
        // one test share a folder without overwriting each other.
        const std::string stem = std::to_string(width) + "_" + std::string(mode);
        return ui_testing::run_scene(
            VELMORA_APP_GALLERY, "app", folder.path(),
            {"--debug-capture-screen=" + (folder / (stem + ".png")).string(),
             "--window-size=" + std::to_string(width) + "x800",
             "--debug-capture-mode=" + std::string(mode),
             "--probe-out=" + (folder / (stem + ".jsonl")).string()});
    }

    test_support::ScratchFolder folder;
};

// Used to show that a whole group of probes is absent, including members the test doesn't name. An
// empty list gives false too, but the probed() calls made earlier in each case would already have
// failed on one.
bool any_with_prefix(const std::vector<ui_testing::ProbeRecord>& probes, std::string_view prefix) {
    for (const ui_testing::ProbeRecord& p : probes) {
        if (std::string_view(p.name).starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// One gallery run per case. A failed ASSERT ends the whole test, later cases included, while a
// failed EXPECT lets the remaining checks report.
TEST_F(ActionBarE2e, ActionBarAtEachTierAndMode) {
    struct Case {
        int width;
        const char* mode;
    };
    // Plan mode covers all three tiers; pitch is taken at both extremes because the seed control's
    // width differs there.
    const Case cases[] = {{1280, "plan"},   {1000, "plan"},  {850, "plan"},
                          {1280, "timing"}, {1280, "pitch"}, {850, "pitch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.mode);
        const ui_testing::SceneRun run = capture(c.width, c.mode);
        // The exit status comes first so that a crash shows the program's own error text. The next
        // two checks must precede the dereferences below them.
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const image::RgbaImage& picture = *run.picture;
        const std::vector<ui_testing::ProbeRecord>& probes = *run.probes;
        // A missing probe is recorded as a failure and yields an empty rectangle, so the later
        // checks still run without a null pointer.
        const auto probed = [&](const char* name) -> foundation::Rect {
            const ui_testing::ProbeRecord* record = ui_testing::find_probe(probes, name);
            EXPECT_NE(record, nullptr) << name;
            return record != nullptr ? record->rect() : foundation::Rect{};
        };
        // Records no failure itself, so it serves for controls that must be there and for those
        // that must not.
        const auto has = [&](const char* name) {
            return ui_testing::find_probe(probes, name) != nullptr;
        };
        // Layout points are used directly as pixel positions; the fraction is cut off, so 52.6
        // reads pixel 52.
        const auto at = [&](float x, float y) {
            return pixel_at(picture, static_cast<int>(x), static_cast<int>(y));
        };
        // As a string_view, == compares the text; on the char pointer it would compare addresses.
        const std::string_view mode = c.mode;
        // False for both 1000 and 850, so these two share the narrow project cluster.
        const bool wide = c.width == 1280;

        // Play on blue, 4 points inside its left edge.
        const foundation::Rect play = probed("action_bar.play");
        EXPECT_TRUE(near(at(play.min.x + 4.0f, play.centre().y), Rgba{59, 130, 246}));
        // The mode segments: the selected one's tint, an unselected one on light fill.
        const foundation::Rect plan = probed("action_bar.mode.plan");
        const foundation::Rect timing = probed("action_bar.mode.timing");
        // The plan segment keeps its 61 points at 1000 and shrinks to 32 at 850.
        EXPECT_FLOAT_EQ(plan.width(), c.width == 850 ? 32.0f : 61.0f);
        if (mode == "plan") {
            EXPECT_TRUE(near(at(plan.min.x + 3.0f, plan.min.y + 3.0f), Rgba{232, 241, 255}));
            EXPECT_TRUE(near(at(timing.min.x + 3.0f, timing.min.y + 3.0f), Rgba{241, 245, 249}));
        }
        if (mode == "timing") {
            EXPECT_TRUE(near(at(timing.min.x + 3.0f, timing.min.y + 3.0f), Rgba{239, 68, 68}));
        }
        // The white gap between the clusters.
        const foundation::Rect save = probed("action_bar.save");
        EXPECT_TRUE(near(at(save.min.x - 4.0f, save.centre().y), Rgba{255, 255, 255}));
        // Measured from the first button's left edge to the last one's right edge, so the gaps
        // between the buttons count as well.
        EXPECT_FLOAT_EQ(probed("action_bar.more").max.x - save.min.x,
                        wide ? mw::kProjectClusterWide : mw::kProjectClusterNarrow);

        if (mode == "plan" && c.width == 1280) {
            for (const char* name :
                 {"action_bar.apply", "action_bar.zoom_out", "action_bar.zoom_in",
                  "action_bar.zoom_pct", "action_bar.c4c5", "action_bar.quantize",
                  "action_bar.snap", "action_bar.settings", "action_bar.time", "action_bar.tempo",
                  "action_bar.stop", "action_bar.undo", "action_bar.redo",
                  "action_bar.tool.select"}) {
                EXPECT_TRUE(has(name)) << name;
            }
            const foundation::Rect bake = probed("action_bar.bake");
            EXPECT_FLOAT_EQ(bake.width(), 80.0f);
            EXPECT_TRUE(near(at(bake.min.x + 3.0f, bake.centre().y), Rgba{241, 245, 249}));
        }
        // The middle tier drops these controls but still shows the five tools as separate buttons.
        if (c.width == 1000) {
            for (const char* name :
                 {"action_bar.apply", "action_bar.zoom_out", "action_bar.zoom_in",
                  "action_bar.quantize", "action_bar.snap", "action_bar.settings"}) {
                EXPECT_FALSE(has(name)) << name;
            }
            for (const char* name :
                 {"action_bar.tool.select", "action_bar.tool.draw", "action_bar.tool.erase",
                  "action_bar.tool.split", "action_bar.tool.slur"}) {
                EXPECT_TRUE(has(name)) << name;
            }
        }
        // At the narrowest tier one current-tool button replaces the row of tools.
        if (mode == "plan" && c.width == 850) {
            EXPECT_FALSE(any_with_prefix(probes, "action_bar.tool."));
            const foundation::Rect tool = probed("action_bar.current_tool");
            EXPECT_FLOAT_EQ(tool.width(), 106.0f);
            EXPECT_FLOAT_EQ(tool.height(), 28.0f);
            EXPECT_TRUE(near(at(tool.min.x + 3.0f, tool.centre().y), Rgba{249, 221, 234}));
        }
        // Timing and pitch show no tool buttons, even at 1280 where there is room for them.
        if (mode != "plan") {
            EXPECT_FALSE(any_with_prefix(probes, "action_bar.tool."));
        }
        if (mode == "pitch") {
            EXPECT_FLOAT_EQ(probed("action_bar.seed").width(), wide ? 104.0f : 72.0f);
        }
    }
}

}  // namespace
}  // namespace velmora::app
