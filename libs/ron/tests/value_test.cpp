/*
 * Checks which Value the reader builds when it is given no type to expect, so the form has to come
 * from the text alone. Documents pass through read_any, and the tests compare the result with a
 * hand-built Value, look at the sign of NaN, or match the error text at the edges of the 64-bit
 * range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"

namespace {

using namespace velmora::ron;

Result<Value> read_any(std::string_view text) {
    Value v;
    VELMORA_RON_TRY(read_document(text, [&](Reader& r) { return r.read_value(v); }));
    return v;
}

Value str(const char* s) {
    return Value::string(s);
}

TEST(RonValue, ReadsEveryForm) {
    struct Row {
        const char* text;
        Value expected;
    };
    // Close spellings differ in result: `()` is the unit value but `P()` a record without fields,
    // and `Some` without parentheses is an identifier. Integers that fit come back signed, as 0xff
    // does, while 18446744073709551615 needs the unsigned form. The bytes row passes a length of 3
    // because a plain C string would end at the NUL.
    const Row rows[] = {
        {"()", Value()},
        {"( )", Value()},
        {"true", Value::boolean(true)},
        {"-5", Value::integer(-5)},
        {"18446744073709551615", Value::unsigned_integer(UINT64_MAX)},
        {"0xff", Value::integer(255)},
        {"2.5", Value::floating(2.5)},
        {"-inf", Value::floating(-HUGE_VAL)},
        {"'\\u{e9}'", Value::character(U'\u00e9')},
        {"\"a\\nb\"", str("a\nb")},
        {"r##\"a\"#b\"##", str("a\"#b")},
        {"b\"\\xff\\0a\"", Value(Value::Data(Bytes{std::string("\xff\0a", 3)}))},
        {"br\"\\x\"", Value(Value::Data(Bytes{"\\x"}))},
        {"None", Value::none()},
        {"Some(Some(1))", Value::some(Value::some(Value::integer(1)))},
        {"Start", Value(Value::Data(Identifier{"Start"}))},
        {"r#true", Value(Value::Data(Identifier{"true"}))},
        {"Some", Value(Value::Data(Identifier{"Some"}))},
        {"[1, \"x\",]", Value(Value::Data(List{{Value::integer(1), str("x")}}))},
        {"{\"b\": 1, 2: ()}",
         Value(Value::Data(Map{{{str("b"), Value::integer(1)}, {Value::integer(2), Value()}}}))},
        {"(a: 1, b: [])",
         Value(Value::Data(Struct{"", {{"a", Value::integer(1)}, {"b", Value(List{})}}}))},
        {"P(x: 0.5)", Value(Value::Data(Struct{"P", {{"x", Value::floating(0.5)}}}))},
        {"P()", Value(Value::Data(Struct{"P", {}}))},
        {"(1, a)",
         Value(Value::Data(Tuple{"", {Value::integer(1), Value(Value::Data(Identifier{"a"}))}}))},
        {"T(1,)", Value(Value::Data(Tuple{"T", {Value::integer(1)}}))},
    };
    for (const Row& row : rows) {
        const auto v = read_any(row.text);
        // Stops before *v is read, since a failed result holds no value.
        ASSERT_TRUE(v.has_value()) << row.text << ": " << v.error().to_string();
        EXPECT_EQ(*v, row.expected) << row.text;
    }
}

// NaN compares unequal even to itself, so equality could not tell the two apart; only the sign bit
// can.
TEST(RonValue, KeepsTheSignOfNaN) {
    const auto v = read_any("[NaN, -NaN]");
    ASSERT_TRUE(v.has_value());
    const auto& items = v->as<List>().items;
    EXPECT_FALSE(std::signbit(items[0].as<double>()));
    EXPECT_TRUE(std::signbit(items[1].as<double>()));
}

// Tries one past each end: 2^64 and -2^63 - 1. The reported span covers the whole number including
// its minus sign, so 20 characters from column 1 end at 21. The exact minimum must still read,
// although its magnitude alone exceeds the largest int64_t.
TEST(RonValue, IntegersBeyond64BitsAreOutOfBounds) {
    EXPECT_EQ(read_any("[18446744073709551616]").error().to_string(),
              "1:2-1:22: Integer is out of bounds");
    EXPECT_EQ(read_any("-9223372036854775809").error().to_string(),
              "1:1-1:21: Integer is out of bounds");
    EXPECT_EQ(*read_any("-9223372036854775808"),
              Value::integer(std::numeric_limits<std::int64_t>::min()));
}

}  // namespace
