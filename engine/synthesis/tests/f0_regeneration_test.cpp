/*
 * Checks that regenerating a pitch track keeps the base before the cursor and takes the new track
 * from there on, and that bad input is refused with a fixed message. One table drives both
 * outcomes: a row holds two tracks and a cursor, with either the spliced track or the message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/synthesis/f0_regeneration.hpp"

namespace {

using quorvantel::synthesis::regenerate_f0_from_cursor;

TEST(f0_selection, RegenerationSplicesAtTheCursor) {
    // Expected for unequal lengths and for a cursor past the end; a cursor equal to the length is
    // still valid.
    const std::string cover = "invalid timing: F0 regeneration must cover the complete track";
    const std::string values =
        "invalid timing: F0 regeneration requires complete non-negative tracks";
    struct Case {
        const char* name;
        std::vector<float> base;
        std::vector<float> fresh;
        std::uint64_t cursor;
        // No value means that the call must fail with the text in failure.
        std::optional<std::vector<float>> spliced;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"cursor at the end gives the base", {1, 2, 3}, {7, 8, 9}, 3, {{1, 2, 3}}, ""},
        {"cursor 0 gives the new track", {1, 2, 3}, {7, 8, 9}, 0, {{7, 8, 9}}, ""},
        {"cursor inside", {1, 2, 3}, {7, 8, 9}, 1, {{1, 8, 9}}, ""},
        {"minus zero in the base", {-0.0f, 2, 0}, {7, 8, 9}, 2, {{-0.0f, 2, 9}}, ""},
        {"empty tracks", {}, {}, 0, {{}}, ""},
        {"minus one in the base", {-1, 2, 3}, {7, 8, 9}, 3, std::nullopt, values},
        {"NaN in the base", {std::nanf(""), 2, 3}, {7, 8, 9}, 3, std::nullopt, values},
        {"infinity in the new track", {1, 2, 3}, {7, 8, INFINITY}, 0, std::nullopt, values},
        {"unequal lengths", {1, 2, 3}, {7, 8}, 1, std::nullopt, cover},
        {"cursor beyond the end", {1, 2, 3}, {7, 8, 9}, 4, std::nullopt, cover},
        // The lengths are checked before the values.
        {"unequal and negative", {-1, 2, 3}, {7, 8}, 1, std::nullopt, cover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = regenerate_f0_from_cursor(c.base, c.fresh, c.cursor);
        if (!c.spliced) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().display(), c.failure);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().display();
        // Has to stop the test on a mismatch, since the loop indexes both tracks by the result's
        // size.
        ASSERT_EQ(result->size(), c.spliced->size());
        for (std::size_t i = 0; i < result->size(); ++i) {
            // Minus zero equals zero in the comparison below, so the sign bit is compared too.
            EXPECT_EQ(std::signbit((*result)[i]), std::signbit((*c.spliced)[i])) << i;
            EXPECT_EQ((*result)[i], (*c.spliced)[i]) << i;
        }
    }
}

}  // namespace
