/*
 * Exercises a single voice card through simulated pointer input, without a real window. Each case
 * passes a HeadlessUi the drawing of a CardHost, and the later moves, presses and frames run that
 * same drawing again. Results are read from the cast the card edits, from the host's counters, and
 * from the rectangles and probes left by the drawing. Positions come from the layout function at
 * the card's own origin, so the host's tall flag has to be set before its layout is asked for.
 */
#include "velmora/voice_rail/voice_card_view.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/voice_rail/fader.hpp"
#include "velmora/voice_rail/strip_colours.hpp"

namespace velmora::voice_rail {
namespace {

using foundation::FilledRect;
using ui_testing::HeadlessUi;

constexpr ImVec2 kOrigin(100.0f, 80.0f);

// One card drawn at kOrigin every frame, its outcomes kept.
struct CardHost {
    score::VocalCast cast;
    // The null image makes the card draw its placeholder unless a case supplies a picture.
    PortraitAsset asset{"HOST", nullptr, kDefaultAccent};
    bool active = true;
    bool tall = false;
    float reading = 0.0f;
    ui_testing::FakeTextureFactory factory;
    PortraitTextures textures{factory};
    int menu_calls = 0;
    // The card receives a pointer to this function, so it has to outlive the draw call; as a
    // member it does. Each run of the menu's body adds one call.
    std::function<void()> menu = [this] { ++menu_calls; };
    int selects = 0;
    int changes = 0;

    // Draws the card on channel 3, which is why its probes are named card.3 and so on. The strip
    // colour is worked out anew each frame, so a change to active takes effect in the next one.
    void draw() {
        ImGui::SetCursorScreenPos(kOrigin);
        const VoiceCardOutcome out = show_voice_card(VoiceCardParams{
            .cast = cast,
            .channel = 3,
            .asset = asset,
            .strip_colour = strip_colour(asset.accent, active),
            .active = active,
            .tall = tall,
            .reading = reading,
            .textures = textures,
            .menu_body = &menu,
        });
        selects += out.select ? 1 : 0;
        // Counts frames that reported a change, not user gestures: one drag may add several.
        changes += out.changed ? 1 : 0;
    }

