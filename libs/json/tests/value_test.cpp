/*
 * Pins down how values compare, how sorting an ordered object resolves repeated keys at each
 * level, and the order in which object keys are iterated.
 */
#include "velmora/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::json {
namespace {

TEST(JsonValue, IntegersCompareByValueFloatsNeverEqualIntegers) {
    EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
    EXPECT_EQ(Value(5).kind(), Kind::UInt);
    EXPECT_EQ(Value(-5).kind(), Kind::Int);
    EXPECT_NE(Value(5), Value(5.0));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
    // A float is widened to double without rounding, so it equals the long decimal and not 0.3.
    EXPECT_EQ(Value(0.3f), Value(0.30000001192092896));
    EXPECT_NE(Value(Object{{"a", 1}}), Value(OrderedObject{{"a", 1}}));
}

TEST(JsonValue, SortedFormKeepsLaterMember) {
    Value ordered(
        OrderedObject{{"b", 1}, {"a", Array{Value(OrderedObject{{"x", 1}, {"x", 2}})}}, {"b", 2}});
    Value sorted = to_sorted(ordered);
    EXPECT_EQ(sorted, Value(Object{{"a", Array{Value(Object{{"x", 2}})}}, {"b", 2}}));
    // Looking up a repeated key in the ordered form finds the later member, in agreement with
    // `to_sorted`.
    EXPECT_EQ(*ordered.find("b"), Value(2));
    EXPECT_EQ(ordered.find("c"), nullptr);
}

TEST(JsonValue, ObjectKeysSortByBytes) {
    // Upper case sorts before lower case, and bytes above 0x7f come last.
    Object o{{"b", 1}, {"B", 2}, {"a", 3}, {"\xc3\xa9", 4}};
    std::vector<std::string> keys;
    for (const auto& [k, v] : o) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
}

}  // namespace
}  // namespace velmora::json
