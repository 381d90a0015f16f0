// The piano roll's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read where the same layout, mapping and arc
// functions the view uses put them.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/note_body.hpp"
#include "velmora/piano_roll/playhead.hpp"
#include "velmora/piano_roll/slur_arc.hpp"
#include "velmora/piano_roll/time_grid.hpp"
#include "velmora/piano_roll/view_input.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::Rgba;
using ui_testing::pixel_at;
using ui_testing::SceneRun;

// Both tests reach the gallery through capture() with this one scene, so their runs differ only in
// the flags they add.
constexpr const char* kScene = "piano_roll.fixture";

// Within `tolerance` on each channel, alpha ignored (the capture is opaque).
::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 3) {
    // Widened to int so that a darker `got` gives a negative difference and std::abs the true
    // distance: 229 against 231 is 2 off, within the default tolerance.
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
        off(got.b, want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // The channels are streamed as int because a std::uint8_t would print as a character.
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

// The view's own layout and mapping for the viewport the probe file names.
struct Geometry {
    // The layout is made in the initialiser list and the other two in the constructor's body,
    // since both need its grid.
    PianoRollLayout layout;
    PianoRollState state;
    Mapping map;

    // The function is called by its qualified name because the member `layout` hides it inside the
    // struct.
    Geometry(const foundation::Rect& area, EditorMode mode)
        : layout(piano_roll::layout(area, mode, false)) {
        // The state has to be centred before the mapping is made from it; otherwise key_top()
        // would not give the rows where the scrolled view painted its keys.
        centre_once(state, layout.grid.height());
        map = Mapping::of(layout.grid, state);
    }
};

// `name` is the stem of both output files, so runs that share a folder need different names to
// keep their captures apart. Nothing is asserted here: a caller checks the exit status, then the
// picture and the probes, before it dereferences either.
SceneRun capture(const test_support::ScratchFolder& dir, const std::string& name,
                 std::vector<std::string> extra) {
    extra.push_back("--debug-capture-screen=" + (dir / (name + ".png")).string());
    extra.push_back("--probe-out=" + (dir / (name + ".jsonl")).string());
    return ui_testing::run_scene(VELMORA_PIANO_ROLL_GALLERY, kScene, dir.path(), extra);
}

TEST(PianoRollGalleryE2e, ThePlanCaptureShowsTheSlurredFixture) {
    test_support::ScratchFolder dir;
    const SceneRun run = capture(dir, "plan", {"--debug-capture-mode=plan"});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    // The whole of stderr is compared, so one extra line of output fails the test even when the
    // capture itself is right.
    EXPECT_EQ(run.stderr_text,
              "velmora: debug screen capture written to " + (dir / "plan.png").string() + "\n");
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    const image::RgbaImage& png = *run.picture;
    // No --window-size is passed in this run, so this is the size the gallery takes by itself.
    ASSERT_EQ(png.width, 1280u);
    ASSERT_EQ(png.height, 800u);
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* area = ui_testing::find_probe(*run.probes, "piano_roll.area");
    ASSERT_NE(area, nullptr);
    // Positions follow from the rectangle the run reported, not from the picture's size, so the
    // points move with the view.
    const Geometry g(area->rect(), EditorMode::Plan);
    const Mapping& m = g.map;
    const auto at = [&](float x, float y) {
        return pixel_at(png, static_cast<int>(x), static_cast<int>(y));
    };

    // Notes 2 and 3 at their centres; the selected first note one point
    // inside its bottom edge.
    for (const auto& [start, end, key] : {std::tuple{480.0, 960.0, 64}, {960.0, 1440.0, 67}}) {
        // The tuples hold the key as an int, which is narrowed here for key_top().
        const auto body =
            note_body(m.x(start), m.x(end), m.key_top(static_cast<std::uint8_t>(key)));
        EXPECT_TRUE(near(at(body.centre().x, body.centre().y), kNoteFill)) << key;
    }
    const auto first = note_body(m.x(0.0), m.x(480.0), m.key_top(60));
    EXPECT_TRUE(near(at(first.centre().x, first.max.y - 1.0f), kSelectedOutline));

    // Rows between grid lines: a white key's and a black key's.
    const float between = m.x(120.0);
    // Key 72 is a C and 73 the C sharp above it, so two neighbouring rows give one fill of each
    // kind. Nine points down keeps the sample off the row's top edge.
    EXPECT_TRUE(near(at(between, m.key_top(72) + 9.0f), kWhite));
    EXPECT_TRUE(near(at(between, m.key_top(73) + 9.0f), kBlackKeyRowFill));

    // Bar 2's badge beside its number, and its line on through the lanes
    // area; the playhead's triangle at the top.
    const float ruler_middle = g.layout.r.min.y + kRulerMiddle;
    // Bar 2 starts at tick 1920, four beats of 480. The badge is sampled 10 points left of that
    // line.
    EXPECT_TRUE(near(at(m.x(1920.0) - 10.0f, ruler_middle), kBadgeFill));
    EXPECT_TRUE(near(at(m.x(1920.0), g.layout.grid.max.y + 30.0f), kStepLineColour));
    // White 5 points to the right shows that the colour just read belongs to a thin line and not
    // to a filled area.
    EXPECT_TRUE(near(at(m.x(1920.0) + 5.0f, g.layout.grid.max.y + 30.0f), kWhite));
    EXPECT_TRUE(near(at(m.x(0.0), g.layout.r.min.y + 3.0f), kPlayheadColour));

    // The slur's middle: some pixel near it is the arc's colour.
    const auto arc = slur_arc(m.x(0.0), m.key_top(60) + 17.0f, m.x(1440.0), m.key_top(67) + 17.0f,
                              g.layout.grid);
    // slur_arc() returns an optional, so it must hold a value before at() is called on it.
    ASSERT_TRUE(arc.has_value());
    const ImVec2 mid = arc->at(0.5f);
    // A thin curve may cover no pixel wholly, so a 5 by 5 block around the midpoint is searched
    // with a tolerance of 24 in place of 3. Both loops stop at the first match.
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy) {
        for (int dx = -2; dx <= 2 && !found; ++dx) {
            found = near(at(mid.x + static_cast<float>(dx), mid.y + static_cast<float>(dy)),
                         kSlurColour, 24);
        }
    }
    EXPECT_TRUE(found) << "no arc pixel near (" << mid.x << ", " << mid.y << ")";
}

TEST(PianoRollGalleryE2e, TimingVeilsTheGridAndTheWindowTakesItsSize) {
    test_support::ScratchFolder dir;
    const SceneRun timing = capture(dir, "timing", {"--debug-capture-mode=timing"});
    ASSERT_EQ(timing.exit_status, 0) << timing.stderr_text;
    ASSERT_TRUE(timing.picture.has_value()) << timing.picture.error();
    ASSERT_TRUE(timing.probes.has_value()) << timing.probes.error();
    const ui_testing::ProbeRecord* area = ui_testing::find_probe(*timing.probes, "piano_roll.area");
    ASSERT_NE(area, nullptr);
    const Geometry g(area->rect(), EditorMode::Timing);
    // The Plan test reads this same point, tick 120 on key 72, as white. Under the veil 255
    // becomes 231, a drop of 24 that the tolerance of 3 cannot hide.
    EXPECT_TRUE(near(pixel_at(*timing.picture, static_cast<int>(g.map.x(120.0)),
                              static_cast<int>(g.map.key_top(72) + 9.0f)),
                     Rgba{231, 231, 231}));

    // A second process in the same folder, told apart by its name. Only the window's width differs
    // from the size the Plan test finds.
    const SceneRun sized = capture(dir, "sized", {"--window-size=1000x800"});
    ASSERT_EQ(sized.exit_status, 0) << sized.stderr_text;
    ASSERT_TRUE(sized.picture.has_value()) << sized.picture.error();
    EXPECT_EQ(sized.picture->width, 1000u);
    EXPECT_EQ(sized.picture->height, 800u);
    ASSERT_TRUE(sized.probes.has_value());
    const ui_testing::ProbeRecord* sized_area =
        ui_testing::find_probe(*sized.probes, "piano_roll.area");
    ASSERT_NE(sized_area, nullptr);
    // The probed area is as wide as the window, so the roll follows the requested size and not
    // just the picture.
    EXPECT_EQ(sized_area->w, 1000.0f);
}

}  // namespace
}  // namespace velmora::piano_roll
