/*
 * Checks the texts and the step fraction that the developer tools derive from frame times, queue
 * snapshots, focus ids and render progress. The functions are called directly on hand-filled
 * values, with no window.
 */
#include "velmora/shell/dev_tools.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

using namespace dev_tools;

TEST(DevTools, TheTimingLineAppearsWithTheFirstFrame) {
    FrameMsStats stats;
    EXPECT_FALSE(timing_line(stats));
    stats.record(1.0, 4.0f);
    stats.record(1.1, 6.0f);
    // The mean of 4 and 6 is 5. With two samples the 99th percentile falls on the larger one.
    EXPECT_EQ(timing_line(stats),
              "ImGui 6.00 · avg[10s] 5.00 · p99[10s] 6.00 · mi[10s] 4.00 · ma[10s] 6.00");
}

TEST(DevTools, QueueTexts) {
    IoSnapshot idle;
    EXPECT_EQ(running_text(idle), "idle");
    EXPECT_FALSE(pending_line(idle));
    EXPECT_TRUE(waiting_rows(idle).empty());
    EXPECT_EQ(cache_text(IoSnapshot{{}, 3, 12}), "3↑ 12↓");

    IoSnapshot collapsed;
    collapsed.queue.collapsed = 2;
    // A collapsed count alone brings the line up, though nothing waits.
    EXPECT_EQ(pending_line(collapsed), "0 pending · 2 collapsed");
    EXPECT_TRUE(waiting_rows(collapsed).empty());

    IoSnapshot busy;
    busy.queue.running = "A · B";
    busy.queue.waiting = {"Save", "Bake stems"};
    EXPECT_EQ(running_text(busy), "A · B");
    EXPECT_EQ(pending_line(busy), "2 pending · 0 collapsed");
    EXPECT_EQ(waiting_rows(busy), (std::vector<std::string>{"1 · Save", "2 · Bake stems"}));
}

TEST(DevTools, FocusShowsTheLowSixteenBits) {
    EXPECT_EQ(focus_text(std::nullopt), "—");
    EXPECT_EQ(focus_text(0x12345ABCU), "5ABC");
    // Leading zeros stay, so the text keeps four digits.
    EXPECT_EQ(focus_text(0x10000007U), "0007");
}

TEST(DevTools, StepFractionCapsAtOneAndMapsNanToZero) {
    settings::RenderProgress p;
    p.progress = 0.95f;
    // A step of 0.1 is added first: 0.95 becomes 1.05 and is capped.
    EXPECT_EQ(step_fraction(p), 1.0f);
    p.progress_override = 0.2f;
    // The override wins over the 0.95 still set in progress: 0.2 + 0.1.
    EXPECT_FLOAT_EQ(step_fraction(p), 0.3f);
    p.progress_override = std::nanf("");
    // NaN counts as 0 before the step is added, which leaves 0.1.
    EXPECT_FLOAT_EQ(step_fraction(p), 0.1f);
}

}  // namespace
}  // namespace velmora::shell
