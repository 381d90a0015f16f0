/*
 * Draws icon buttons in headless frames and checks them from two sides. The probe gives the
 * rectangle of a named item, and the paint recorder gives the fills, outlines and icon glyphs with
 * their colours. The tests of pointer states keep one frame body, move or press the pointer over
 * it, and read the recorder again after each step.
 */
#include "velmora/foundation/icon_button.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

constexpr Rgba kBlue{59, 130, 246};
constexpr Rgba kWhite{255, 255, 255};

// A failed ASSERT returns from this helper alone, so a missing probe is reported without reading
// through null and the calling test goes on to its next button.
void expect_size(const HeadlessUi& ui, const char* name, float w, float h) {
    const ProbedItem* item = ui.probe(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->rect.width(), w) << name;
    EXPECT_EQ(item->rect.height(), h) << name;
}

TEST(IconButton, SizesAreFixedWhateverTheIcon) {
    HeadlessUi ui;
    // Each probe_item call names the item drawn just before it, so it must directly follow its
    // button.
    ui.frame([] {
        (void)icon_btn_selected(kIconCursor, false, "Pointer");
        probe_item("cursor");
        (void)icon_btn_selected(kIconMetronome, true, "Metronome");
        probe_item("metronome");
        (void)icon_btn_filled(kIconPlay, kBlue, kWhite, 40.0f, "Play");
        probe_item("play");
        (void)icon_btn_filled(kIconStop, {241, 245, 249}, {30, 41, 59}, 32.0f, "Stop");
        probe_item("stop");
    });
    // The selectable buttons are 32 wide, selected or not. The filled ones take the width passed
    // in, 40 or 32, and the height is 28 in all four.
    expect_size(ui, "cursor", 32, 28);
    expect_size(ui, "metronome", 32, 28);
    expect_size(ui, "play", 40, 28);
    expect_size(ui, "stop", 32, 28);
}

TEST(IconButton, PaintsFillOutlineAndACentredIcon) {
    HeadlessUi ui;
    ui.frame([] {
        (void)icon_btn_filled(kIconPlay, kBlue, kWhite, 40.0f, "Play");
        probe_item("play");
        (void)icon_btn_selected(kIconScissors, false, "Split");
        probe_item("split");
    });
    const auto fills = ui.recorder().all<FilledRect>();
    const auto strokes = ui.recorder().all<StrokedRect>();
    const auto texts = ui.recorder().all<Text>();
    // These must be ASSERTs, since the loop below indexes both entries of each list. The lists
    // keep drawing order: entry 0 is the play button and entry 1 the split button.
    ASSERT_EQ(fills.size(), 2u);
    ASSERT_EQ(strokes.size(), 2u);
    ASSERT_EQ(texts.size(), 2u);
    const char* names[] = {"play", "split"};
    for (std::size_t i = 0; i < 2; ++i) {
        const Rect button = ui.probe(names[i])->rect;
        EXPECT_EQ(fills[i].rect.min.x, button.min.x);
        EXPECT_EQ(strokes[i].rect.max.x, button.max.x);
        EXPECT_EQ(strokes[i].colour, (Rgba{226, 232, 240})) << names[i];
        EXPECT_EQ(texts[i].style, (TextStyle{FontFamily::Phosphor, 16.0f}));
        // Half a pixel of slack leaves room for the glyph being placed on whole pixels.
        EXPECT_LE(std::abs(texts[i].rect.centre().x - button.centre().x), 0.5f) << names[i];
        EXPECT_LE(std::abs(texts[i].rect.centre().y - button.centre().y), 0.5f) << names[i];
    }
    EXPECT_EQ(fills[0].colour, kBlue);
    EXPECT_EQ(texts[0].colour, kWhite);
    EXPECT_EQ(fills[1].colour, (Rgba{241, 245, 249}));
    EXPECT_EQ(texts[1].colour, (Rgba{30, 41, 59}));
}

TEST(IconButton, SelectedUsesTheSelectionColours) {
    HeadlessUi ui;
    ui.frame([] { (void)icon_btn_selected(kIconPencilSimple, true, "Pencil"); });
    ASSERT_EQ(ui.recorder().all<FilledRect>().size(), 1u);
    // The fill is a tint of the icon's own colour: alpha 40 of 255 is about 16 percent.
    EXPECT_EQ(ui.recorder().all<FilledRect>()[0].colour, (Rgba{219, 39, 119, 40}));
    EXPECT_EQ(ui.recorder().all<Text>()[0].colour, (Rgba{219, 39, 119}));
}

TEST(IconButton, FilledColourStaysInEveryState) {
    HeadlessUi ui;
    Response r;
    // The body captures r by reference and runs again in the frames that move() and press() cause,
    // so r holds the latest response.
    ui.frame([&] { r = icon_btn_filled(kIconPlay, kBlue, kWhite, 40.0f, "Play"); });
    const ImVec2 centre = r.rect.centre();
    // Fetched anew at each call, because a stored list would still show the frame before the
    // pointer moved.
    auto fill = [&] { return ui.recorder().all<FilledRect>().at(0).colour; };
    auto outline = [&] { return ui.recorder().all<StrokedRect>().at(0).colour; };
    EXPECT_EQ(fill(), kBlue);
    const Rgba idle_outline = outline();
    ui.move(centre);  // hovered
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(fill(), kBlue);
    // With the fill fixed by the caller, the outline is what shows the hover.
    EXPECT_NE(outline(), idle_outline);
    ui.press();  // active
    EXPECT_EQ(fill(), kBlue);
    EXPECT_EQ(ui.recorder().all<Text>().at(0).colour, kWhite);
}

TEST(IconButton, SelectableFillFollowsTheState) {
    HeadlessUi ui;
    Response r;
    ui.frame([&] { r = icon_btn_selected(kIconEraser, false, "Eraser"); });
    auto fill = [&] { return ui.recorder().all<FilledRect>().at(0).colour; };
    EXPECT_EQ(fill(), (Rgba{241, 245, 249}));
    ui.move(r.rect.centre());
    // Unlike the filled button, this one changes its fill at each step: one colour idle, another
    // hovered, a third pressed.
    EXPECT_EQ(fill(), (Rgba{224, 234, 255}));
    ui.press();
    EXPECT_EQ(fill(), (Rgba{191, 219, 254}));
}

}  // namespace
}  // namespace velmora::foundation
