// The setup views' gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read inside the rectangles the windows'
// probes record.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/setup_ui/model_dialog.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::setup_ui {
namespace {

using foundation::Rgba;

// The largest difference allowed in each channel: a wanted 200 accepts 188 to 212.
constexpr int kTolerance = 12;

// The screenshot and the probe records are both written into `dir`, so a fresh folder for each
// scene keeps one run's output from being read as another's.
ui_testing::SceneRun capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    return ui_testing::run_scene(VELMORA_SETUP_UI_GALLERY, scene, dir.path(),
                                 {"--debug-capture-screen=" + (dir / "shot.png").string(),
                                  "--probe-out=" + (dir / "probes.jsonl").string()});
}

// The three colour channels must each be within the tolerance; alpha is not compared.
bool near(Rgba got, Rgba want) {
    const auto off = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    return off(got.r, want.r) <= kTolerance && off(got.g, want.g) <= kTolerance &&
           off(got.b, want.b) <= kTolerance;
}

// The pixels of `colour` inside the probe `name`'s rectangle.
int count_in(const ui_testing::SceneRun& run, std::string_view name, Rgba colour) {
    // The probes and the picture are dereferenced without a test, so callers check first that the
    // run produced both.
    const ui_testing::ProbeRecord* probe = ui_testing::find_probe(*run.probes, name);
    // EXPECT records the failure and goes on, and ASSERT cannot be used in a function that returns
    // a value, so the null case returns 0 by hand.
    EXPECT_NE(probe, nullptr) << name;
    if (probe == nullptr) {
        return 0;
    }
    int matching = 0;
    // Edges are truncated to whole pixels and the far edge is left out: y 10.5 with a height of 20
    // scans rows 10 to 29.
    for (int y = static_cast<int>(probe->y); y < static_cast<int>(probe->y + probe->h); ++y) {
        for (int x = static_cast<int>(probe->x); x < static_cast<int>(probe->x + probe->w); ++x) {
            matching += near(ui_testing::pixel_at(*run.picture, x, y), colour) ? 1 : 0;
        }
    }
    return matching;
}

// Failures are only recorded here and the run is returned regardless, so each test checks the
// parts it needs before using them.
ui_testing::SceneRun run_ok(const test_support::ScratchFolder& dir, const std::string& scene) {
    ui_testing::SceneRun run = capture(dir, scene);
    EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    EXPECT_TRUE(run.picture.has_value()) << (run.picture ? "" : run.picture.error());
    EXPECT_TRUE(run.probes.has_value()) << (run.probes ? "" : run.probes.error());
    return run;
}

TEST(SetupUiGalleryE2e, TheWizardOpensAtItsSize) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = run_ok(dir, "setup.welcome");
    ASSERT_TRUE(run.probes.has_value());
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "setup.window");
    ASSERT_NE(window, nullptr);
    // The window asks for these constants times the toolkit's scale, so exact equality expects the
    // gallery to run at scale 1.
    EXPECT_EQ(window->w, kSetupWindowWidth);
    EXPECT_EQ(window->h, kSetupWindowHeight);
}

TEST(SetupUiGalleryE2e, TheWizardsColours) {
    const foundation::Theme theme;
    // Each case names a scene, a probe and the colour expected inside its rectangle. One matching
    // pixel is enough, as glyphs cover only part of the rectangle.
    const struct {
        std::string scene;
        std::string probe;
        Rgba colour;
    } cases[] = {
        {"setup.onnx_ready", "setup.active_runtime", kReadyColour},
        {"setup.onnx_no_platform", "setup.no_platform", kNoPlatformColour},
        {"setup.onnx_cuda", "setup.runtime_hint", theme.warning},
        {"setup.voices_failed", "setup.error", theme.error},
    };
    for (const auto& c : cases) {
        test_support::ScratchFolder dir;
        const ui_testing::SceneRun run = run_ok(dir, c.scene);
        // run_ok has already reported the failure; skipping the case avoids reading an empty
        // result and lets the other scenes run.
        if (!run.picture || !run.probes) {
            continue;
        }
        EXPECT_GE(count_in(run, c.probe, c.colour), 1) << c.scene;
    }
    // No hint without a GPU build.
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun ready = run_ok(dir, "setup.onnx_ready");
    if (ready.picture && ready.probes) {
        EXPECT_EQ(ui_testing::find_probe(*ready.probes, "setup.runtime_hint"), nullptr);
        // Counts over the whole window, so a hint painted without its probe would be caught too.
        EXPECT_EQ(count_in(ready, "setup.window", theme.warning), 0);
    }
    // The component's label sits on the line of the combo's text.
    ASSERT_TRUE(ready.texts.has_value()) << ready.texts.error();
    const foundation::DrawnText* label = ui_testing::find_drawn(*ready.texts, "Component:");
    ASSERT_NE(label, nullptr);
    bool on_its_line = false;
    for (const foundation::DrawnText& t : *ready.texts) {
        // Looks for a text in the same window that starts to the right of the label's end and has
        // exactly the same top. With a label from x 20 to 90, a text at x 100 counts only if its
        // top is equal.
        on_its_line |= t.window == label->window && t.extent.min.x > label->extent.max.x &&
                       t.extent.min.y == label->extent.min.y;
    }
    EXPECT_TRUE(on_its_line) << label->extent.min.y;
}

TEST(SetupUiGalleryE2e, TheDialogs) {
    // The window must keep the same size in both languages, whatever the length of the translated
    // texts.
    for (const std::string scene : {"casts.en", "casts.vi"}) {
        test_support::ScratchFolder dir;
        const ui_testing::SceneRun run = run_ok(dir, scene);
        if (!run.picture || !run.probes) {
            continue;
        }
        const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "casts.window");
        ASSERT_NE(window, nullptr) << scene;
        EXPECT_EQ(window->w, kModelDialogWidth);
        EXPECT_EQ(window->h, kModelDialogHeight);
        EXPECT_GE(count_in(run, "casts.part.timing", kInstalledColour), 1) << scene;
    }
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = run_ok(dir, "runtime.cuda");
    if (run.picture && run.probes) {
        // The runtime dialog's hint is held to the default theme's warning colour, as the wizard's
        // is above.
        EXPECT_GE(count_in(run, "runtime.hint", foundation::Theme{}.warning), 1);
    }
}

}  // namespace
}  // namespace velmora::setup_ui
