#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/undo/control_steps.hpp"

namespace velmora::undo {
namespace {

// One frame: the control a change was made by (none: no change), and the
// control still active as the frame ends.
struct Frame {
    bool change = false;
    std::uint32_t control = 0;
    std::uint32_t active_at_end = 0;
};

constexpr Frame change(std::uint32_t control, std::uint32_t active_at_end) {
    return Frame{true, control, active_at_end};
}
constexpr Frame still(std::uint32_t active_at_end) {
    return Frame{false, 0, active_at_end};
}

TEST(ControlSteps, OneStepPerGestureOfAControl) {
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        std::size_t steps;
    };
    const Case cases[] = {
        {"a drag over many frames",
         {still(7), change(7, 7), change(7, 7), change(7, 7), still(0)},
         1},
        {"a drag resting between changes", {change(7, 7), still(7), still(7), change(7, 7)}, 1},
        {"its last change on the release frame", {change(7, 7), change(7, 0), still(0)}, 1},
        {"two drags of the same fader",
         {change(7, 7), change(7, 0), still(0), still(7), change(7, 7), still(0)},
         2},
        {"the next press right after the release", {change(7, 0), change(7, 7)}, 2},
        {"a drag, then another control", {change(7, 7), change(9, 9), still(0)}, 2},
        {"two clicks of a button, each on its release", {change(5, 0), still(5), change(5, 0)}, 2},
        {"changes naming no control", {change(0, 0), change(0, 0)}, 2},
        {"a press that changes nothing", {still(7), still(0)}, 0},
    };
    for (const Case& c : cases) {
        UndoStack stack;
        ControlSteps steps;
        const auto doc = std::make_shared<const score::ScoreDocument>();
        for (const Frame& f : c.frames) {
            if (f.change) {
                steps.record(stack, f.control, doc);
            }
            steps.end_frame(f.active_at_end);
        }
        EXPECT_EQ(stack.undo_snapshots().size(), c.steps) << c.what;
    }
}

TEST(ControlSteps, TheStepHoldsTheDocumentBeforeTheFirstChangeAndEmptiesRedo) {
    UndoStack stack;
    ControlSteps steps;
    auto first = std::make_shared<score::ScoreDocument>();
    first->tempo_bpm = 90.0;
    auto later = std::make_shared<score::ScoreDocument>();
    later->tempo_bpm = 76.5;
    stack.push(std::make_shared<const score::ScoreDocument>());
    (void)stack.take_undo(std::make_shared<const score::ScoreDocument>());
    ASSERT_EQ(stack.redo_snapshots().size(), 1U);
    steps.record(stack, 3, first);
    steps.record(stack, 3, later);
    ASSERT_EQ(stack.undo_snapshots().size(), 1U);
    EXPECT_EQ(stack.undo_snapshots().back(), first);
    EXPECT_TRUE(stack.redo_snapshots().empty());
}

}  // namespace
}  // namespace velmora::undo
