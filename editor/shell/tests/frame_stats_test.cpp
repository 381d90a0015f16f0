#include "velmora/shell/frame_stats.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora::shell {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FrameMsStats, RecordKeepsTheLastTenSecondsAndAtMost2000Pairs) {
    {  // the 2001st pair drops the oldest
        FrameMsStats stats;
        for (int i = 0; i < 2001; ++i) {
            stats.record(i * 0.001, static_cast<float>(i));
        }
        ASSERT_EQ(stats.size(), 2000u);
        EXPECT_EQ(stats.ms_at(0), 1.0f);
        EXPECT_EQ(stats.ms_at(1999), 2000.0f);
    }
    {  // a pair 11 s older than the newest goes though far fewer than 2000 are held
        FrameMsStats stats;
        stats.record(0.0, 1.0f);
        stats.record(5.0, 2.0f);
        stats.record(11.0, 3.0f);
        ASSERT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats.time_at(0), 5.0);
    }
    {  // one exactly 10 s old stays
        FrameMsStats stats;
        stats.record(2.0, 1.0f);
        stats.record(12.0, 2.0f);
        EXPECT_EQ(stats.size(), 2u);
    }
    {  // after a pause of more than 10 s only the new pair is left
        FrameMsStats stats;
        stats.record(0.0, 1.0f);
        stats.record(30.0, 2.0f);
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats.ms_at(0), 2.0f);
    }
    {  // an infinite duration is skipped and the last one stays
        FrameMsStats stats;
        stats.record(0.0, 4.0f);
        stats.record(0.1, kInf);
        EXPECT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats.last(), 4.0f);
    }
    {  // 240 frames a second for 10 s: the oldest go first, 2000 stay
        FrameMsStats stats;
        for (int i = 0; i < 2400; ++i) {
            stats.record(i / 240.0, 1.0f);
        }
        EXPECT_EQ(stats.size(), 2000u);
        EXPECT_EQ(stats.time_at(0), 400 / 240.0);
    }
}

TEST(FrameMsStats, SummaryOverOneToTwoThousandSamples) {
    FrameMsStats none;
    EXPECT_FALSE(none.summary());
    EXPECT_FALSE(none.last());

    FrameMsStats one;
    one.record(0.0, 3.5f);
    EXPECT_EQ(one.summary(), (FrameMsSummary{3.5f, 3.5f, 3.5f, 3.5f}));

    struct Case {
        int n;
        int p99_index;  // into the ascending values 1 … n
    };
    for (const Case c : {Case{2, 1}, Case{10, 9}, Case{20, 19}, Case{100, 98}, Case{2000, 1979}}) {
        FrameMsStats stats;
        // Descending input, so the sort matters.
        for (int i = 0; i < c.n; ++i) {
            stats.record(i * 0.001, static_cast<float>(c.n - i));
        }
        const auto s = stats.summary();
        ASSERT_TRUE(s) << c.n;
        EXPECT_EQ(s->p99, static_cast<float>(c.p99_index + 1)) << c.n;
        EXPECT_EQ(s->min, 1.0f) << c.n;
        EXPECT_EQ(s->max, static_cast<float>(c.n)) << c.n;
        EXPECT_FLOAT_EQ(s->mean, (c.n + 1) / 2.0f) << c.n;
    }
}

TEST(FrameMsStats, NaNSamplesSortAfterEveryNumberAndMissTheExtremes) {
    FrameMsStats stats;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values{nan, 5.0f, nan, 1.0f, 3.0f};
    for (std::size_t i = 0; i < values.size(); ++i) {
        stats.record(static_cast<double>(i), values[i]);
    }
    const auto s = stats.summary();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->min, 1.0f);
    EXPECT_EQ(s->max, 5.0f);
    // Index round(4 × 0.99) = 4 of [1, 3, 5, NaN, NaN].
    EXPECT_TRUE(std::isnan(s->p99));
    EXPECT_TRUE(std::isnan(s->mean));

    FrameMsStats three;
    three.record(0.0, nan);
    three.record(1.0, 2.0f);
    for (int i = 0; i < 98; ++i) {
        three.record(2.0 + i * 0.01, 1.0f);
    }
    // 100 samples: index 98 of [1 × 98, 2, NaN] is the 2.
    EXPECT_EQ(three.summary()->p99, 2.0f);
}

TEST(FrameMsStats, ElapsedMillisecondsOfTheFrame) {
    using namespace std::chrono_literals;
    const std::chrono::steady_clock::time_point t0{};
    EXPECT_EQ(FrameMsStats::elapsed_ms(t0, t0 + 1500us), 1.5f);
    EXPECT_EQ(FrameMsStats::elapsed_ms(t0 + 1ms, t0), 0.0f);
}

}  // namespace
}  // namespace velmora::shell
