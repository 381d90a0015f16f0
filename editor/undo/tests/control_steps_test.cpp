#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "velmora/json/value.hpp"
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
        // Every change leaves a document of its own, as a real edit does.
        auto doc = std::make_shared<score::ScoreDocument>();
        for (const Frame& f : c.frames) {
            if (f.change) {
                steps.record(stack, f.control, doc);
                doc = std::make_shared<score::ScoreDocument>(*doc);
                doc->tempo_bpm += 1.0;
            }
            steps.end_frame(f.active_at_end);
        }
        EXPECT_EQ(stack.undo_snapshots().size(), c.steps) << c.what;
    }
}

// A change reported after it was made, with the document it left: one that
// left every value as it was (a NaN included) is no step and keeps Redo; a
// real one is, even when it is a cast's alone.
TEST(ControlSteps, AChangeThatLeftTheDocumentAsItWasIsNoStep) {
    struct Case {
        const char* what;
        bool nan_tempo;
        std::function<void(score::ScoreDocument&)> change;
        bool step;
    };
    const auto nothing = [](score::ScoreDocument&) {};
    const Case cases[] = {
        {"nothing", false, nothing, false},
        {"nothing, the tempo a NaN", true, nothing, false},
        {"a cast's gain", false, [](score::ScoreDocument& d) { d.casts[0].gain = 0.5f; }, true},
        {"a plugin parameter", true,
         [](score::ScoreDocument& d) {
             d.casts[0].plugin_parameters["lang.vi.test"]["consonantMs"] = json::Value(75.0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoStack stack;
        ControlSteps steps;
        score::ScoreDocument base;
        if (c.nan_tempo) {
            base.tempo_bpm = std::nan("");
        }
        const auto earlier = std::make_shared<score::ScoreDocument>(base);
        earlier->name = "earlier";
        stack.push(std::make_shared<score::ScoreDocument>(base));
        ASSERT_TRUE(stack.take_undo(earlier).has_value());
        const auto before = std::make_shared<const score::ScoreDocument>(base);
        score::ScoreDocument after = base;
        c.change(after);
        EXPECT_EQ(steps.record(stack, 7, before, after), c.step);
        EXPECT_EQ(stack.undo_snapshots().size(), c.step ? 1U : 0U);
        EXPECT_EQ(stack.redo_snapshots().size(), c.step ? 0U : 1U);
        // The gesture has its step only when it pushed one: a later real
        // change of the same drag still gets it.
        EXPECT_EQ(steps.due(7), !c.step);
    }
}

// An Undo during a drag ends the gesture with its step as it stands: the
// drag's next change is a step of its own.
TEST(ControlSteps, EndingAGestureMakesItsNextChangeAStep) {
    UndoStack stack;
    ControlSteps steps;
    auto doc = std::make_shared<score::ScoreDocument>();
    const auto change = [&] {
        steps.record(stack, 7, doc);
        doc = std::make_shared<score::ScoreDocument>(*doc);
        doc->tempo_bpm += 1.0;
    };
    change();
    change();
    ASSERT_EQ(stack.undo_snapshots().size(), 1U);
    steps.end_gesture();
    EXPECT_TRUE(steps.due(7));
    change();
    EXPECT_EQ(stack.undo_snapshots().size(), 2U);
}

TEST(ControlSteps, TheStepHoldsTheDocumentBeforeTheFirstChangeAndEmptiesRedo) {
    UndoStack stack;
    ControlSteps steps;
    auto first = std::make_shared<score::ScoreDocument>();
    first->tempo_bpm = 90.0;
    auto later = std::make_shared<score::ScoreDocument>();
    later->tempo_bpm = 76.5;
    auto undone = std::make_shared<score::ScoreDocument>();
    undone->tempo_bpm = 60.0;
    stack.push(std::move(undone));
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
