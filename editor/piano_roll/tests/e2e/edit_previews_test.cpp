// The edit previews in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read where the same layout, mapping, preview
// and placement functions the view uses put them.

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../../gallery/edit_previews.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/piano_roll/box_select.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/inline_lyric.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/note_drag.hpp"
#include "velmora/piano_roll/view_input.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::Rgba;
using gallery::EditPreviews;
using ui_testing::pixel_at;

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

// `top` with its alpha composed over the opaque `under`.
Rgba over(Rgba top, Rgba under) {
    const auto mix = [&](std::uint8_t t, std::uint8_t u) {
        const double a = top.a / 255.0;
        return static_cast<std::uint8_t>(std::lround(t * a + u * (1.0 - a)));
    };
    return Rgba{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
}

TEST(PianoRollEditE2e, TheCreatePreviewTheBoxAndTheEditorLayer) {
    test_support::ScratchFolder dir;
    const auto png_path = dir / "edit.png";
    const ui_testing::SceneRun run = ui_testing::run_scene(
        VELMORA_PIANO_ROLL_GALLERY, "piano_roll.edit_previews", dir.path(),
        {"--debug-capture-screen=" + png_path.string(), "--debug-capture-mode=plan",
         "--probe-out=" + (dir / "edit.jsonl").string()});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* area = ui_testing::find_probe(*run.probes, "piano_roll.area");
    ASSERT_NE(area, nullptr);
    const PianoRollLayout l = layout(area->rect(), EditorMode::Plan, false);
    PianoRollState state;
    centre_once(state, l.grid.height());
    const Mapping m = Mapping::of(l.grid, state);
    const image::RgbaImage& png = *run.picture;
    const auto at = [&](float x, float y) {
        return pixel_at(png, static_cast<int>(x), static_cast<int>(y));
    };

    // The Create preview's middle, over key 72's white row.
    const foundation::Rect preview = create_preview(EditPreviews::kCreate, m);
    EXPECT_TRUE(near(at(preview.centre().x, preview.centre().y), over(kCreatePreviewFill, kWhite)));

    // The box's left outline half way down, and its inside: the row's colour.
    const ImVec2 press = EditPreviews::box_press(m);
    const ImVec2 pointer = EditPreviews::box_pointer(m);
    EXPECT_TRUE(near(at(press.x, (press.y + pointer.y) / 2.0f), kBoxOutline));
    EXPECT_TRUE(near(at(press.x + 6.0f, m.key_top(EditPreviews::kBoxInsideKey) + 9.0f), kWhite));

    // The editor layer over the second note: its left border, and its white
    // margin above the field.
    const LyricPlacement layer = lyric_placement(m.x(480.0), m.x(960.0), m.key_top(64), l.grid);
    EXPECT_TRUE(near(at(layer.pos.x, layer.pos.y + 6.0f), kLyricLayerBorder));
    EXPECT_TRUE(near(at(layer.pos.x + layer.width / 2.0f, layer.pos.y + 2.5f), kLyricLayerFill));
    EXPECT_TRUE(near(at(layer.pos.x + layer.width - 3.0f, layer.pos.y + 6.0f), kLyricLayerFill));
}

}  // namespace
}  // namespace velmora::piano_roll
