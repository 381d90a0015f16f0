/*
 * Checks the conversion between RON text and json::Value in both directions. Three helpers carry
 * most tests: read sends a document through read_json, read_plain tries read_plain_json first and
 * tells whether it took the value, and write turns a value into text or an error string. The tests
 * cover which RON forms map to which JSON values, what is refused, the order and layout of written
 * objects, round trips, nesting limits, and the agreement of the plain reading with the general
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "velmora/json/value.hpp"
#include "velmora/ron/json.hpp"

namespace {

using namespace velmora;
using ron::Reader;

ron::Result<json::Value> read(std::string_view text) {
    json::Value v;
    VELMORA_RON_TRY(ron::read_document(text, [&](Reader& r) { return ron::read_json(r, v); }));
    return v;
}

// A value read_plain_json takes whole; nothing when it leaves the value to
// the general reading or the text fails.
std::optional<json::Value> read_plain(std::string_view text, ron::ReaderOptions options = {}) {
    json::Value v;
    // Set inside the callback and kept outside it, because the status alone cannot tell which of
    // the two readings took the value.
    bool taken = false;
    const ron::Status read = ron::read_document(
        text,
        [&](Reader& r) -> ron::Status {
            // A false result is not an error. The same reader then goes to read_json, which reads
            // the value or reports its fault.
            taken = ron::read_plain_json(r, v);
            return taken ? ron::Status{} : ron::read_json(r, v);
        },
        options);
    // A faulty text and a value left to the general reading both end as nullopt, so callers that
    // need the reason must read the text again.
    if (!read || !taken) {
        return std::nullopt;
    }
    return v;
}

// Failure comes back as a string starting with `error: `, so a test can compare success and
// failure the same way. A failure inside write_json shows up at finish.
std::string write(const json::Value& v, ron::WriterConfig config) {
    ron::Writer w(std::move(config));
    ron::write_json(w, v);
    const auto text = w.finish();
    return text ? *text : "error: " + text.error().to_string();
}

TEST(RonJson, ReadsTheShapesTheWriterProducesAndMore) {
    struct Row {
        const char* text;
        json::Value expected;
    };
    // Unit, None and non-finite floats become null, and Some disappears around its content, so
    // `Some(None)` is null too. Unnamed structs become objects and tuples arrays. For a repeated
    // key the last value wins: `(x: 1, x: 2)` gives x = 2.
    const Row rows[] = {
        {"()", json::Value(nullptr)},
        {"None", json::Value(nullptr)},
        {"Some(5)", json::Value(5)},
        {"Some(None)", json::Value(nullptr)},
        {"-3", json::Value(-3)},
        {"18446744073709551615", json::Value(UINT64_MAX)},
        {"2.5", json::Value(2.5)},
        {"1.0", json::Value(1.0)},
        {"inf", json::Value(nullptr)},
        {"-NaN", json::Value(nullptr)},
        {"\"t\\u{301}\"", json::Value("t\xcc\x81")},
        {"[1, \"x\", true, ()]", json::Array{1, "x", true, nullptr}},
        {"{\"b\": 1, \"a\": {\"c\": ()}, \"b\": 2}",
         json::Object{{"a", json::Object{{"c", nullptr}}}, {"b", 2}}},
        {"(x: 1, x: 2)", json::Object{{"x", 2}}},
        {"(1, [])", json::Array{1, json::Array{}}},
    };
    for (const Row& row : rows) {
        const auto v = read(row.text);
        // The streamed message is evaluated only when the assertion fails, which is when v holds
        // an error to ask for.
        ASSERT_TRUE(v.has_value()) << row.text << ": " << v.error().to_string();
        EXPECT_EQ(*v, row.expected) << row.text;
    }
    // An integer stays an integer and a float a float.
    EXPECT_TRUE(read("1")->is_integer());
    EXPECT_TRUE(read("1.0")->is_float());
}

TEST(RonJson, ValuesWithoutAJsonCounterpartFail) {
    struct Row {
        const char* text;
        const char* error;
    };
    // Ranges start at column 1 and exclude their end: the four characters of `b"x"` span 1:1-1:5.
    // For named structs and tuples the range covers the name alone. The last row is 2^64, one more
    // than the largest unsigned 64-bit integer.
    const Row rows[] = {
        {"b\"x\"", "1:1-1:5: Expected a JSON value but found a byte string instead"},
        {"['c']", "1:2-1:5: Expected a JSON value but found a char instead"},
        {"{1: 2}", "1:2-1:3: Expected a JSON value but found a non-string map key instead"},
        {"Point(x: 1)", "1:1-1:6: Expected a JSON value but found the struct `Point` instead"},
        {"Pair(1, 2)", "1:1-1:5: Expected a JSON value but found the named tuple `Pair` instead"},
        {"[Start]", "1:2-1:7: Expected a JSON value but found the identifier `Start` instead"},
        {"[18446744073709551616]", "1:2-1:22: Integer is out of bounds"},
    };
    for (const Row& row : rows) {
        const auto v = read(row.text);
        ASSERT_FALSE(v.has_value()) << row.text;
        EXPECT_EQ(v.error().to_string(), row.error) << row.text;
    }
}

TEST(RonJson, WritesObjectsInByteOrderOfTheirKeys) {
    const json::Value v = json::Object{
        {"b", json::Array{1, -2, 2.5, nullptr, json::Object{{"y", true}}}},
        {"a", "x"},
        {"B", 1.0},
        {"\xc3\xa9", json::Array{}},
        {"", json::Object{}},
    };
    // Byte order puts the empty key first, then `B` (0x42), `a` (0x61), `b` (0x62) and the
    // two-byte key starting with 0xC3. The float 1.0 keeps its `.0`, without which it would read
    // back as an integer.
    EXPECT_EQ(write(v, ron::WriterConfig::compact()),
              "{\"\":{},\"B\":1.0,\"a\":\"x\",\"b\":[1,-2,2.5,(),{\"y\":true}],\"\xc3\xa9\":[]}");
    json::OrderedObject ordered;
    ordered.push_back("z", 1);
    ordered.push_back("a", 2);
    ordered.push_back("z", 3);
    // The key z is pushed twice but written once, with its last value 3, and after a despite being
    // pushed first.
    EXPECT_EQ(write(json::Value(ordered), ron::WriterConfig::compact()), "{\"a\":2,\"z\":3}");
    // The stored layout uses CR LF line ends, two spaces of indent and a comma after the last
    // entry.
    EXPECT_EQ(write(json::Value(ordered), ron::WriterConfig::stored()),
              "{\r\n  \"a\": 2,\r\n  \"z\": 3,\r\n}");
}

TEST(RonJson, WrittenValuesReadBackEqual) {
    const json::Value v = json::Object{
        {"curve", json::Array{json::Object{{"x", json::Array{0.0, 1.0}}, {"y", nullptr}}}},
        {"mode", "soft \"quoted\"\n"},
        {"n", -7},
        {"big", UINT64_MAX},
    };
    for (const auto& config :
         {ron::WriterConfig::stored(), ron::WriterConfig::compact(), ron::WriterConfig::score()}) {
        // If writing failed, the text would be `error: ...`, which read refuses as a bare
        // identifier, so the assertion below catches writer failures as well.
        const auto back = read(write(v, config));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(RonJson, NonFiniteFloatsAreWrittenAsTheNullTheyReadAs) {
    const json::Value v = json::Object{
        {"nan", std::nan("")},
        {"up", INFINITY},
        {"down", -INFINITY},
        {"x", 0.5},
    };
    for (const auto& config :
         {ron::WriterConfig::stored(), ron::WriterConfig::compact(), ron::WriterConfig::score()}) {
        const std::string first = write(v, config);
        const auto back = read(first);
        ASSERT_TRUE(back.has_value()) << first;
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // commas inside the braces.
        EXPECT_EQ(*back, (json::Value(json::Object{
                             {"nan", nullptr}, {"up", nullptr}, {"down", nullptr}, {"x", 0.5}})));
        // Writing the value read back, which now holds nulls, must give the same text, so a second
        // round changes nothing.
        EXPECT_EQ(write(*back, config), first);
    }
}

TEST(RonJson, DeepValuesAreRefusedByTheWriter) {
    json::Value deep = 1;
    // 64 arrays around a scalar are the most the writer accepts and the 65th is refused. The
    // reader draws its line at the same depth.
    for (int i = 0; i < 64; ++i)
        deep = json::Array{std::move(deep)};
    // Three characters are enough to tell an opened array from a string starting with `error: `.
    EXPECT_EQ(write(deep, ron::WriterConfig::stored()).substr(0, 3), "[\r\n");
    deep = json::Array{std::move(deep)};
    EXPECT_EQ(write(deep, ron::WriterConfig::stored()), "error: Exceeded recursion limit");
}

TEST(RonJson, GenericValueConversion) {
    // The option around 0.5 is dropped and the default ron::Value, a unit, becomes null, as when
    // the same forms are read from text.
    const ron::Value v = ron::Value(ron::Value::Data(ron::Map{{
        {ron::Value::string("k"), ron::Value::some(ron::Value::floating(0.5))},
        {ron::Value::string("j"), ron::Value(ron::Value::Data(ron::List{{ron::Value()}}))},
    }}));
    const auto j = ron::to_json(v);
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ(*j, (json::Value(json::Object{{"j", json::Array{nullptr}}, {"k", 0.5}})));
    EXPECT_EQ(ron::to_json(ron::from_json(*j)).value(), *j);
    // There is no text behind this value, so the message carries no position.
    EXPECT_EQ(ron::to_json(ron::Value::character(U'x')).error().to_string(),
              "Expected a JSON value but found a char instead");
}

// The one-pass reading of plain values gives what the general reading gives.
// Each plain text is read twice: as it is, where read_plain_json takes it, and
// with a comment after every comma, which only the general reading takes.
TEST(RonJson, PlainValuesReadAsTheGeneralReadingReadsThem) {
    const auto commented = [](std::string text) {
        for (std::size_t at = text.find(','); at != std::string::npos;
             at = text.find(',', at + 5)) {
            text.insert(at + 1, "/**/");
        }
        return text;
    };
    // The integers include both ends of the accepted range, the signed 64-bit minimum and the
    // unsigned 64-bit maximum. Trailing commas, a repeated key and a unit with a space inside are
    // part of the plain grammar as well.
    const char* const texts[] = {
        "-0",
        "-9223372036854775808",
        "18446744073709551615",
        "1e3",
        "-2.5E-1",
        "[1, [2, [3,],], ]",
        "{\"b\": 1, \"a\": 2, \"b\": 3, \"c\": {\"d\": [(), ( ), true, false]}}",
        "[\"x y\", \"\", {}, []]",
        "\r\n\t[\r\n  1,\r\n  2.0\r\n]",
    };
    for (const char* text : texts) {
        const std::optional<json::Value> fast = read_plain(text);
        ASSERT_TRUE(fast.has_value()) << text;
        const auto general = read(commented(text));
        ASSERT_TRUE(general.has_value()) << text << ": " << general.error().to_string();
        EXPECT_EQ(*fast, *general) << text;
        // The kind of number is compared on its own, so that `1e3`, for one, has to be a float in
        // both readings or in neither.
        EXPECT_EQ(fast->is_float(), general->is_float()) << text;
    }
    // Texts outside the plain grammar are left to the general reading, which
    // reads them or names their fault.
    const char* const others[] = {
        "0x10",
        "1_000",
        "+1",
        ".5",
        "\"a\\nb\"",
        "r\"x\"",
        "[1 /* c */]",
        "Some(1)",
        "(a: 1)",
        "1.5x",
        "[1,\u00a02]",
        "[1, 2",
        "18446744073709551616",
    };
    // Some of these are good RON, such as `0x10`, and some are broken, such as `[1, 2`. read_plain
    // returns nothing for either sort.
    for (const char* text : others) {
        EXPECT_FALSE(read_plain(text).has_value()) << text;
    }
    EXPECT_EQ(read("[1,\u00a02]").value(), (json::Value(json::Array{1, 2})));
    EXPECT_FALSE(read("18446744073709551616").has_value());
}

