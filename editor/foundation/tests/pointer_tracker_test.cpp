/*
 * Drives a PointerTracker with made-up pointer samples, one per frame, and checks which flags each
 * response raises. A test changes the Driver's pointer or buttons, steps it, and compares the
 * response as a string of flag names, so an unexpected extra flag fails as surely as a missing
 * one. Together the cases separate clicks, double clicks, drags and secondary clicks by travel,
 * press count and where the press began.
 */
#include "velmora/foundation/pointer_tracker.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

constexpr float kTravel = 8.0f;
const Rect kItem{ImVec2(100.0f, 100.0f), ImVec2(200.0f, 150.0f)};

// Feeds samples one frame each and keeps every response.
struct Driver {
    // The tracker carries the press from one step to the next, so each scenario starts with a
    // fresh Driver.
    PointerTracker tracker;
    // Starts inside kItem, so a test that presses without moving first presses on the item.
    ImVec2 pointer{150.0f, 120.0f};
    bool primary = false;
    bool secondary = false;
    int count = 1;
    std::vector<PointerResponse> frames;

    // Builds one sample from the current fields and feeds it to the tracker. The returned
    // reference points into frames and may dangle after the next step, when push_back can move the
    // elements, so read it before stepping again.
    const PointerResponse& step() {
        PointerSample s;
        s.hovered = kItem.contains(pointer);
        s.pointer = pointer;
        s.primary_down = primary;
        s.secondary_down = secondary;
        s.press_count = count;
        frames.push_back(tracker.update(kItem, s, kTravel));
        return frames.back();
    }
    const PointerResponse& move(ImVec2 to) {
        pointer = to;
        return step();
    }
    const PointerResponse& press(int clicks = 1) {
        primary = true;
        // The count stays set after the press, so the release frame reports the same number.
        count = clicks;
        return step();
    }
    const PointerResponse& release() {
        primary = false;
        return step();
    }
};

// The flags a response raised, for readable failures.
std::string flags(const PointerResponse& r) {
    std::string out;
    // Names are joined by single spaces in the order of the calls below, which the expected
    // strings must follow, as in "drag_started dragged".
    const auto add = [&](bool on, const char* name) {
        if (on) {
            out += out.empty() ? name : std::string(" ") + name;
        }
    };
    add(r.clicked, "clicked");
    add(r.secondary_clicked, "secondary_clicked");
    add(r.pressed, "pressed");
    add(r.double_clicked, "double_clicked");
    add(r.drag_started, "drag_started");
    add(r.dragged, "dragged");
    add(r.drag_stopped, "drag_stopped");
    return out;
}

TEST(PointerTracker, PressAndReleaseInPlaceClicksOnTheReleaseFrameOnly) {
    Driver d;
    EXPECT_EQ(flags(d.step()), "");
    const PointerResponse& pressed = d.press();
    EXPECT_EQ(flags(pressed), "pressed");
    EXPECT_EQ(pressed.press_pos.x, 150.0f);
    // The button is still down here: pressed belongs to the frame where it goes down, not to the
    // hold.
    EXPECT_EQ(flags(d.step()), "");
    EXPECT_EQ(flags(d.release()), "clicked");
    EXPECT_EQ(flags(d.step()), "");
}

TEST(PointerTracker, TravelUpToTheClickTravelStillClicks) {
    struct Case {
        float travel;
        std::vector<std::string> after_press;  // the move, the release
    };
    // The limit itself still counts as a click: 8 points equals kTravel, while 9 exceeds it and
    // starts a drag, whose release is then no click.
    const Case cases[] = {
        {8.0f, {"", "clicked"}},
        {9.0f, {"drag_started dragged", "drag_stopped"}},
    };
    for (const Case& c : cases) {
        Driver d;
        d.step();
        d.press();
        EXPECT_EQ(flags(d.move(ImVec2(150.0f + c.travel, 120.0f))), c.after_press[0]) << c.travel;
        EXPECT_EQ(flags(d.release()), c.after_press[1]) << c.travel;
    }
}

TEST(PointerTracker, ADragStaysDraggedOutsideTheItemUntilTheRelease) {
    Driver d;
    d.step();
    d.press();
    EXPECT_EQ(flags(d.move(ImVec2(170.0f, 120.0f))), "drag_started dragged");
    const PointerResponse& outside = d.move(ImVec2(400.0f, 300.0f));
    EXPECT_EQ(flags(outside), "dragged");
    EXPECT_FALSE(outside.hovered);
    // The press position stays at 150 for the whole drag while the pointer position follows to
    // 400, even outside the item.
    EXPECT_EQ(outside.press_pos.x, 150.0f);
    EXPECT_EQ(outside.pointer_pos.x, 400.0f);
    // A drag held without movement still reports dragged in each frame.
    EXPECT_EQ(flags(d.step()), "dragged");
    // Back over the item the release is still no click.
    d.move(ImVec2(150.0f, 120.0f));
    EXPECT_EQ(flags(d.release()), "drag_stopped");
}

TEST(PointerTracker, ASecondPressOfCountTwoDoubleClicks) {
    Driver d;
    d.step();
    d.press(1);
    EXPECT_EQ(flags(d.release()), "clicked");
    d.press(2);
    // The double click is raised on the release, together with the ordinary click.
    EXPECT_EQ(flags(d.release()), "clicked double_clicked");
}

TEST(PointerTracker, SecondaryPressAndReleaseIsOnlyASecondaryClick) {
    Driver d;
    d.step();
    d.secondary = true;
    EXPECT_EQ(flags(d.step()), "");
    d.secondary = false;
    EXPECT_EQ(flags(d.step()), "secondary_clicked");
    // Travel beyond the click travel is no secondary click either.
    d.secondary = true;
    d.step();
    // 20 points from the press at 150, well over the 8 allowed.
    d.move(ImVec2(170.0f, 120.0f));
    d.secondary = false;
    EXPECT_EQ(flags(d.step()), "");
}

TEST(PointerTracker, APressOutsideIsNeverTheItems) {
    Driver d;
    d.move(ImVec2(50.0f, 50.0f));
    // Hover counts at the moment of the press: entering the item later with the button held makes
    // it neither a click nor a drag.
    EXPECT_EQ(flags(d.press()), "");
    EXPECT_EQ(flags(d.move(ImVec2(150.0f, 120.0f))), "");
    EXPECT_EQ(flags(d.release()), "");
}

TEST(PointerTracker, APointerThatLeavesKeepsTheLastPosition) {
    Driver d;
    constexpr float kGone = -std::numeric_limits<float>::infinity();
    d.step();
    d.press();
    // Negative infinity stands for a pointer that has left. Taken as travel it would exceed any
    // limit, yet no drag starts and the last real position is kept.
    const PointerResponse& gone = d.move(ImVec2(kGone, kGone));
    EXPECT_EQ(flags(gone), "");
    EXPECT_EQ(gone.pointer_pos.x, 150.0f);
}

}  // namespace
}  // namespace velmora::foundation
