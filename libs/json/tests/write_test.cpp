/*
 * Checks the JSON writers at three scales: single values against fixed text, a streaming writer
 * driven call by call, and large or random documents compared with text built separately or read
 * back. The compact text is the main yardstick, because it shows differences that value equality
 * hides, such as the sign of a zero. Random inputs come from fixed seeds, so a failing case comes
 * up again on the next run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace velmora::json {
namespace {

TEST(JsonCompactWriter, FloatsAndEscapes) {
    // A float stored in a `Value` becomes a double, so 0.7f shows the double's digits. NaN and the
    // infinities have no JSON form and are written as null.
    const struct {
        Value value;
        std::string_view text;
    } cases[] = {
        {Value(0.7f), "0.699999988079071"},
        {Value(1e16), "1e+16"},
        {Value(1.5e-6), "1.5e-6"},
        {Value(0.00001), "0.00001"},
        {Value(-0.0), "-0.0"},
        {Value(120.0), "120.0"},
        {Value(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Value(-std::numeric_limits<double>::infinity()), "null"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value("\x1f"), R"("\u001f")"},
        {Value("\"\\\b\f\n\r\t/\x7f\xc3\xa9"), "\"\\\"\\\\\\b\\f\\n\\r\\t/\x7f\xc3\xa9\""},
        {Value(Array{}), "[]"},
        {Value(Object{}), "{}"},
        {Value(Object{{"b", 1}, {"a", Value()}, {"B", true}}), R"({"B":true,"a":null,"b":1})"},
        {Value(OrderedObject{{"tick", 0}, {"bpm", 120.0}}), R"({"tick":0,"bpm":120.0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_compact(c.value), c.text);
    }
}

TEST(JsonPrettyWriter, LaysOutOneItemPerLine) {
    const struct {
        Value value;
        std::string_view text;
    } cases[] = {
        {Value(Object{{"flag", true}}), "{\n  \"flag\": true\n}"},
        {Value(Object{{"b", Array{1, 1.5, Value()}}, {"a", Object{}}, {"c", Array{}}}),
         "{\n  \"a\": {},\n  \"b\": [\n    1,\n    1.5,\n    null\n  ],\n  \"c\": []\n}"},
        {Value(OrderedObject{{"z", "\n"}, {"y", Object{{"k", -0.0}}}}),
         "{\n  \"z\": \"\\n\",\n  \"y\": {\n    \"k\": -0.0\n  }\n}"},
        {Value(Array{Value(Array{})}), "[\n  []\n]"},
        {Value(120.0), "120.0"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_pretty(c.value), c.text);
        // Parsing sorts objects by default, so the result is compared with the sorted form of the
        // original. Comparing texts also lets the infinity row pass, since it comes back as null.
        auto back = parse(to_pretty(c.value));
        ASSERT_TRUE(back);
        EXPECT_EQ(to_compact(*back), to_compact(to_sorted(c.value)));
    }
}

TEST(JsonCompactWriter, StreamingPlacesSeparators) {
    std::string out;
    // The caller only names keys and values; the writer works out from the open containers where
    // commas and colons belong. Each `begin` needs its matching `end`, and inside an object each
    // value follows a `key`.
    CompactWriter w(out);
    w.begin_object().key("op").string("postPitch").key("f0").begin_array();
    // Given a float directly, the writer uses the shortest f32 digits: 440.1f gives 440.1, without
    // the extra digits its double would show.
    w.number(220.5f).number(std::numeric_limits<float>::quiet_NaN()).number(440.1f).end_array();
    w.key("n").begin_array().integer(-1).unsigned_integer(2).boolean(false).null().end_array();
    // `raw` inserts finished JSON text as one value, and the separators around it are still
    // placed.
    w.key("v").value(Value(Object{{"x", 0.5}})).key("r").raw("[]").key("e").begin_object();
    w.end_object().end_object();
    EXPECT_EQ(out, R"({"op":"postPitch","f0":[220.5,null,440.1],"n":[-1,2,false,null],)"
                   R"("v":{"x":0.5},"r":[],"e":{}})");
}

// A document many times larger than the writer's first buffer: the text is
// the pieces' own texts joined, whether written alone, after existing text
// or as one value of a streaming writer.
TEST(JsonCompactWriter, LargeDocumentIsItsPiecesJoined) {
    std::mt19937_64 rng(11);
    // The names mix empty, multi-byte, escaped and malformed UTF-8 text, so pieces of very
    // different lengths and escaping follow one another.
    const std::string_view names[] = {"",
                                      "la",
                                      "m\xe1\xbb\x99t \"hai\"",
                                      "a\\b\tc\x01",
                                      "a longer lyric for one phrase",
                                      "\xC0\x62\x61\x64"};  // a stray lead byte, then "bad"
    Array rows;
    std::string expected = "[";
    for (int i = 0; i < 4000; ++i) {
        // The remainder is cast to signed before the subtraction, so the result can go negative:
        // it runs from -1000000000 to 999999999.
        const auto start = static_cast<std::int64_t>(rng() % 2'000'000'000) - 1'000'000'000;
        // The mask clears the sign bit and the lowest exponent bit. The exponent can then never be
        // all ones, which rules out infinity and NaN.
        const double hz = std::bit_cast<double>(rng() & 0x7fefffffffffffffULL);
        const std::string_view name = names[rng() % std::size(names)];
        rows.push_back(Value(OrderedObject{{std::string(name), Value(std::string(name))},
                                           {"start", Value(start)},
                                           {"hz", Value(hz)},
                                           {"flags", Value(Array{Value(i % 2 == 0), Value()})}}));
        if (i != 0) {
            expected += ',';
        }
        // The expected row is put together from the base text helpers and `std::to_string`,
        // without the writer under test, so text lost or repeated as its buffer grows would show
        // as a difference.
        expected += "{" + base::json_string(name) + ":" + base::json_string(name) +
                    ",\"start\":" + std::to_string(start) + ",\"hz\":" + base::json_float(hz) +
                    ",\"flags\":[" + (i % 2 == 0 ? "true" : "false") + ",null]}";
    }
    expected += "]";
    const Value document(std::move(rows));
    EXPECT_EQ(to_compact(document), expected);

    std::string appended = "prefix ";
    // Appending has to leave the text already in the string untouched.
    append_compact(appended, document);
    EXPECT_EQ(appended, "prefix " + expected);

    std::string streamed;
    CompactWriter w(streamed);
    w.begin_array().string("x").value(document).number(0.5).end_array();
    EXPECT_EQ(streamed, "[\"x\"," + expected + ",0.5]");
}

// Random values written and read back are equal, and written again identical.
TEST(JsonCompactWriter, RoundTrip) {
    std::mt19937_64 rng(7);
    // The lambda receives itself as `self` because it cannot refer to its own name while its
    // return value is being formed.
    auto random_value = [&](auto& self, int depth) -> Value {
        // Past depth 3 only cases 0 to 5 can be drawn, and these are scalars. This bounds the
        // recursion: containers occur at depths 0 to 3 and their contents end at depth 4.
        switch (rng() % (depth > 3 ? 6 : 8)) {
            case 0:
                return Value();
            case 1:
                return Value(rng() % 2 == 0);
            case 2:
                // Half of the bit patterns are negative. A non-negative one is read back as an
                // unsigned integer, which still compares equal because integers compare by value.
                return Value(static_cast<std::int64_t>(rng()));
            case 3:
                // The same mask as above keeps the double finite; a NaN would be written as null
                // and never compare equal.
                return Value(std::bit_cast<double>(rng() & 0x7fefffffffffffffULL));
            case 4:
                return Value(static_cast<double>(static_cast<float>(rng() % 100000) / 7.0f));
            case 5: {
                std::string s;
                const std::string_view pool[] = {"a",    "\"", "\\",       "\n",
                                                 "\x01", "/",  "\xc3\xa9", " "};
                for (int i = 0; i < 6; ++i) {
                    s += pool[rng() % std::size(pool)];
                }
                return Value(s);
            }
            case 6: {
                Array a;
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
                    a.push_back(self(self, depth + 1));
                }
                return Value(std::move(a));
            }
            default: {
                Object o;
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
                    // Only ten keys exist, so a key can be drawn twice. The later value then
                    // replaces the earlier one, and the object has fewer than `n` members.
                    o["k" + std::to_string(rng() % 10)] = self(self, depth + 1);
                }
                return Value(std::move(o));
            }
        }
    };
    for (int i = 0; i < 300; ++i) {
        const Value v = random_value(random_value, 0);
        const std::string text = to_compact(v);
        auto back = parse(text);
        ASSERT_TRUE(back) << text << ": " << back.error().to_string();
        // -0.0 and 0.0 compare equal, so compare the texts as well.
        EXPECT_EQ(*back, v) << text;
        // Writing the parsed value again must give the same bytes, so the writer's text is a fixed
        // point of parse and write.
        EXPECT_EQ(to_compact(*back), text);
    }
}

}  // namespace
}  // namespace velmora::json