TEST(RonJson, PlainValuesCountNestingAsTheReaderDoes) {
    for (const char* text : {"[[1]]", "{\"a\": {\"b\": 1}}"}) {
        ron::ReaderOptions options;
        // `[[1]]` takes four levels: the outer list, its element, the inner list and its element.
        // A limit of 4 therefore just fits, and 3 does not.
        options.recursion_limit = 4;
        EXPECT_TRUE(read_plain(text, options).has_value()) << text;
        options.recursion_limit = 3;
        EXPECT_FALSE(read_plain(text, options).has_value()) << text;
        json::Value v;
        // read_plain hides the reason for a refusal, so the general reading runs on its own to
        // show that it is the recursion limit.
        const ron::Status read = ron::read_document(
            text, [&](Reader& r) { return ron::read_json(r, v); }, options);
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_EQ(read.error().code, ron::ErrorCode::ExceededRecursionLimit) << text;
    }
}

TEST(RonJson, PlainMapsOfMaps) {
    ron::JsonMaps maps;
    const ron::Status read = ron::read_document(
        "{\"q\": {}, \"p\": {\"b\": 1, \"a\": [2], \"b\": 3}} // end", [&](Reader& r) {
            // read_plain_json_maps answers with a bool, so a refusal is turned into an error here
            // to make the document fail.
            return ron::read_plain_json_maps(r, maps)
                       ? ron::Status{}
                       : std::unexpected(r.error_here(ron::ErrorCode::ExpectedMap));
        });
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(maps, (ron::JsonMaps{{"p", {{"a", json::Array{2}}, {"b", 3}}}, {"q", {}}}));
    // Not a map of maps: nothing is read, and the general reading goes on.
    for (const char* text : {"{\"p\": 1}", "[]", "{\"p\": {\"a\": 1 /* c */}}"}) {
        json::Value v;
        const ron::Status general = ron::read_document(text, [&](Reader& r) -> ron::Status {
            // After a refusal the reader must still stand at the start of the value. Had it moved
            // past the opening bracket, read_json would start in the middle and the text would not
            // read as a whole.
            EXPECT_FALSE(ron::read_plain_json_maps(r, maps)) << text;
            return ron::read_json(r, v);
        });
        EXPECT_TRUE(general.has_value()) << text;
    }
}

}  // namespace
