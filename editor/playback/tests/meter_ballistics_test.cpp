/*
 * Readings jump to a higher peak at once and otherwise shrink by a factor of exp(-12·dt) per tick.
 * The tests set readings and last_tick directly or feed peaks through PeakMeters, then pass a
 * made-up time to tick, so no case waits on a real clock. The step dt is the time since last_tick,
 * held between 1/240 s and 0.1 s.
 */
#include "velmora/playback/meter_ballistics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace velmora::playback {
namespace {

using namespace std::chrono_literals;
using Clock = MeterBallistics::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

// Computed in double and narrowed once: 0.02 s gives exp(-0.24), about 0.787.
float decay_for(double dt) {
    return static_cast<float>(std::exp(-12.0 * dt));
}

TEST(MeterBallistics, APeakShowsThenFalls) {
    PeakMeters meters;
    MeterBallistics ballistics;
    meters.raise(0, 1.0f);
    meters.raise(PeakMeters::kMaster, 1.0f);
    ballistics.tick(&meters, t0);
    EXPECT_EQ(ballistics.voices[0], 1.0f);
    EXPECT_EQ(ballistics.master, 1.0f);
    float expected = 1.0f;
    for (int frame = 1; frame <= 3; ++frame) {
        ballistics.tick(&meters, t0 + frame * 20ms);
        expected *= decay_for(0.02);
        EXPECT_FLOAT_EQ(ballistics.voices[0], expected) << frame;
        EXPECT_FLOAT_EQ(ballistics.master, expected) << frame;
    }
    // A lower peak does not hold the reading; a higher one replaces it.
    meters.raise(0, expected / 2);
    // The new peak is half the reading, below the 0.787 of it left after 20 ms, so the decayed
    // value wins.
    ballistics.tick(&meters, t0 + 80ms);
    EXPECT_FLOAT_EQ(ballistics.voices[0], expected * decay_for(0.02));
    meters.raise(0, 0.9f);
    // The reading had fallen to about 0.38, so 0.9 is higher and shows undecayed.
    ballistics.tick(&meters, t0 + 100ms);
    EXPECT_EQ(ballistics.voices[0], 0.9f);
}

TEST(MeterBallistics, TheTimeStepIsClamped) {
    struct Case {
        const char* name;
        std::optional<Clock::duration> since_last;  // none: the first tick
        double dt;
    };
    const Case cases[] = {
        {"the first tick counts 1/60 s", std::nullopt, 1.0 / 60.0},
        {"after a 5 s pause, 0.1 s", 5s, 0.1},
        {"1 ms apart, 1/240 s", 1ms, 1.0 / 240.0},
        {"a clock that went back, 1/240 s", -3ms, 1.0 / 240.0},
        {"in range, as measured", 10ms, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterBallistics ballistics;
        // An unset last_tick marks the first tick, which has no earlier time to measure from.
        if (c.since_last) {
            ballistics.last_tick = t0 - *c.since_last;
        }
        ballistics.voices[5] = 0.5f;
        // With no meters there are no peaks to take, so the tick only decays.
        ballistics.tick(nullptr, t0);
        EXPECT_FLOAT_EQ(ballistics.voices[5], 0.5f * decay_for(c.dt));
        EXPECT_EQ(ballistics.last_tick, t0);
    }
}

TEST(MeterBallistics, SmallReadingsFallToExactlyZero) {
    MeterBallistics ballistics;
    ballistics.master = 0.00002f;
    ballistics.voices[15] = 0.00002f;
    // Set so that the step is measured: 0.0764 s lies inside the clamp, while a first tick would
    // count 1/60 s and leave about 0.0000164.
    ballistics.last_tick = t0;
    // decay 0.4: 0.00002 × 0.4 = 0.000008 is below 1e-5.
    ballistics.tick(nullptr, t0 + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(-std::log(0.4) / 12.0)));
    EXPECT_EQ(ballistics.master, 0.0f);
    EXPECT_EQ(ballistics.voices[15], 0.0f);
}

TEST(MeterBallistics, NeedsRepaintAboveTheVisibleLevel) {
    MeterBallistics ballistics;
    EXPECT_FALSE(ballistics.needs_repaint());
    // 1e-4 itself does not ask for a repaint; nextafter gives the next float up, the smallest
    // reading that does.
    ballistics.voices[3] = 1e-4f;
    ballistics.master = 1e-4f;
    EXPECT_FALSE(ballistics.needs_repaint());
    ballistics.voices[3] = std::nextafter(1e-4f, 1.0f);
    EXPECT_TRUE(ballistics.needs_repaint());
    ballistics.voices[3] = 0.0f;
    ballistics.master = std::nextafter(1e-4f, 1.0f);
    EXPECT_TRUE(ballistics.needs_repaint());
}

TEST(MeterBallistics, AnInfiniteSampleDoesNotPinTheMeters) {
    PeakMeters meters;
    MeterBallistics ballistics;
    // Infinity times the decay factor is still infinity, so a reading that took it would never
    // fall.
    meters.raise(0, std::numeric_limits<float>::infinity());
    meters.raise(PeakMeters::kMaster,
                 PeakMeters::frame_peak(std::numeric_limits<float>::infinity(), 0.0f));
    ballistics.tick(&meters, t0);
    EXPECT_EQ(ballistics.voices[0], 0.0f);
    EXPECT_EQ(ballistics.master, 0.0f);
    EXPECT_FALSE(ballistics.needs_repaint());
}

}  // namespace
}  // namespace velmora::playback
