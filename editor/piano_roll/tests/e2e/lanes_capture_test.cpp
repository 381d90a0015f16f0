// The gallery's phone, pitch and timing scenes in a real window on
// $DISPLAY: run under scripts/with-xvfb. Pixels are read where the layout,
// mapping and lane functions the view uses put them, and compared with the
// colours composed in painting order.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../gallery/phone_fixture.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/pitch_overlay.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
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

const foundation::Theme kTheme{};

::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 3) {
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
        off(got.b, want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

// `top` painted over the opaque `bottom`.
Rgba over(Rgba top, Rgba bottom) {
    const auto mix = [&](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>(
            (static_cast<int>(t) * top.a + static_cast<int>(b) * (255 - top.a) + 127) / 255);
    };
    return Rgba{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}

// One capture of a scene, with the view's own layout and mapping for the
// viewport its probe file names.
struct Capture {
    SceneRun run;
    PianoRollLayout layout;
    PianoRollState state;
    Mapping map;
    score::ScoreDocument doc;  // the fixture's tempo: ppq 480 at 120 bpm
    score::tempo_map::TempoConverter tempo{doc.ppq, doc.tempo_map};

    [[nodiscard]] Rgba at(float x, float y) const {
        return pixel_at(*run.picture, static_cast<int>(x), static_cast<int>(y));
    }
    // Whether some pixel within 2 points of (x, y) is within `tolerance` of
    // `want`.
    [[nodiscard]] bool near_any(float x, float y, Rgba want, int tolerance = 24) const {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (near(at(x + static_cast<float>(dx), y + static_cast<float>(dy)), want,
                         tolerance)) {
                    return true;
                }
            }
        }
        return false;
    }
    [[nodiscard]] float x_of(std::int64_t hts) const { return map.x(hts_to_tick(tempo, hts)); }
};

// Runs `scene` in `mode` and reads its capture; fails the test on a fault.
void capture(const test_support::ScratchFolder& dir, const std::string& scene, EditorMode mode,
             const std::string& mode_name, Capture& out) {
    const std::string name = scene + "." + mode_name;
    out.run = ui_testing::run_scene(VELMORA_PIANO_ROLL_GALLERY, scene, dir.path(),
                                    {"--debug-capture-mode=" + mode_name,
                                     "--debug-capture-screen=" + (dir / (name + ".png")).string(),
                                     "--probe-out=" + (dir / (name + ".jsonl")).string()});
    ASSERT_EQ(out.run.exit_status, 0) << out.run.stderr_text;
    ASSERT_TRUE(out.run.picture.has_value()) << out.run.picture.error();
    ASSERT_TRUE(out.run.probes.has_value()) << out.run.probes.error();
    const ui_testing::ProbeRecord* area =
        ui_testing::find_probe(*out.run.probes, "piano_roll.area");
    ASSERT_NE(area, nullptr);
    out.layout = layout(area->rect(), mode, false);
    centre_once(out.state, out.layout.grid.height());
    out.map = Mapping::of(out.layout.grid, out.state);
}

TEST(PianoRollLanesE2e, ThePhonesLaneShowsTheFirstVowel) {
    test_support::ScratchFolder dir;
    Capture c;
    ASSERT_NO_FATAL_FAILURE(capture(dir, "piano_roll.phones", EditorMode::Plan, "plan", c));
    // The first note's vowel, not sounding: the anchor at alpha 55 over
    // white, a quarter into it and 4 below the band's top.
    const float x0 = c.x_of(gallery::kOnsetLength);
    const float x1 = c.x_of(5'000'000);
    Rgba fill = kTheme.role_anchor;
    fill.a = 55;
    EXPECT_TRUE(near(c.at(x0 + (x1 - x0) * 0.25f, c.layout.grid.max.y + kCellBandTop + 4.0f),
                     over(fill, kWhite)));
}

TEST(PianoRollLanesE2e, PitchModeDrawsTheCurveItsBridgeAndTheWash) {
    test_support::ScratchFolder dir;
    Capture c;
    ASSERT_NO_FATAL_FAILURE(capture(dir, "piano_roll.phones_f0", EditorMode::Pitch, "pitch", c));
    const auto frame_x = [&](std::size_t k) {
        return c.map.x(c.tempo.seconds_to_tick(static_cast<double>(k) * 0.01));
    };
    const auto frame_y = [&](std::size_t k) {
        return pitch_y(c.map, f0_pitch(gallery::kFixtureHz[k / 50]));
    };
    EXPECT_TRUE(c.near_any(frame_x(30), frame_y(30), kF0Colour));
    // The first dash of the bridge from frame 69 to frame 73. It lies on the
    // note's body, and 1.5 points centred on a pixel edge cover no pixel
    // wholly: the body shows through a quarter (43 off in blue).
    EXPECT_TRUE(c.near_any(frame_x(69) + 1.5f, frame_y(69), kTheme.warning, 48));
    // An empty white-key row: the veil, then the wash.
    const Rgba veiled = over(kVeilColour, kWhite);
    EXPECT_TRUE(near(c.at(c.map.x(120.0), c.map.key_top(72) + 9.0f), over(kF0Wash, veiled)));

    // Without a curve there is no wash.
    Capture plain;
    ASSERT_NO_FATAL_FAILURE(capture(dir, "piano_roll.fixture", EditorMode::Pitch, "pitch", plain));
    EXPECT_TRUE(
        near(plain.at(plain.map.x(120.0), plain.map.key_top(72) + 9.0f), Rgba{231, 231, 231}));
}

TEST(PianoRollLanesE2e, TimingModeComparesTheLanesAndMarksTheBoundaries) {
    test_support::ScratchFolder dir;
    Capture c;
    ASSERT_NO_FATAL_FAILURE(
        capture(dir, "piano_roll.engine_timing", EditorMode::Timing, "timing", c));
    const PianoRollLayout& l = c.layout;
    const float mid = (l.grid.max.y + l.r.max.y) * 0.5f;

    // The ENGINE lane right of its last cell, the trail-pau's, between
    // beat lines.
    ASSERT_LT(c.x_of(gallery::kTrailEnd), c.map.x(2600.0));
    EXPECT_TRUE(
        near(c.at(c.map.x(2600.0), (mid + l.r.max.y) * 0.5f), over(kEngineLaneFill, kWhite)));

    // The first note's vowel in the EDITED lane, a quarter into it and 3
    // points inside its top.
    const float x0 = c.x_of(gallery::kOnsetLength);
    const float x1 = c.x_of(5'000'000);
    Rgba fill = kTheme.role_anchor;
    fill.a = kEditedAlpha;
    EXPECT_TRUE(near(c.at(x0 + (x1 - x0) * 0.25f, l.grid.max.y + kLaneCellInset + 3.0f),
                     over(fill, kWhite)));

    // The pitch row under a point: a black key's fill or white.
    const auto row_fill = [&](float y) {
        const int row = static_cast<int>((y - l.grid.min.y + c.state.scroll_y) / kRowHeight);
        return is_black_key(static_cast<std::uint8_t>(96 - row)) ? kBlackKeyRowFill : kWhite;
    };
    const auto row_middle = [&](float y) {
        const float row = std::floor((y - l.grid.min.y + c.state.scroll_y) / kRowHeight);
        return l.grid.min.y - c.state.scroll_y + row * kRowHeight + kRowHeight * 0.5f;
    };
    // The boundary band between the first two boundaries, mid-row.
    const float hb = boundary_band_height(l.grid.height());
    const float band_y = row_middle(l.grid.max.y - hb * 0.5f);
    ASSERT_GT(band_y, l.grid.max.y - hb);
    EXPECT_TRUE(
        near(c.at(c.map.x(288.0), band_y), over(kBandFill, over(kVeilColour, row_fill(band_y)))));

    // The first boundary's line at mid-grid: the vowel's colour at alpha 160.
    const float grid_mid = row_middle((l.grid.min.y + l.grid.max.y) * 0.5f);
    Rgba line = kTheme.role_anchor;
    line.a = 160;
    EXPECT_TRUE(c.near_any(x0, grid_mid, over(line, over(kVeilColour, row_fill(grid_mid)))));
}

}  // namespace
}  // namespace velmora::piano_roll
