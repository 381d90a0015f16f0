// The voice rail's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read where the card layout, meter and fader
// functions the view uses put them.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"
#include "velmora/voice_rail/fader.hpp"
#include "velmora/voice_rail/meter.hpp"
#include "velmora/voice_rail/strip_colours.hpp"
#include "velmora/voice_rail/strip_layout.hpp"

namespace velmora::voice_rail {
namespace {

using foundation::Rgba;
using ui_testing::pixel_at;
using ui_testing::SceneRun;

::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 2) {
    // Differences are taken as int, so 3 against 5 gives 2 instead of wrapping round as an
    // unsigned byte would. Alpha is not compared, so a wrong alpha does not fail the check.
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
        off(got.b, want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // The int conversions make the message print channel values as numbers; a std::uint8_t would
    // be streamed as a character.
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

// Runs the rail.cards scene once, with card 0 active and card 1 inactive, and rebuilds each card's
// layout from its portrait probe. Pixels are then read at the centres and offsets that this layout
// gives, so a change to the shared layout functions moves the sample points along with the
// drawing.
TEST(VoiceRailGalleryE2e, TheCardsShowPortraitMeterAndFader) {
    test_support::ScratchFolder dir;
    const SceneRun run =
        ui_testing::run_scene(VELMORA_VOICE_RAIL_GALLERY, "rail.cards", dir.path(),
                              {"--debug-capture-screen=" + (dir / "cards.png").string(),
                               "--probe-out=" + (dir / "cards.jsonl").string()});
    // The exit status comes first so that a crashed run reports its stderr text. The picture and
    // the probes are then checked before anything dereferences them.
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const image::RgbaImage& png = *run.picture;
    // Layout positions are fractional; flooring picks the pixel that contains the point, so 12.75
    // reads column 12.
    const auto at = [&](ImVec2 p) {
        return pixel_at(png, static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    };
    // Passes the portrait's top-left corner to card_layout as the card's origin, which holds only
    // while the portrait starts at that origin. The lambda returns a value, so a fatal ASSERT
    // cannot be used in it; a missing probe is recorded as a failure and the layout falls back to
    // the origin (0, 0) instead of dereferencing null.
    const auto card = [&](const char* probe) {
        const ui_testing::ProbeRecord* portrait = ui_testing::find_probe(*run.probes, probe);
        EXPECT_NE(portrait, nullptr) << probe;
        return card_layout(portrait != nullptr ? portrait->rect().min : ImVec2(0, 0), false);
    };
    const CardLayout active = card("card.0.portrait");
    // The placeholder colour expected for this card below is 219, 39, 119 at 0.8 × 0.7 = 0.56 over
    // white: red is 255 − 36 × 0.56 ≈ 235, green 255 − 216 × 0.56 ≈ 134, blue 255 − 136 × 0.56 ≈
    // 179.
    const CardLayout inactive = card("card.1.portrait");

    EXPECT_TRUE(near(at(active.portrait.centre()), Rgba{0, 128, 255}));
    // Lit segment 0 takes the strip colour, the portrait's accent; 7 is hot.
    EXPECT_TRUE(near(at(segment_rect(active.meter_bar, 0).centre()), Rgba{0, 128, 255}));
    EXPECT_TRUE(near(at(segment_rect(active.meter_bar, 7).centre()), kHotSegment));
    // Unlit: the half-opaque grey over the meter's background.
    EXPECT_TRUE(near(at(segment_rect(inactive.meter_bar, 5).centre()), Rgba{214, 222, 232}));
    // The inactive placeholder: the accent at 80 % and then 70 %, over white.
    EXPECT_TRUE(near(at(ImVec2(inactive.portrait.min.x + 10.0f, inactive.portrait.min.y + 10.0f)),
                     Rgba{235, 134, 179}));
    // The active fader at unity, halfway down its fill.
    const FaderGeometry fader = fader_geometry(active.fader, 1.0f);
    const ImVec2 c = fader.track.centre();
    // Unity is the middle of the 0 to 2 range, so the fill covers the lower half of the track, and
    // a quarter of the height below the centre is the middle of that fill.
    EXPECT_TRUE(near(at(ImVec2(c.x, c.y + fader.track.height() / 4.0f)), Rgba{217, 65, 135}));
}

// Names both output files after the scene, so several scenes can share one scratch folder without
// overwriting each other's picture or probes.
SceneRun capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    return ui_testing::run_scene(VELMORA_VOICE_RAIL_GALLERY, scene, dir.path(),
                                 {"--debug-capture-screen=" + (dir / (scene + ".png")).string(),
                                  "--probe-out=" + (dir / (scene + ".jsonl")).string()});
}

// Whether some pixel of `rect` passes `test`.
template <class Test>
bool any_pixel(const image::RgbaImage& png, const foundation::Rect& rect, Test test) {
    // Bounds are truncated and the upper one is excluded: a span from 10.6 to 18.2 visits 10 to
    // 17. A rectangle that lies within a single pixel column or row visits nothing and gives
    // false.
    for (int y = static_cast<int>(rect.min.y); y < static_cast<int>(rect.max.y); ++y) {
        for (int x = static_cast<int>(rect.min.x); x < static_cast<int>(rect.max.x); ++x) {
            // The test may return a plain bool or an AssertionResult, as near does; both convert
            // in this condition.
            if (test(pixel_at(png, x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Captures the drawer twice, as two separate runs of the gallery: collapsed, to find the
// accent-coloured glyph, then expanded, to check the card frames.
TEST(VoiceRailGalleryE2e, TheDrawerCollapsedAndExpanded) {
    test_support::ScratchFolder dir;
    const SceneRun collapsed = capture(dir, "rail.collapsed");
    ASSERT_EQ(collapsed.exit_status, 0) << collapsed.stderr_text;
    ASSERT_TRUE(collapsed.picture.has_value()) << collapsed.picture.error();
    ASSERT_TRUE(collapsed.probes.has_value()) << collapsed.probes.error();
    const ui_testing::ProbeRecord* glyph = ui_testing::find_probe(*collapsed.probes, "rail.glyph");
    ASSERT_NE(glyph, nullptr);
    // The outline glyph is thin: its strokes antialias to about 23 off the
    // accent at best.
    EXPECT_TRUE(
        any_pixel(*collapsed.picture, glyph->rect(), [](Rgba p) { return near(p, kAccent, 24); }));
    EXPECT_LE(ui_testing::find_probe(*collapsed.probes, "rail.collapsed")->h, 28.0f);

    const SceneRun expanded = capture(dir, "rail.expanded");
    ASSERT_EQ(expanded.exit_status, 0) << expanded.stderr_text;
    ASSERT_TRUE(expanded.picture.has_value()) << expanded.picture.error();
    ASSERT_TRUE(expanded.probes.has_value()) << expanded.probes.error();
    const image::RgbaImage& png = *expanded.picture;
    const auto at = [&](float x, float y) {
        return pixel_at(png, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    };
    // In this scene card 1 is the active one, unlike rail.cards, where it is card 0.
    const ui_testing::ProbeRecord* active = ui_testing::find_probe(*expanded.probes, "rail.card.1");
    const ui_testing::ProbeRecord* inactive =
        ui_testing::find_probe(*expanded.probes, "rail.card.0");
    ASSERT_NE(active, nullptr);
    ASSERT_NE(inactive, nullptr);
    // A null result means that the scene drew no such card. The two probes asserted above show
    // that card probes are being written, so this one's absence carries meaning.
    EXPECT_EQ(ui_testing::find_probe(*expanded.probes, "rail.card.3"), nullptr);
    // The active frame's fill, the accent at 14 %, beside the meter row.
    const foundation::Rect frame = active->rect();
    // The card's content starts 2 points inside its frame, so the layout is taken from the inset
    // corner; only the height of the meter row is used from it.
    const CardLayout l = card_layout(ImVec2(frame.min.x + 2.0f, frame.min.y + 2.0f), false);
    // The accent 219, 39, 119 at 0.14 over white gives 255 − 36 × 0.14 ≈ 250, 255 − 216 × 0.14 ≈
    // 225 and 255 − 136 × 0.14 ≈ 236.
    EXPECT_TRUE(near(at(frame.max.x - 3.0f, l.meter_row.centre().y), Rgba{250, 225, 236}));
    // The inactive frames' 1-point edges.
    const foundation::Rect other = inactive->rect();
    const float middle = other.centre().y;
    // The left, right and bottom edges are sampled halfway along, away from the corners. A
    // rectangle's max is exclusive, so the last column and row are at max − 1.
    EXPECT_TRUE(near(at(other.min.x, middle), Rgba{226, 232, 240}));
    EXPECT_TRUE(near(at(other.max.x - 1.0f, middle), Rgba{226, 232, 240}));
    EXPECT_TRUE(near(at(other.centre().x, other.max.y - 1.0f), Rgba{226, 232, 240}));
}

}  // namespace
}  // namespace velmora::voice_rail
