#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "quorvantel/synthesis/observer.hpp"
#include "quorvantel/synthesis/phrase_error.hpp"
#include "quorvantel/synthesis/timing.hpp"

namespace {

using namespace quorvantel;
using std::chrono::nanoseconds;

TEST(timing_inference, PhraseErrorKeepsThePlaceAndTheCause) {
    const error::Error e = synthesis::phrase_error(3, 120, 245, error::NonFiniteOutput{"timing"});
    EXPECT_EQ(e.display(), "failed to render phrase 3 (120..245)");
    const auto* render = e.get_if<error::PhraseRender>();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(*render->source, error::Error(error::NonFiniteOutput{"timing"}));
}

TEST(timing_inference, ElapsedMillisecondsAreWholeAndSaturate) {
    struct Case {
        nanoseconds elapsed;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {nanoseconds{-5}, 0},
        {nanoseconds{0}, 0},
        {nanoseconds{999'999}, 0},
        {nanoseconds{1'999'999}, 1},
        {nanoseconds{2'500'000'000}, 2500},
        {nanoseconds::max(), 9'223'372'036'854U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        EXPECT_EQ(synthesis::elapsed_ms(c.elapsed), c.ms);
    }
}

TEST(timing_inference, RefusedCorrectionsBufferNamesItsSize) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const auto refused = synthesis::zeroed_corrections(huge);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              error::Error(error::InvalidTiming{"cannot allocate 18446744073709551615 values for "
                                                "timing corrections"}));
    EXPECT_EQ(synthesis::zeroed_corrections(3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

}  // namespace
