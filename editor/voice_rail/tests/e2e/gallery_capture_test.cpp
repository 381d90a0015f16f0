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
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
        off(got.b, want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

TEST(VoiceRailGalleryE2e, TheCardsShowPortraitMeterAndFader) {
    test_support::ScratchFolder dir;
    const SceneRun run =
        ui_testing::run_scene(VELMORA_VOICE_RAIL_GALLERY, "rail.cards", dir.path(),
                              {"--debug-capture-screen=" + (dir / "cards.png").string(),
                               "--probe-out=" + (dir / "cards.jsonl").string()});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const image::RgbaImage& png = *run.picture;
    const auto at = [&](ImVec2 p) {
        return pixel_at(png, static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    };
    const auto card = [&](const char* probe) {
        const ui_testing::ProbeRecord* portrait = ui_testing::find_probe(*run.probes, probe);
        EXPECT_NE(portrait, nullptr) << probe;
        return card_layout(portrait != nullptr ? portrait->rect().min : ImVec2(0, 0), false);
    };
    const CardLayout active = card("card.0.portrait");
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
    EXPECT_TRUE(near(at(ImVec2(c.x, c.y + fader.track.height() / 4.0f)), Rgba{217, 65, 135}));
}

}  // namespace
}  // namespace velmora::voice_rail
