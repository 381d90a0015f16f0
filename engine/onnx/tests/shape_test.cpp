/*
 * Tests the two shape checks on plain vectors, with no runtime or model. exact_shape compares a
 * signed shape with a pattern and returns it as unsigned dimensions, while require_actual_shape
 * compares with sizes that are already known. A mismatch must come back as an error value that
 * names the stage.
 */
#include "quorvantel/onnx/shape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quorvantel::onnx {
namespace {

TEST(ModelContract, ExactShape) {
    struct Case {
        std::vector<std::int64_t> actual;
        std::vector<std::int64_t> expected;
        std::optional<std::vector<std::uint64_t>> result;  // nullopt: OutputShape
    };
    // In the expected shape -1 accepts any size, so {1, 25} fits {1, -1}. A negative actual size
    // is refused even there, as -3 shows. The rank must match, and zero sizes and the empty shape
    // are valid.
    const std::vector<Case> cases = {
        {{1, 25}, {1, -1}, std::vector<std::uint64_t>{1, 25}},
        {{2, 25}, {1, -1}, std::nullopt},
        {{1, -3}, {1, -1}, std::nullopt},
        {{1, 25}, {1, 25, 1}, std::nullopt},
        {{0}, {0}, std::vector<std::uint64_t>{0}},
        {{}, {}, std::vector<std::uint64_t>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.actual));
        auto shape = exact_shape("vocoder", c.actual, c.expected);
        if (c.result) {
            ASSERT_TRUE(shape.has_value()) << shape.error().display();
            EXPECT_EQ(*shape, *c.result);
        } else {
            ASSERT_FALSE(shape.has_value());
            const auto* out = shape.error().get_if<error::OutputShape>();
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->stage, "vocoder");
        }
    }
    // Repeats a refused case to fix the order and form of the texts: the expected shape first with
    // its -1 kept, then the actual one.
    auto wrong =
        exact_shape("vocoder", std::vector<std::int64_t>{2, 25}, std::vector<std::int64_t>{1, -1});
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), error::Error(error::OutputShape{"vocoder", "[1, -1]", "[2, 25]"}));
}

TEST(ModelContract, RequireActualShape) {
    const std::vector<std::uint64_t> expected = {1, 7, 100};
    EXPECT_TRUE(require_actual_shape("melspec", std::vector<std::int64_t>{1, 7, 100}, expected));
    EXPECT_FALSE(require_actual_shape("melspec", std::vector<std::int64_t>{1, 8, 100}, expected));
    // In an actual shape -1 is no wildcard: it must not match the expected 7.
    EXPECT_FALSE(require_actual_shape("melspec", std::vector<std::int64_t>{1, -1, 100}, expected));
    // 2^64 - 1 does not fit a signed 64-bit dimension. The conversion must report this as an
    // overflow; a wrapped value would be -1.
    const std::vector<std::uint64_t> huge = {std::numeric_limits<std::uint64_t>::max()};
    auto overflow = require_actual_shape("melspec", std::vector<std::int64_t>{1}, huge);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(),
              error::Error(error::ArithmeticOverflow{"convert expected tensor dimension"}));
}

}  // namespace
}  // namespace quorvantel::onnx
