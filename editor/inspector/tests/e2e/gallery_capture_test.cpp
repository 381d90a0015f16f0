// The inspector's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read inside the rectangles the scene probed.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::inspector {
namespace {

using foundation::Rgba;
using ui_testing::pixel_at;
using ui_testing::SceneRun;

// Within `tolerance` on each channel, alpha ignored (the capture is opaque).
::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 2) {
    // The bytes are widened to int so that the difference can go below zero before abs. With the
    // default tolerance 247 matches 249 and 250 does not.
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
        off(got.b, want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

// The result of one scene run with helpers to read it. The helpers dereference run.probes and
// run.picture unchecked, so expect_captured has to pass before a test calls them.
struct Capture {
    SceneRun run;
    std::string png_path;

    // A missing name records a failure without stopping the test and yields a blank record. That
    // record is static so the returned reference stays valid after the call.
    const ui_testing::ProbeRecord& probe(const char* name) const {
        const ui_testing::ProbeRecord* p = ui_testing::find_probe(*run.probes, name);
        if (p == nullptr) {
            ADD_FAILURE() << "no probe " << name;
            static const ui_testing::ProbeRecord none{};
            return none;
        }
        return *p;
    }
    Rgba at(float x, float y) const {
        return pixel_at(*run.picture, static_cast<int>(x), static_cast<int>(y));
    }
    // Whether the probed rectangle holds a pixel darker than (160,160,160).
    bool has_dark_pixel(const char* name) const {
        // The edges are cut to whole pixels and the far ones are left out, which keeps the scan
        // from reading the neighbours to the right and below.
        const foundation::Rect r = probe(name).rect();
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y) {
            for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
                const Rgba p = pixel_at(*run.picture, x, y);
                // All three channels must be dark, so a strong colour such as (200, 0, 0) does not
                // pass for text.
                if (p.r < 160 && p.g < 160 && p.b < 160) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Both output files are named after the scene and put in the given folder, so each test that makes
// its own scratch folder keeps its files to itself.
Capture capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    Capture c;
    c.png_path = (dir / (scene + ".png")).string();
    c.run = ui_testing::run_scene(VELMORA_INSPECTOR_GALLERY, scene, dir.path(),
                                  {"--debug-capture-screen=" + c.png_path,
                                   "--probe-out=" + (dir / (scene + ".jsonl")).string()});
    return c;
}

// The run's outcome and the panel's place: x 992, 288 wide.
void expect_captured(const Capture& c) {
    ASSERT_EQ(c.run.exit_status, 0) << c.run.stderr_text;
    // The whole text is compared, so one extra warning on stderr fails the test.
    EXPECT_EQ(c.run.stderr_text, "velmora: debug screen capture written to " + c.png_path + "\n");
    ASSERT_TRUE(c.run.picture.has_value()) << c.run.picture.error();
    ASSERT_EQ(c.run.picture->width, 1280u);
    ASSERT_EQ(c.run.picture->height, 800u);
    ASSERT_TRUE(c.run.probes.has_value()) << c.run.probes.error();
    const foundation::Rect panel = c.probe("inspector.panel").rect();
    // 992 + 288 = 1280, so the panel ends exactly at the window's right edge.
    EXPECT_EQ(panel.min.x, 992.0f);
    EXPECT_EQ(panel.width(), 288.0f);
    // The background below the content.
    EXPECT_TRUE(near(c.at(panel.min.x + 10.0f, panel.max.y - 10.0f), Rgba{255, 255, 255}));
}

TEST(InspectorGalleryE2e, PlanOneNote) {
    const foundation::Theme theme;
    test_support::ScratchFolder dir;
    const Capture c = capture(dir, "inspector.plan_one_note");
    ASSERT_NO_FATAL_FAILURE(expect_captured(c));
    const foundation::Rect lyric = c.probe("inspector.lyric").rect();
    // Sampled just inside the right edge at mid-height to read the field's fill; the lyric has to
    // be short enough not to reach it.
    EXPECT_TRUE(near(c.at(lyric.max.x - 3.0f, lyric.centre().y), theme.extreme_bg));
    for (const char* combo : {"inspector.channel", "inspector.dyn"}) {
        const foundation::Rect r = c.probe(combo).rect();
        // Two pixels in from the corner lands on the frame's fill, before the text begins.
        EXPECT_TRUE(near(c.at(r.min.x + 2.0f, r.min.y + 2.0f), theme.inactive.bg_fill)) << combo;
    }
    // The panel behind is white, so a dark pixel shows that text was really drawn here.
    EXPECT_TRUE(c.has_dark_pixel("inspector.identity"));
}

TEST(InspectorGalleryE2e, PitchOneNote) {
    const foundation::Theme theme;
    test_support::ScratchFolder dir;
    const Capture c = capture(dir, "inspector.pitch_one_note");
    ASSERT_NO_FATAL_FAILURE(expect_captured(c));
    for (const char* frame : {"inspector.channel", "inspector.curve_start", "inspector.curve_end",
                              "inspector.depth", "inspector.fade_in"}) {
        const foundation::Rect r = c.probe(frame).rect();
        EXPECT_TRUE(near(c.at(r.min.x + 2.0f, r.min.y + 2.0f), theme.inactive.bg_fill)) << frame;
    }
    EXPECT_TRUE(c.has_dark_pixel("inspector.identity"));
    EXPECT_TRUE(c.has_dark_pixel("inspector.hook_time"));
}

TEST(InspectorGalleryE2e, PitchFxLayers) {
    const foundation::Theme theme;
    test_support::ScratchFolder dir;
    const Capture c = capture(dir, "inspector.pitch_fx");
    ASSERT_NO_FATAL_FAILURE(expect_captured(c));
    // These names follow the param.<package>.<key> pattern that probe_parameter builds, so
    // renaming a package or key in the scene breaks the lookup.
    for (const char* frame : {"param.fx.a.amount", "param.fx.c.amount"}) {
        const foundation::Rect r = c.probe(frame).rect();
        EXPECT_TRUE(near(c.at(r.min.x + 2.0f, r.min.y + 2.0f), theme.inactive.bg_fill)) << frame;
    }
    // The disabled layer's frame: the toolkit's disabled alpha (0.6) over the
    // white row.
    const foundation::Rect off = c.probe("param.fx.b.amount").rect();
    // Blending gives 0.6 * fill + 0.4 * 255, so a red of 247 comes from a fill near 242: 145.2 +
    // 102 = 247.2. The enabled and disabled colours are only a few steps apart, and the tolerance
    // of 1 keeps them distinct.
    EXPECT_TRUE(near(c.at(off.min.x + 2.0f, off.min.y + 2.0f), Rgba{247, 249, 251}, 1));
    EXPECT_TRUE(c.has_dark_pixel("pfx.profile_menu"));
}

}  // namespace
}  // namespace velmora::inspector
