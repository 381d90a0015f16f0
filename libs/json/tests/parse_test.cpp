/*
 * Checks the parser through the compact text of what it returns, so one table covers accepted
 * values, error wording and error positions. Separate tests look at what that text hides or the
 * table does not reach: the kind chosen for a number, members kept in source order, parsing a
 * value that has more text after it, and the size limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace velmora::json {
namespace {

// The compact text of the parsed value, or "!" and the error text.
std::string outcome(std::string_view text, Objects objects = Objects::Sorted) {
    // `objects` picks between sorted objects, where a repeated key leaves one member, and source
    // order, where each member stays.
    auto v = parse(text, ParseOptions{objects});
    if (!v) {
        return "!" + v.error().to_string();
    }
    return to_compact(*v);
}

// The innermost pair is an empty array, so `levels` is exactly the nesting depth.
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

struct Case {
    std::string text;
    std::string expected;
};

// Running out of input is reported one column past the last character, so `[1` gives 3 and empty
// input gives 1. A wrong character is reported where it stands: the `q` of `"a\qb"` is column 4.
TEST(JsonParser, ValuesAndMessages) {
    // The depth limit counts arrays and objects together. In the mixed row 64 arrays leave room
    // for 63 objects, and the 64th object is level 128. Each object opening takes 5 characters, so
    // its brace stands at column 64 + 63 * 5 + 1 = 380.
    const Case cases[] = {
        {R"({"b":1,"a":[true,false,null]})", R"({"a":[true,false,null],"b":1})"},
        {" \t\r\n[1, -2, 3.5, 1e2, 1E+2, -0]\n ", "[1,-2,3.5,100.0,100.0,-0.0]"},
        {"18446744073709551615", "18446744073709551615"},
        // Integers beyond 64 bits become floats.
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1e400", "!number out of range at line 1 column 5"},
        {"-1e-400", "-0.0"},
        {R"("\u00e9\ud83d\ude00 \/\"\\")", "\"\xc3\xa9\xf0\x9f\x98\x80 /\\\"\\\\\""},
        // The later of two equal keys wins in a sorted object.
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {"", "!EOF while parsing a value at line 1 column 1"},
        {"[1,]", "!trailing comma at line 1 column 4"},
        {R"({"a":1,})", "!trailing comma at line 1 column 8"},
        {"[1 2]", "!expected `,` or `]` at line 1 column 4"},
        {R"({"a" 1})", "!expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "!expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "!key must be a string at line 1 column 2"},
        {"[1", "!EOF while parsing a list at line 1 column 3"},
        {R"({"a":1)", "!EOF while parsing an object at line 1 column 7"},
        {R"("abc)", "!EOF while parsing a string at line 1 column 5"},
        {R"("a\qb")", "!invalid escape at line 1 column 4"},
        {R"("\u12x4")", "!invalid escape at line 1 column 6"},
        {R"("\ud800x")", "!lone leading surrogate in hex escape at line 1 column 4"},
        {R"("\udc00")", "!lone trailing surrogate in hex escape at line 1 column 4"},
        {"\"a\x01\"",
         "!control character (\\u0000-\\u001F) found while parsing a string at "
         "line 1 column 3"},
        {"\"\xff\"", "!invalid unicode code point at line 1 column 2"},
        {"01", "!invalid number at line 1 column 2"},
        {"-x", "!invalid number at line 1 column 2"},
        {"1.", "!EOF while parsing a value at line 1 column 3"},
        {"1.e5", "!invalid number at line 1 column 3"},
        {"1e+", "!EOF while parsing a value at line 1 column 4"},
        {"tru", "!EOF while parsing a value at line 1 column 4"},
        {"trux", "!expected ident at line 1 column 4"},
        {"nil", "!expected ident at line 1 column 2"},
        {"{} x", "!trailing characters at line 1 column 4"},
        {"1 2", "!trailing characters at line 1 column 3"},
        // A byte-order mark is not white space.
        {"\xef\xbb\xbf{}", "!expected value at line 1 column 1"},
        {"[\n  1,\n  x]", "!expected value at line 3 column 3"},
        // Columns count characters, not bytes.
        {"[\"\xc3\xa9\", x]", "!expected value at line 1 column 7"},
        {nested(127), nested(127)},
        {nested(128), "!recursion limit exceeded at line 1 column 128"},
        {std::string(100000, '['), "!recursion limit exceeded at line 1 column 128"},
        {std::string(64, '[') + repeat("{\"a\":", 100),
         "!recursion limit exceeded at line 1 column 380"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.text.substr(0, 80);
    }
}

TEST(JsonParser, SourceOrderKeepsEveryMember) {
    EXPECT_EQ(outcome(R"({"b":1,"a":2,"b":3})", Objects::Source), R"({"b":1,"a":2,"b":3})");
    auto v = parse(R"({"b":{"y":1,"x":2}})", ParseOptions{Objects::Source});
    ASSERT_TRUE(v);
    // The order is kept at each level, and `to_sorted` in turn reaches the nested object: `y`, `x`
    // becomes `x`, `y`.
    EXPECT_EQ(v->kind(), Kind::OrderedObject);
    EXPECT_EQ(to_compact(to_sorted(*v)), R"({"b":{"x":2,"y":1}})");
}

// The spelling decides the kind, not the numeric value: a fraction or exponent makes a float even
// for a whole number. `-0` is a float as well, because an integer zero could not keep the sign.
TEST(JsonParser, IntegerAndFloatLiteralsStayApart) {
    EXPECT_EQ(parse("2")->kind(), Kind::UInt);
    EXPECT_EQ(parse("-2")->kind(), Kind::Int);
    EXPECT_EQ(parse("2.0")->kind(), Kind::Float);
    EXPECT_EQ(parse("2e0")->kind(), Kind::Float);
    EXPECT_EQ(parse("-0")->kind(), Kind::Float);
}

// `end` is the offset just past the value, before any white space: `{"a":[1]}` is 9 bytes long.
// `expect_end` continues from there, skips the two blanks and finds `x` at offset 11, which is
// column 12.
TEST(JsonParser, PrefixReportsWhereTheValueEnded) {
    const std::string_view text = "{\"a\":[1]}  x";
    auto p = parse_prefix(text);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->end, 9u);
    EXPECT_EQ(to_compact(p->value), R"({"a":[1]})");
    EXPECT_EQ(expect_end(text, p->end).error().to_string(),
              "trailing characters at line 1 column 12");
    // White space up to the end of the text is accepted, so a caller need not trim it.
    EXPECT_TRUE(expect_end("[] \n\t\r", 2));
    EXPECT_EQ(parse_prefix("  ").error().to_string(),
              "EOF while parsing a value at line 1 column 3");
}

// The limit is inclusive: `[12]` is exactly 4 bytes and passes, while `[123]` is 5. The error
// concerns the input as a whole, so it names sizes and no position.
TEST(JsonParser, SizeCap) {
    ParseOptions options;
    options.max_size = 4;
    EXPECT_TRUE(parse("[12]", options));
    auto r = parse("[123]", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "input of 5 bytes exceeds the limit of 4 bytes");
}

}  // namespace
}  // namespace velmora::json