    // Uses the same origin and height choice as draw(), so its rectangles compare exactly with the
    // recorded ones.
    [[nodiscard]] CardLayout layout() const { return card_layout(kOrigin, tall); }
};

// Screen y grows downwards, so moving up subtracts. A negative dy gives a point below.
ImVec2 above(ImVec2 p, float dy) {
    return ImVec2(p.x, p.y - dy);
}

// A rectangle's centre on whole pixels: ImGui floors the pointer, so a drag
// between whole positions travels exactly its distance.
ImVec2 centre(const foundation::Rect& r) {
    return ImVec2(std::floor(r.centre().x), std::floor(r.centre().y));
}

// On the tall card 28 points of travel change the gain by 1, so the whole range from 0 to 2 takes
// 56 points.
TEST(VoiceCard, FaderDragsFollowThePointerAndDoubleClickResets) {
    struct Drag {
        const char* name;
        float start;
        float up;  // points the pointer moves up
        float gain;
    };
    // From unity, 28 up adds 1 and reaches 2, and 14 down takes 0.5. 100 points either way would
    // pass the ends, to about 4.57 or −2.57, and is held at 2 or 0.
    for (const Drag d : {Drag{"28 up from unity", 1.0f, 28.0f, 2.0f},
                         {"100 up stops at 2", 1.0f, 100.0f, 2.0f},
                         {"past the bottom", 1.0f, -100.0f, 0.0f},
                         {"half down", 1.0f, -14.0f, 0.5f}}) {
        // A fresh interface and host for each case keep the gain, the change count and the click
        // timing from carrying over.
        HeadlessUi ui;
        CardHost host;
        host.tall = true;
        host.cast.gain = d.start;
        ui.frame([&] { host.draw(); });
        const ImVec2 c = centre(host.layout().fader);
        ui.drag(c, above(c, d.up));
        EXPECT_EQ(host.cast.gain, d.gain) << d.name;
        // A drag may spread over several frames, each reporting its own change, so only a minimum
        // is required.
        EXPECT_GE(host.changes, 1) << d.name;
    }
    // A drag in steps: the first step's travel, then each frame's movement.
    {
        HeadlessUi ui;
        CardHost host;
        host.tall = true;
        ui.frame([&] { host.draw(); });
        const ImVec2 c = centre(host.layout().fader);
        ui.move(c);
        ui.press();
        // 14 points up gives 1 + 14 / 28 = 1.5.
        ui.move(above(c, 14.0f));
        EXPECT_EQ(host.cast.gain, 1.5f);
        // The target is measured from the starting point, so the pointer moves 7 points back down:
        // 1.5 − 7 / 28 = 1.25.
        ui.move(above(c, 7.0f));
        EXPECT_EQ(host.cast.gain, 1.25f);
        ui.release();
        EXPECT_EQ(host.cast.gain, 1.25f);
    }
    {
        HeadlessUi ui;
        CardHost host;
        host.tall = true;
        host.cast.gain = 0.0f;
        ui.frame([&] { host.draw(); });
        const ImVec2 c = centre(host.layout().fader);
        // The pair counts as a double click and sets the gain to 1. One reported change for both
        // clicks shows that a press without movement does not alter the gain by itself.
        ui.click(c);
        ui.click(c);
        EXPECT_EQ(host.cast.gain, 1.0f);
        EXPECT_EQ(host.changes, 1);
        // Half a second is longer than ImGui's default double-click time of 0.3 s, so the next
        // click starts a new pair.
        ui.advance(0.5f);
        ui.click(c);
        ui.click(c);
        EXPECT_EQ(host.cast.gain, 1.0f);
        EXPECT_EQ(host.changes, 1) << "a double click at unity is no change";
    }
}

TEST(VoiceCard, KnobTogglesAndTheMeterFollowMute) {
    {
        HeadlessUi ui;
        CardHost host;
        ui.frame([&] { host.draw(); });
        const ImVec2 c = centre(host.layout().knob);
        // From a whole position the pointer is floored to 63 points of travel. At 0.016 a point
        // that is 1.008, held at the upper limit of 1.
        ui.drag(c, above(c, 62.5f));
        EXPECT_EQ(host.cast.pan, 1.0f);
        // Without the pause, the next press at the same spot could count as a double click and
        // reset the pan.
        ui.advance(0.5f);
        ui.drag(c, ImVec2(c.x, c.y + 31.0f));
        // 31 points down takes off 0.496 and leaves 0.504. The comparison allows for rounding, as
        // 0.016 has no exact binary form.
        EXPECT_FLOAT_EQ(host.cast.pan, 1.0f - 0.016f * 31.0f);
        ui.advance(0.5f);
        ui.click(c);
        ui.click(c);
        EXPECT_EQ(host.cast.pan, 0.0f);
    }
    {
        HeadlessUi ui;
        CardHost host;
        // Solo starts on so that the mute click can be shown to leave it alone; the later solo
        // click then has to leave mute on.
        host.cast.solo = true;
        host.reading = 1.0f;
        ui.frame([&] { host.draw(); });
        const CardLayout l = host.layout();
        // Finds the lowest meter segment among the recorded rectangles by its 0.75-point inset
        // from the bar's left edge and its bottom, which lies on the bar's bottom. A default
        // colour is returned when none matches.
        const auto segment0 = [&] {
            for (const FilledRect& r : ui.recorder().all<FilledRect>()) {
                if (r.rect.min.x == l.meter_bar.min.x + 0.75f &&
                    r.rect.max.y == l.meter_bar.max.y) {
                    return r.colour;
                }
            }
            return Rgba{};
        };
        EXPECT_EQ(segment0(), host.asset.accent);
        ui.move(l.mute.centre());
        ui.press();
        ui.release();
        EXPECT_TRUE(host.cast.mute);
        EXPECT_TRUE(host.cast.solo);
        EXPECT_EQ(segment0(), host.asset.accent) << "the click's own frame meters as it began";
        // Mute changed after the meter had its colour for the click's frame, so one more frame is
        // needed before the muted colour shows.
        ui.frame();
        EXPECT_EQ(segment0(), kMutedMeter);
        ui.click(l.solo.centre());
        EXPECT_TRUE(host.cast.mute);
        EXPECT_FALSE(host.cast.solo);
    }
}

// Covers the portrait's two mouse buttons and the three sources of its picture: no image, a valid
// image and one that cannot be uploaded.
TEST(VoiceCard, PortraitSelectsOpensTheMenuAndUploadsOnce) {
    {
        HeadlessUi ui;
        CardHost host;
        ui.frame([&] { host.draw(); });
        const ImVec2 c = host.layout().portrait.centre();
        ui.click(c);
        EXPECT_EQ(host.selects, 1);
        EXPECT_EQ(host.menu_calls, 0);
        ui.click(c, ImGuiMouseButton_Right);
        EXPECT_EQ(host.selects, 1);
        // The body already runs in the frame that opens the menu. The two plain frames that follow
        // bring the count to 3.
        EXPECT_EQ(host.menu_calls, 1);
        ui.frame();
        ui.frame();
        EXPECT_EQ(host.menu_calls, 3) << "the body runs every frame the menu is open";
        EXPECT_EQ(host.selects, 1);
    }
    {
        // Inactive, without image: the placeholder at 70 % of the strip
        // colour, which is the accent at 80 %.
        HeadlessUi ui;
        CardHost host;
        host.active = false;
        ui.frame([&] { host.draw(); });
        const CardLayout l = host.layout();
        bool found = false;
        for (const FilledRect& r : ui.recorder().all<FilledRect>()) {
            if (r.rect.min.x == l.portrait.min.x && r.rect.min.y == l.portrait.min.y) {
                // The alpha is 255 × 0.8 × 0.7 = 142.8, rounded to 143; the colour channels stay
                // those of the accent.
                EXPECT_EQ(r.colour, (Rgba{219, 39, 119, 143}));
                EXPECT_EQ(r.rounding, kPlaceholderRadius);
                found = true;
            }
        }
        // The checks in the loop run only on a match, so without this a placeholder that was never
        // drawn would pass.
        EXPECT_TRUE(found);
        ASSERT_NE(ui.probe("card.3.portrait"), nullptr);
        EXPECT_EQ(ui.probe("card.3.portrait")->rect.width(), 68.0f);
        EXPECT_TRUE(host.factory.live.empty());
    }
    {
        HeadlessUi ui;
        CardHost host;
        // Two by two pixels of four bytes each make the 16 bytes.
        image::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
        host.asset = PortraitAsset{"IMG", std::make_shared<const image::RgbaImage>(image),
                                   Rgba{200, 200, 200, 255}};
        ui.frame([&] { host.draw(); });
        ui.frame();
        ui.frame();
        // Three frames leave one live texture, so the upload from the first frame is reused.
        EXPECT_EQ(host.factory.live.size(), 1u);
        EXPECT_EQ(host.textures.size(), 1u);
    }
    {
        // A refused upload is tried once and leaves the placeholder.
        HeadlessUi ui;
        CardHost host;
        host.asset = PortraitAsset{"EMPTY", std::make_shared<const image::RgbaImage>(), kAccent};
        ui.frame([&] { host.draw(); });
        ui.frame();
        EXPECT_TRUE(host.factory.live.empty());
        // The failed upload still takes an entry, which is how later frames know not to try again,
        // while the factory holds no texture.
        EXPECT_EQ(host.textures.size(), 1u);
        bool placeholder = false;
        for (const FilledRect& r : ui.recorder().all<FilledRect>()) {
            placeholder = placeholder || (r.rect.min.x == host.layout().portrait.min.x &&
                                          r.rounding == kPlaceholderRadius);
        }
        EXPECT_TRUE(placeholder);
    }
}

// Checks the hover text of each control, that the meter ignores presses, and that non-finite
// values survive drawing.
TEST(VoiceCard, HoverTextsAndNonFiniteValues) {
    {
        HeadlessUi ui;
        CardHost host;
        // The meter's text is the reading in decibels: 20 × log10(0.5) ≈ −6.02, shown as -6.0dB.
        host.reading = 0.5f;
        ui.frame([&] { host.draw(); });
        const CardLayout l = host.layout();
        struct Item {
            const char* probe;
            foundation::Rect rect;
            const char* text;
        };
        // The meter comes last on purpose of order: the pointer is still over it when the presses
        // below are made, so a reordered list would send them to another control.
        for (const Item& item : {Item{"card.3.fader", l.fader, kFaderHoverText},
                                 {"card.3.pan", l.knob, "Pan left or right"},
                                 {"card.3.mute", l.mute, "Mute voice"},
                                 {"card.3.solo", l.solo, "Solo voice"},
                                 {"card.3.meter", l.meter_bar, "-6.0dB"}}) {
            ui.move(item.rect.centre());
            // The pointer has to rest on the item for a while before its hover text appears.
            ui.advance(0.6f);
            const foundation::ProbedItem* p = ui.probe(item.probe);
            ASSERT_NE(p, nullptr) << item.probe;
            ASSERT_TRUE(p->hover_text.has_value()) << item.probe;
            EXPECT_EQ(*p->hover_text, item.text);
        }
        // The meter only senses hovering: presses over it make no item
        // active, and the card reports nothing.
        bool any_active = false;
        // The active item can only be asked for within a frame, after the card has been drawn. The
        // flag gathers every frame, so an item active for just one of them is still caught.
        ui.set_body([&] {
            host.draw();
            any_active = any_active || ImGui::IsAnyItemActive();
        });
        ui.press();
        ui.release();
        ui.press(ImGuiMouseButton_Right);
        ui.release(ImGuiMouseButton_Right);
        EXPECT_FALSE(any_active);
        EXPECT_EQ(host.selects, 0);
        EXPECT_EQ(host.changes, 0);
        EXPECT_EQ(host.menu_calls, 0);
        EXPECT_EQ(std::string(kFaderHoverText), "Gain: drag · double-click = 0 dB");
    }
    {
        // A damaged project's NaNs are drawn as 0 and left alone until the
        // user moves them; then they move from 0.
        HeadlessUi ui;
        CardHost host;
        host.tall = true;
        host.cast.gain = std::numeric_limits<float>::quiet_NaN();
        host.cast.pan = std::numeric_limits<float>::infinity();
        host.reading = std::numeric_limits<float>::quiet_NaN();
        ui.frame([&] { host.draw(); });
        ui.frame();
        // NaN compares unequal even to itself, so the test asks isnan. Both values staying
        // non-finite shows that drawing does not write its substitute 0 back into the cast.
        EXPECT_TRUE(std::isnan(host.cast.gain));
        EXPECT_TRUE(std::isinf(host.cast.pan));
        EXPECT_EQ(host.changes, 0);
        const CardLayout l = host.layout();
        const FaderGeometry g = fader_geometry(l.fader, 0.0f);
        bool thumb_at_bottom = false;
        for (const FilledRect& r : ui.recorder().all<FilledRect>()) {
            // The thumb is recognised by its accent colour and by the top edge it has at gain 0.
            thumb_at_bottom =
                thumb_at_bottom || (r.colour == kAccent && r.rect.min.y == g.thumb.min.y);
        }
        EXPECT_TRUE(thumb_at_bottom);
        const ImVec2 c = centre(l.fader);
        ui.drag(c, above(c, 28.0f));
        // Starting from 0 in place of NaN, 28 points up gives exactly 1.
        EXPECT_EQ(host.cast.gain, 1.0f);
        const ImVec2 k = centre(l.knob);
        ui.drag(k, above(k, 25.0f));
        // The infinite pan also starts from 0: 25 × 0.016 = 0.4.
        EXPECT_FLOAT_EQ(host.cast.pan, 0.4f);
    }
}

}  // namespace
}  // namespace velmora::voice_rail
