#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"

namespace {

using velmora::ron::ErrorCode;
using velmora::ron::Reader;
using velmora::ron::Status;
using velmora::ron::Value;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// `open` n times, then `inner`, then `close` n times.
std::string nest(std::string_view open, std::size_t n, std::string_view inner,
                 std::string_view close) {
    return repeat(open, n) + std::string(inner) + repeat(close, n);
}

velmora::ron::Result<Value> read_any(std::string_view text) {
    Value v;
    VELMORA_RON_TRY(velmora::ron::read_document(text, [&](Reader& r) { return r.read_value(v); }));
    return v;
}

struct DepthCase {
    const char* label;
    std::string text;
    bool accepted;
};

// Levels: each list, map, struct, tuple and present option entered is one,
// and each element, map key, map value or field value being read is one
// more; 128 are allowed. So n nested lists around a scalar use 2n levels,
// n empty nested lists 2n - 1, and n nested options around a scalar n.
const DepthCase kDepths[] = {
    {"64 lists around a scalar use 128", nest("[", 64, "1", "]"), true},
    {"65 empty lists use 129", nest("[", 65, "", "]"), false},
    {"64 lists around an option use 129", nest("[", 64, "Some(1)", "]"), false},
    {"64 lists around unit use 128", nest("[", 64, "()", "]"), true},
    {"128 options", nest("Some(", 128, "1", ")"), true},
    {"129 options", nest("Some(", 129, "1", ")"), false},
    {"64 maps", nest("{\"k\": ", 64, "1", "}"), true},
    {"64 maps around an empty map", nest("{\"k\": ", 64, "{}", "}"), false},
    {"64 structs", nest("(a: ", 64, "1", ")"), true},
    {"64 named structs around an option", nest("S(a: ", 64, "Some(1)", ")"), false},
    {"64 tuples", nest("(", 64, "1", ",)"), true},
    {"64 tuples around a list", nest("(", 64, "[]", ",)"), false},
};

class RonNesting : public testing::TestWithParam<DepthCase> {};

TEST_P(RonNesting, LimitIs128Levels) {
    const DepthCase& c = GetParam();
    const auto v = read_any(c.text);
    EXPECT_EQ(v.has_value(), c.accepted) << c.label;
    if (!v.has_value()) {
        EXPECT_EQ(v.error().code, ErrorCode::ExceededRecursionLimit) << c.label;
        EXPECT_EQ(v.error().message(), "Exceeded recursion limit");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RonNesting, testing::ValuesIn(kDepths));

TEST(RonNesting, SkippedKeysUseTheSameBudget) {
    // The record and its field value take two levels.
    const std::string ok = "(comment: " + nest("[", 63, "1", "]") + ")";
    const std::string deep = "(comment: " + nest("[", 63, "Some(1)", "]") + ")";
    EXPECT_TRUE(fixture::parse_definition(ok).has_value());
    const auto refused = fixture::parse_definition(deep);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ErrorCode::ExceededRecursionLimit);
    // Inside a nested record's skipped key: list, element, record, value.
    const std::string nested_ok =
        "(layers: [(package_id: \"a\", x: " + nest("[", 61, "1", "]") + ")])";
    const std::string nested_deep =
        "(layers: [(package_id: \"a\", x: " + nest("[", 61, "[]", "]") + ")])";
    EXPECT_TRUE(fixture::parse_definition(nested_ok).has_value());
    EXPECT_EQ(fixture::parse_definition(nested_deep).error().code,
              ErrorCode::ExceededRecursionLimit);
}

TEST(RonNesting, HostileDepthFailsWithoutExhaustingTheStack) {
    for (const char* open : {"[", "(", "{\"a\":", "Some(", "S(x:"}) {
        const std::string text = "(comment: " + repeat(open, 100000) + ")";
        const auto d = fixture::parse_definition(text);
        ASSERT_FALSE(d.has_value()) << open;
        EXPECT_EQ(d.error().code, ErrorCode::ExceededRecursionLimit) << open;
        EXPECT_EQ(read_any(repeat(open, 100000)).error().code, ErrorCode::ExceededRecursionLimit);
    }
}

TEST(RonNesting, LimitIsAnOption) {
    velmora::ron::ReaderOptions options;
    options.recursion_limit = 4;
    Value v;
    const auto read = [&](std::string_view text) {
        return velmora::ron::read_document(
            text, [&](Reader& r) { return r.read_value(v); }, options);
    };
    EXPECT_TRUE(read("[[1]]").has_value());
    EXPECT_FALSE(read("[[[]]]").has_value());
}

}  // namespace
