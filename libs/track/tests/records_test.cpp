/*
 * Fixes the text forms of three track records: what they write as RON, what their readers accept,
 * and the exact error for what they refuse. Most tests are tables run through small helpers that
 * start from a default record, call the type's free read or write function and hand back the
 * result; the reference settings go through their own string methods instead. JSON is only read
 * here, never written. Errors are compared as whole strings, so rewording a message or shifting a
 * reported position fails a test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/track/records.hpp"

namespace velmora::track {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reading fills a value-initialised record, so a field the reader leaves alone keeps its member
// default. An error leaves through the macro before the record is returned.
template <class T>
ron::Result<T> from_ron(std::string_view text) {
    T out{};
    VELMORA_RON_TRY(ron::read_document(text, [&](ron::Reader& r) { return read_ron(r, out); }));
    return out;
}

// A failed write is recorded without stopping the test and gives an empty string, so the caller's
// comparison fails too instead of reading a missing value.
template <class T>
std::string to_ron(const T& v, ron::WriterConfig config = ron::WriterConfig::compact()) {
    ron::Writer w(std::move(config));
    write_ron(w, v);
    ron::Result<std::string> text = w.finish();
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

template <class T>
json::Result<T> from_json(std::string_view text) {
    return json::decode_text(text, [](json::Decoder& d) -> json::Result<T> {
        T out{};
        // The inner result carries no value and so has another type than the one returned; its
        // error is moved across by hand.
        if (json::Result<void> r = read_json(d, out); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return out;
    });
}

// ---- VietnameseToneShape -------------------------------------------------------

TEST(VietnameseToneShape, DefaultShape) {
    const VietnameseToneShape shape;
    EXPECT_EQ(shape.compression, 1.0f);
    EXPECT_EQ(shape.attack_ms, 80.0f);
    EXPECT_EQ(shape.release_ms, 120.0f);
    EXPECT_EQ(shape.plateau_ms, 80.0f);
    // Compares bits to pin the exact float nearest 0.58. The text below still says 0.58, because
    // the writer prints short digits that read back to the same float, and whole numbers keep
    // their ".0".
    EXPECT_EQ(std::bit_cast<std::uint32_t>(shape.easing[2]), 0x3F147AE1u);
    EXPECT_EQ(to_ron(shape),
              "(compression:1.0,attack_ms:80.0,release_ms:120.0,plateau_ms:80.0,"
              "easing:(0.0,0.0,0.58,1.0))");
}

TEST(VietnameseToneShape, ReadersFillMissingFieldsFromTheDefault) {
    VietnameseToneShape half;
    half.compression = 0.5f;
    VietnameseToneShape eased;
    eased.attack_ms = 10.0f;
    eased.easing = {0.25f, 0.1f, 0.25f, 1.0f};
    struct Case {
        std::string_view text;
        bool json;
        VietnameseToneShape expected;
    };
    // A JSON array fills the fields in declaration order and may stop early: "[0.5]" sets
    // compression and leaves the rest at their defaults. Unknown fields are skipped whatever their
    // nesting, and integers are accepted for floats. The easing is a parenthesised tuple in RON
    // but an array in JSON.
    const std::vector<Case> cases = {
        {"()", false, {}},
        {"VietnameseToneShape()", false, {}},
        {"(compression: 0.5, unknown: [1, (a: 2)])", false, half},
        {"(easing: (0.25, 0.1, 0.25, 1), attack_ms: 10)", false, eased},
        {"{}", true, {}},
        {"[]", true, {}},
        {"[0.5]", true, half},
        {R"({"compression": 0.5, "other": {"x": [1]}})", true, half},
        {R"({"easing": [0.25, 0.1, 0.25, 1], "attack_ms": 10})", true, eased},
        {"[1, 10, 120, 80, [0.25, 0.1, 0.25, 1.0]]", true, eased},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.json) {
            auto shape = from_json<VietnameseToneShape>(c.text);
            ASSERT_TRUE(shape.has_value()) << shape.error().to_string();
            EXPECT_EQ(*shape, c.expected);
        } else {
            auto shape = from_ron<VietnameseToneShape>(c.text);
            ASSERT_TRUE(shape.has_value()) << shape.error().to_string();
            EXPECT_EQ(*shape, c.expected);
        }
    }
}

TEST(VietnameseToneShape, ReadFailures) {
    struct Case {
        std::string_view text;
        bool json;
        std::string message;
    };
    // Easing needs exactly four numbers, and a JSON array that is too long is reported with its
    // full length, here 5. A surplus element in the positional form of the struct itself is
    // reported as trailing characters instead. RON checks a struct name when one is given,
    // although it may be left out.
    const std::vector<Case> cases = {
        {"(easing: (0.0, 0.0, 1.0))", false, "Expected a tuple of 4 elements but found 3 elements"},
        {"(easing: [0.0, 0.0, 0.58, 1.0])", false, "Expected opening `(`"},
        {"(attack_ms: 1.0, attack_ms: 2.0)", false,
         "Unexpected duplicate field named `attack_ms` in `VietnameseToneShape`"},
        {"Shape()", false, "Expected struct `VietnameseToneShape` but found `Shape`"},
        {"(compression: \"1\")", false, "Expected float"},
        {R"({"easing": [0, 0, 1]})", true, "invalid length 3, expected an array of length 4"},
        {R"({"easing": [0, 0, 1, 1, 1]})", true, "invalid length 5, expected an array of length 4"},
        {R"({"attack_ms": 1, "attack_ms": 2})", true, "duplicate field `attack_ms`"},
        {"[1, 2, 3, 4, [0, 0, 1, 1], 6]", true, "trailing characters"},
        {"true", true, "invalid type: boolean `true`, expected struct VietnameseToneShape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.json) {
            auto shape = from_json<VietnameseToneShape>(c.text);
            ASSERT_FALSE(shape.has_value());
            EXPECT_EQ(shape.error().message, c.message);
        } else {
            auto shape = from_ron<VietnameseToneShape>(c.text);
            ASSERT_FALSE(shape.has_value());
            EXPECT_EQ(shape.error().message(), c.message);
        }
    }
}

TEST(VietnameseToneShape, ValidityEdges) {
    struct Case {
        std::string_view name;
        void (*change)(VietnameseToneShape&);
        bool valid;
    };
    // The upper limits, 1 for compression and easing and 2000 for the times, are themselves valid;
    // nextafter gives the closest float beyond them, which is not. Negative zero passes because it
    // compares equal to zero. The NaN rows matter because each ordered comparison with NaN is
    // false, so a check that only looks for values outside the range would let NaN through.
    const std::vector<Case> cases = {
        {"default", [](VietnameseToneShape&) {}, true},
        {"attack exactly 2000", [](VietnameseToneShape& s) { s.attack_ms = 2000.0f; }, true},
        {"compression -0.0", [](VietnameseToneShape& s) { s.compression = -0.0f; }, true},
        {"all zero",
         [](VietnameseToneShape& s) {
             s = {0.0f, 0.0f, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
         },
         true},
        {"compression 1.0000001",
         [](VietnameseToneShape& s) { s.compression = std::nextafter(1.0f, 2.0f); }, false},
        {"compression 1.5", [](VietnameseToneShape& s) { s.compression = 1.5f; }, false},
        {"negative release", [](VietnameseToneShape& s) { s.release_ms = -0.001f; }, false},
        {"plateau 2000.0002",
         [](VietnameseToneShape& s) { s.plateau_ms = std::nextafter(2000.0f, 3000.0f); }, false},
        {"easing 1.01", [](VietnameseToneShape& s) { s.easing[3] = 1.01f; }, false},
        {"NaN compression", [](VietnameseToneShape& s) { s.compression = kNaN; }, false},
        {"NaN attack", [](VietnameseToneShape& s) { s.attack_ms = kNaN; }, false},
        {"infinite release", [](VietnameseToneShape& s) { s.release_ms = kInf; }, false},
        {"-inf plateau", [](VietnameseToneShape& s) { s.plateau_ms = -kInf; }, false},
        {"NaN easing", [](VietnameseToneShape& s) { s.easing[1] = kNaN; }, false},
        {"infinite easing", [](VietnameseToneShape& s) { s.easing[0] = kInf; }, false},
    };
    for (const Case& c : cases) {
        VietnameseToneShape shape;
        c.change(shape);
        EXPECT_EQ(shape.is_valid(), c.valid) << c.name;
    }
}

// Puts NaN into each of the eight numbers in turn, so a field left out of the comparison would
// show. The loop bound must match the length of the pointer array.
TEST(VietnameseToneShape, EqualityIsIeee) {
    for (int field = 0; field < 8; ++field) {
        VietnameseToneShape shape;
        float* numbers[] = {&shape.compression, &shape.attack_ms, &shape.release_ms,
                            &shape.plateau_ms,  &shape.easing[0], &shape.easing[1],
                            &shape.easing[2],   &shape.easing[3]};
        *numbers[field] = kNaN;
        const VietnameseToneShape copy = shape;
        EXPECT_FALSE(shape == copy) << field;
        // Even an object compared with itself must differ, which rules out a shortcut by address
        // or a comparison of raw bytes.
        EXPECT_FALSE(shape == shape) << field;
    }
    VietnameseToneShape negative_zero;
    // The opposite case: the bits differ from the default's 0.0, yet the shapes are equal.
    negative_zero.easing[0] = -0.0f;
    EXPECT_EQ(negative_zero, VietnameseToneShape{});
    VietnameseToneShape other;
    other.easing[3] = 0.5f;
    EXPECT_NE(other, VietnameseToneShape{});
}

TEST(VietnameseToneShape, FloatsKeepTheirBitsThroughRon) {
    // Infinite times and a plateau above 2000 would not count as valid, yet they are written and
    // read back: the RON functions do not apply the validity check. The value 1e-7 is written out
    // in plain decimals, without an exponent.
    VietnameseToneShape shape{-0.0f, kInf, -kInf, 2000.0002f, {0.1f, 1e-7f, 0.58f, 1.0f}};
    const std::string text = to_ron(shape);
    EXPECT_EQ(text,
              "(compression:-0.0,attack_ms:inf,release_ms:-inf,plateau_ms:2000.0002,"
              "easing:(0.1,0.0000001,0.58,1.0))");
    auto back = from_ron<VietnameseToneShape>(text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    // Ordinary equality cannot tell -0.0 from 0.0, so the sign is checked in the bits, and the
    // second writing compares the remaining fields as text.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->compression), 0x80000000u);
    EXPECT_EQ(to_ron(*back), text);
}

// ---- PluginLayer ---------------------------------------------------------------

TEST(PluginLayer, RonForms) {
    const std::vector<PluginLayer> layers = {{"demo.filter", true}, {"x\"y", false}};
    EXPECT_EQ(to_ron(layers),
              R"([(package_id:"demo.filter",enabled:true),(package_id:"x\"y",enabled:false)])");
    EXPECT_EQ(to_ron(std::vector<PluginLayer>{}), "[]");
    // The score configuration adds the struct name, CRLF line ends, a two-space indent and a comma
    // after the last field, all of which the compact form leaves out.
    EXPECT_EQ(to_ron(layers[0], ron::WriterConfig::score()),
              "PluginLayer(\r\n  package_id: \"demo.filter\",\r\n  enabled: true,\r\n)");

    struct Case {
        std::string_view text;
        std::vector<PluginLayer> expected;
    };
    // A layer that does not mention `enabled` is on. Field order is free, the struct name is
    // optional, unknown fields are skipped and a trailing comma is allowed. The last row reads
    // back the compact text written above.
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"([(package_id: "a")])", {{"a", true}}},
        {R"([PluginLayer(enabled: false, package_id: "a", note: "x",),])", {{"a", false}}},
        {R"([(package_id:"demo.filter",enabled:true),(package_id:"x\"y",enabled:false)])", layers},
    };
    for (const Case& c : cases) {
        auto read = from_ron<std::vector<PluginLayer>>(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(PluginLayer, RonFailures) {
    struct Case {
        std::string_view text;
        std::string error;
    };
    // Unlike the tone shape's fields, `package_id` has no default. Its absence is reported at the
    // closing parenthesis, column 16 in the first row, where the struct ends without it. Ranges
    // exclude their end: the second `package_id` fills columns 20 to 29 and is reported as
    // 1:20-1:30.
    const std::vector<Case> cases = {
        {"[(enabled: true)]", "1:16: Unexpected missing field named `package_id` in `PluginLayer`"},
        {R"([(package_id: "a", package_id: "b")])",
         "1:20-1:30: Unexpected duplicate field named `package_id` in `PluginLayer`"},
        {R"([Layer(package_id: "a")])", "1:2-1:7: Expected struct `PluginLayer` but found `Layer`"},
        {R"([(package_id: "a", enabled: 1)])", "1:29: Expected boolean"},
        {R"((package_id: "a"))", "1:1: Expected opening `[`"},
    };
    for (const Case& c : cases) {
        auto read = from_ron<std::vector<PluginLayer>>(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().to_string(), c.error) << c.text;
    }
}

TEST(PluginLayer, JsonForms) {
    struct Case {
        std::string_view text;
        std::vector<PluginLayer> expected;
    };
    // Layers may also be positional arrays: "a" alone leaves `enabled` at true, while the second
    // element of the other sets it to false.
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"([{"package_id": "a"}])", {{"a", true}}},
        {R"([{"enabled": false, "package_id": "a", "x": [{}]}])", {{"a", false}}},
        {R"([["a"], ["b", false]])", {{"a", true}, {"b", false}}},
    };
    for (const Case& c : cases) {
        auto read = from_json<std::vector<PluginLayer>>(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(PluginLayer, JsonFailures) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    // An empty array fails because the required id is missing. A third element is an error,
    // although an unknown key in the object form is skipped. The number 1 is not taken as a
    // boolean.
    const std::vector<Case> cases = {
        {R"({"package_id": "a"})", "invalid type: map, expected a sequence"},
        {"[[]]", "invalid length 0, expected struct PluginLayer with 2 elements"},
        {R"([["a", true, 3]])", "trailing characters"},
        {R"(["a"])", "invalid type: string \"a\", expected struct PluginLayer"},
        {R"([{"enabled": true}])", "missing field `package_id`"},
        {R"([{"package_id": "a", "package_id": "b"}])", "duplicate field `package_id`"},
        {R"([{"package_id": "a", "enabled": 1}])", "invalid type: integer `1`, expected a boolean"},
    };
    for (const Case& c : cases) {
        auto read = from_json<std::vector<PluginLayer>>(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
    }
}

// ---- ReferenceSettings ---------------------------------------------------------

TEST(ReferenceSettings, ImportTextAndDefaults) {
    ReferenceSettings imported;
    // The path holds single backslashes, doubled here by C++; the raw string below shows that RON
    // text doubles them as well.
    imported.source_path = "D:\\takes\\ref.wav";
    EXPECT_EQ(imported.to_ron_string().value_or(""),
              R"((source_path:"D:\\takes\\ref.wav",offset_frames:0,gain:1.0,pan:0.0,mute:false))");

    struct Case {
        std::string_view text;
        ReferenceSettings expected;
    };
    // Each field has a default, so "()" is a complete record. A comment may follow the value, and
    // unknown fields are skipped even when they hold nested values.
    const std::vector<Case> cases = {
        {"()", {}},
        {"ReferenceSettings() // note", {}},
        {"(gain: 2, volume: 3.0, extra: Some([()]))", {"", 0, 2.0f, 0.0f, false}},
        {"(mute: true, pan: -1, offset_frames: -48000, source_path: \"a\")",
         {"a", -48000, 1.0f, -1.0f, true}},
    };
    for (const Case& c : cases) {
        auto read = ReferenceSettings::from_ron_str(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(ReferenceSettings, ReadFailures) {
    struct Case {
        std::string_view text;
        std::string error;
    };
    // The whole text must be used up: after "()" and a space, the stray x at column 4 is an error.
    // The refused offset is 2^63, one more than a signed 64-bit integer can hold.
    const std::vector<Case> cases = {
        {"() x", "1:4: Non-whitespace trailing characters"},
        {"(gain: 1.0) ()", "1:13: Non-whitespace trailing characters"},
        {"Settings()", "1:1-1:9: Expected struct `ReferenceSettings` but found `Settings`"},
        {"(mute: false, mute: true)",
         "1:15-1:19: Unexpected duplicate field named `mute` in "
         "`ReferenceSettings`"},
        {"(offset_frames: 9223372036854775808)", "1:17-1:36: Integer is out of bounds"},
        {"", "1:1: Expected opening `(` for struct `ReferenceSettings`"},
    };
    for (const Case& c : cases) {
        auto read = ReferenceSettings::from_ron_str(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().to_string(), c.error) << c.text;
    }
}

TEST(ReferenceSettings, AwkwardPathsRoundTrip) {
    // Covers quotes, real line breaks and tabs, a backslash just before the closing quote, and a
    // combining accent that must come back as the same bytes, not merged with its letter.
    for (const std::string_view path :
         {"C:\\a \"quoted\" take\\ref.wav", "line\nbreak\r\n.wav", "it's\ttabbed\\", "cân\u0301"}) {
        ReferenceSettings settings;
        settings.source_path = std::string(path);
        // The lowest 64-bit value has no positive counterpart in the same type, so a reader that
        // parsed the digits as signed and then negated them would overflow.
        settings.offset_frames = std::numeric_limits<std::int64_t>::min();
        settings.gain = 0.35f;
        const std::string text = settings.to_ron_string().value_or("");
        // Line breaks inside the path must be written as escapes, which keeps the record on a
        // single line.
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        auto back = ReferenceSettings::from_ron_str(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().to_string();
        EXPECT_EQ(*back, settings) << text;
    }
}

}  // namespace
}  // namespace velmora::track
