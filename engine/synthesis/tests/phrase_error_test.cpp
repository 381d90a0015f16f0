/*
 * Checks that wrapping an error for a phrase keeps its place and cause, and that the corrections
 * buffer comes back zeroed or as an error naming the refused size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "quorvantel/synthesis/phrase_error.hpp"
#include "quorvantel/synthesis/timing.hpp"

namespace {

using namespace quorvantel;

TEST(timing_inference, PhraseErrorKeepsThePlaceAndTheCause) {
    const error::Error e = synthesis::phrase_error(3, 120, 245, error::NonFiniteOutput{"timing"});
    EXPECT_EQ(e.display(), "failed to render phrase 3 (120..245)");
    const auto* render = e.get_if<error::PhraseRender>();
    ASSERT_NE(render, nullptr);
    // The cause is held behind a pointer, so it is dereferenced to compare the errors themselves.
    EXPECT_EQ(*render->source, error::Error(error::NonFiniteOutput{"timing"}));
}

TEST(timing_inference, RefusedCorrectionsBufferNamesItsSize) {
    // The message below spells this out as 2^64 - 1, which assumes a 64-bit size_t.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const auto refused = synthesis::zeroed_corrections(huge);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              error::Error(error::InvalidTiming{"cannot allocate 18446744073709551615 values for "
                                                "timing corrections"}));
    EXPECT_EQ(synthesis::zeroed_corrections(3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

}  // namespace
