/*
 * Checks UiMemory, which keeps numbers and texts by id between frames, and animate_bool, which
 * stores its progress there. Each animate_bool call is one frame, so the tests call it repeatedly
 * with the same id and follow the progress from call to call.
 */
#include "velmora/foundation/ui_memory.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::foundation {
namespace {

// One frame moves the progress by kFrame / kDuration = 1/6.
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDuration = 0.1f;

TEST(UiMemory, KeepsValuesByIdAndAnswersMissingOnes) {
    UiMemory memory;
    EXPECT_FALSE(memory.get("inspector"));
    EXPECT_EQ(memory.get_or("inspector", 288.0f), 288.0f);
    memory.set("inspector", 300.0f);
    // A second set under the same id replaces the value, so the size below counts two ids, not
    // three calls.
    memory.set("inspector", 310.0f);
    memory.set("lyrics", 96.0f);
    EXPECT_EQ(memory.get("inspector"), 310.0f);
    EXPECT_EQ(memory.get_or("lyrics", 20.0f), 96.0f);
    EXPECT_EQ(memory.size(), 2u);

    // Texts live beside the values, kept from one call to the next.
    EXPECT_EQ(memory.text("debug.event"), "");
    // text hands out a reference to the stored string, so assigning through it changes the memory.
    memory.text("debug.event") = "abc";
    EXPECT_EQ(memory.text("debug.event"), "abc");
    EXPECT_EQ(memory.size(), 3u);
}

TEST(AnimateBool, StartsAtTheTargetThenEasesOverTheDuration) {
    UiMemory memory;
    // With nothing stored yet the animation begins at its target, so a panel first shown open does
    // not slide in.
    const AnimatedBool first = animate_bool(memory, "mixer", true, kFrame, kDuration);
    EXPECT_EQ(first.value, 1.0f);
    EXPECT_FALSE(first.moving);

    // Six frames of 1/60 s cover 0.1 s: moving on the first five, done on the sixth.
    std::vector<AnimatedBool> steps;
    steps.reserve(6);
    for (int i = 0; i < 6; ++i) {
        steps.push_back(animate_bool(memory, "mixer", false, kFrame, kDuration));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(steps[i].moving) << i;
    }
    EXPECT_FALSE(steps[5].moving);
    // The comparison is exact, so the last step must land on 0 without a rounding remainder.
    EXPECT_EQ(steps[5].value, 0.0f);
    // One step from 1: p = 5/6, value = 1 − (1/6)³.
    EXPECT_NEAR(steps[0].value, 1.0f - 1.0f / 216.0f, 1e-5f);
}

TEST(AnimateBool, AToggleMidWayReversesFromWhereItStands) {
    UiMemory memory;
    (void)animate_bool(memory, "mixer", false, kFrame, kDuration);
    (void)animate_bool(memory, "mixer", true, kFrame, kDuration);
    (void)animate_bool(memory, "mixer", true, kFrame, kDuration);  // p = 2/6
    // One frame back from 2/6 leaves p = 1/6; the toggle does not restart from 1.
    const AnimatedBool back = animate_bool(memory, "mixer", false, kFrame, kDuration);
    // The memory holds the linear progress, not the eased value. The fallback of −1 makes a
    // missing entry fail.
    EXPECT_NEAR(memory.get_or("mixer", -1.0f), 1.0f / 6.0f, 1e-5f);
    const float rest = 5.0f / 6.0f;
    // 1 − (5/6)³ = 91/216, about 0.42.
    EXPECT_NEAR(back.value, 1.0f - rest * rest * rest, 1e-5f);
    EXPECT_TRUE(back.moving);
    // The remaining 1/6 is used up by this one frame, which ends the movement.
    EXPECT_FALSE(animate_bool(memory, "mixer", false, kFrame, kDuration).moving);
}

}  // namespace
}  // namespace velmora::foundation
