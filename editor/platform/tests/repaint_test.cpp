/*
 * Tests the scheduler with made-up instants, and the signal with the real clock and a second
 * thread. The scheduler needs no waiting because the current time is an argument; the signal reads
 * the clock itself, so its deadlines are checked between bounds.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "velmora/platform/repaint.hpp"
#include "velmora/platform/repaint_scheduler.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = RepaintScheduler::TimePoint;

TEST(RepaintScheduler, NowThenTheLaterInstant) {
    const TimePoint t0{};
    RepaintScheduler s;
    EXPECT_FALSE(s.next_wake(t0).has_value());
    s.request_now();
    s.request_at(t0 + 50ms);
    // The immediate request hides the timed one, which must survive the first take_due and come
    // due at 50 ms, not at 49.
    EXPECT_EQ(s.next_wake(t0), t0);
    EXPECT_TRUE(s.take_due(t0));
    EXPECT_EQ(s.next_wake(t0), t0 + 50ms);
    EXPECT_FALSE(s.take_due(t0 + 49ms));
    EXPECT_TRUE(s.take_due(t0 + 50ms));
    EXPECT_FALSE(s.next_wake(t0 + 50ms).has_value());
}

TEST(RepaintScheduler, TwoInstantsMergeIntoTheEarlier) {
    const TimePoint t0{};
    // Both orders are tried, so neither the first nor the last request can win by position.
    for (const auto& [a, b] : {std::pair{80ms, 30ms}, std::pair{30ms, 80ms}}) {
        RepaintScheduler s;
        s.request_at(t0 + a);
        s.request_at(t0 + b);
        EXPECT_EQ(s.next_wake(t0), t0 + 30ms);
    }
}

TEST(RepaintSignal, KeepsTheEarliestDeadline) {
    int wakes = 0;
    RepaintSignal signal([&] { ++wakes; });
    EXPECT_FALSE(signal.take().has_value());
    // Read before the requests, so the kept deadline cannot lie before this instant plus 20 ms.
    // Staying below 100 ms rules out the two longer delays.
    const auto before = RepaintSignal::Clock::now();
    signal.request_repaint_after(200ms);
    signal.request_repaint_after(20ms);
    signal.request_repaint_after(100ms);
    const auto at = signal.take();
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(*at, before + 20ms);
    EXPECT_LT(*at, before + 100ms);
    EXPECT_FALSE(signal.take().has_value());
    // Each request wakes, even the 100 ms one that left the deadline unchanged.
    EXPECT_EQ(wakes, 3);
}

TEST(RepaintSignal, AnEndlessDelayIsADay) {
    RepaintSignal signal({});
    const auto before = RepaintSignal::Clock::now();
    // Added to the current time unclamped, this delay would overflow.
    signal.request_repaint_after(std::chrono::nanoseconds::max());
    const auto at = signal.take();
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(*at, before + 24h);
    EXPECT_LT(*at, before + 25h);
}

TEST(RepaintSignal, ARequestFromAnotherThreadEndsTheWaitEarly) {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // The flag is set under the mutex the waiter holds while testing it, so the wake cannot slip
    // in between test and wait.
    RepaintSignal signal([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_one();
    });
    const auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        signal.request_repaint();
    });
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, 10s, [&] { return woken; });
    }
    other.join();
    EXPECT_TRUE(woken);
    // The wait could last 10 s; ending within 5 shows that the request cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(signal.take().has_value());
}

}  // namespace
}  // namespace velmora::platform
