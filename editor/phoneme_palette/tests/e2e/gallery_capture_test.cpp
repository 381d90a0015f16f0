// The phoneme editor's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read inside the rectangles the scenes probed.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/phoneme_palette/editor_layout.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::phoneme_palette {
namespace {

using foundation::Rgba;
using ui_testing::pixel_at;
using ui_testing::SceneRun;

// `top` at its alpha over the opaque `under`.
Rgba over(Rgba top, Rgba under) {
    // Blends one channel in whole numbers; adding 127 before the division rounds to the nearest.
    // For 5 at alpha 40 over 255 it is (200 + 54825 + 127) / 255, which gives 216.
    const auto mix = [&](std::uint8_t t, std::uint8_t u) {
        return static_cast<std::uint8_t>((t * top.a + u * (255 - top.a) + 127) / 255);
    };
    return Rgba{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
}

// Works on a copy, so the theme's and the layout's colours keep their own alpha.
Rgba at_alpha(Rgba c, std::uint8_t a) {
    c.a = a;
    return c;
}

// Within 2 on each channel, alpha ignored (the capture is opaque).
::testing::AssertionResult near(Rgba got, Rgba want) {
    // Widened to int so that the difference may go below zero before its absolute value is taken.
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    if (off(got.r, want.r) <= 2 && off(got.g, want.g) <= 2 && off(got.b, want.b) <= 2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ")";
}

// One run of the gallery with its picture and probes. Both helpers dereference their results
// unchecked, so expect_captured has to pass before either is called.
struct Capture {
    SceneRun run;
    std::string png_path;

    foundation::Rect probe(const char* name) const {
        const ui_testing::ProbeRecord* p = ui_testing::find_probe(*run.probes, name);
        // A missing probe fails the test but does not stop it; the empty rectangle lets the
        // remaining checks run and report as well.
        if (p == nullptr) {
            ADD_FAILURE() << "no probe " << name;
            return foundation::Rect{};
        }
        return p->rect();
    }
    Rgba at(float x, float y) const {
        // The cast drops the fraction, so 10.5 reads pixel 10.
        return pixel_at(*run.picture, static_cast<int>(x), static_cast<int>(y));
    }
};

// Names the picture and the probe file after the scene, inside the test's scratch folder. It
// checks nothing, which leaves the verdict to expect_captured.
Capture capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    Capture c;
    c.png_path = (dir / (scene + ".png")).string();
    c.run = ui_testing::run_scene(VELMORA_PHONEME_PALETTE_GALLERY, scene, dir.path(),
                                  {"--debug-capture-screen=" + c.png_path,
                                   "--probe-out=" + (dir / (scene + ".jsonl")).string()});
    return c;
}

// An ASSERT leaves just this function, not the test that called it, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE. The exit status comes first so that a failed start shows its error
// output rather than a missing picture.
void expect_captured(const Capture& c) {
    ASSERT_EQ(c.run.exit_status, 0) << c.run.stderr_text;
    ASSERT_TRUE(c.run.picture.has_value()) << c.run.picture.error();
    ASSERT_EQ(c.run.picture->width, 1280u);
    ASSERT_EQ(c.run.picture->height, 800u);
    ASSERT_TRUE(c.run.probes.has_value()) << c.run.probes.error();
}

TEST(PhonemeGalleryE2e, ClosedOverride) {
    const foundation::Theme theme;
    test_support::ScratchFolder dir;
    const Capture c = capture(dir, "phonemes.closed_override");
    ASSERT_NO_FATAL_FAILURE(expect_captured(c));
    const Rgba white{255, 255, 255};

    const foundation::Rect badge = c.probe("phonemes.badge");
    const Rgba badge_fill = over(at_alpha(kOverrideColour, kBadgeFillAlpha), white);
    // The literal guards the expected value itself: without it, a changed constant would shift
    // both the drawing and the expectation and go unnoticed.
    EXPECT_TRUE(near(badge_fill, Rgba{216, 239, 231}));
    // Sampled close to the right edge, in the padding beside the centred word, so that no glyph
    // colours the pixel.
    EXPECT_TRUE(near(c.at(badge.max.x - 2.0f, badge.centre().y), badge_fill));

    // The first chip, "k", is a Pre chip.
    const foundation::Rect k = c.probe("phonemes.chip.row.0");
    const Rgba pre_fill = over(at_alpha(theme.role_pre, kChipFillAlpha), white);
    EXPECT_TRUE(near(pre_fill, Rgba{250, 225, 236}));
    EXPECT_TRUE(near(c.at(k.max.x - 3.0f, k.centre().y), pre_fill));
    // Its outline, inside its left edge.
    EXPECT_TRUE(near(c.at(k.min.x, k.centre().y), theme.role_pre));
}

TEST(PhonemeGalleryE2e, OpenEditor) {
    const foundation::Theme theme;
    test_support::ScratchFolder dir;
    const Capture c = capture(dir, "phonemes.open");
    ASSERT_NO_FATAL_FAILURE(expect_captured(c));

    const foundation::Rect palette = c.probe("phonemes.palette");
    // Four in from the left is past the outline but still inside the margin before the chips, so
    // the bare fill shows.
    EXPECT_TRUE(near(c.at(palette.min.x + 4.0f, palette.centre().y), theme.faint_bg));
    EXPECT_TRUE(near(c.at(palette.min.x, palette.centre().y), theme.window_stroke));
    // The rectangle's right edge lies just past its last pixel, hence the step back by one to hit
    // the outline.
    EXPECT_TRUE(near(c.at(palette.max.x - 1.0f, palette.centre().y), theme.window_stroke));

    const foundation::Rect apply = c.probe("phonemes.apply");
    EXPECT_TRUE(near(c.at(apply.min.x + 3.0f, apply.centre().y), kApplyFill));

    const foundation::Rect a = c.probe("phonemes.chip.vowels.a");
    // Palette chips lie on the palette's fill, so their translucent colour is blended over
    // faint_bg and not over white as in the closed editor.
    const Rgba vowel_fill = over(at_alpha(theme.role_anchor, kChipFillAlpha), theme.faint_bg);
    EXPECT_TRUE(near(vowel_fill, Rgba{208, 232, 229}));
    EXPECT_TRUE(near(c.at(a.max.x - 3.0f, a.centre().y), vowel_fill));

    const foundation::Rect field = c.probe("phonemes.text");
    EXPECT_TRUE(near(c.at(field.max.x - 3.0f, field.centre().y), theme.extreme_bg));
}

}  // namespace
}  // namespace velmora::phoneme_palette
