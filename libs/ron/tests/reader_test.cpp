/*
 * Checks how records are read, using the parsers of the fixture. A table of faulty texts pins the
 * exact position and message of each failure, one generated test per row. The tests after it cover
 * defaults, required keys, number forms, extensions, comments and skipped keys by comparing parsed
 * structs with expected ones. The last part drives read_identifier_map directly, because no
 * fixture record uses it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fixture.hpp"

namespace {

using fixture::Definition;
using fixture::parse_definition;
using fixture::parse_point;

// One faulty text for parse_definition and the complete error string it must produce.
struct FailureCase {
    // Also the source of the generated test name, so labels must stay distinct after punctuation
    // and spaces have become underscores.
    const char* label;
    std::string text;
    // Lines and columns count from 1 and a range excludes its end, so `Def` at the start is
    // 1:1-1:4. Columns count characters, not bytes: two three-byte characters before `gain: x` put
    // the x at column 22, where bytes would give 26.
    std::string error;  // "position: message"
};

// Every failure a record reader reports on its own account, with its position.
const FailureCase kFailures[] = {
    {"another struct name", R"(Def(schema: "x"))",
     "1:1-1:4: Expected struct `Definition` but found `Def`"},
    {"differently capitalised name", "definition()",
     "1:1-1:11: Expected struct `Definition` but found `definition`"},
    {"empty text", "", "1:1: Expected opening `(` for struct `Definition`"},
    {"only a comment", "  // nothing here\n", "2:1: Expected opening `(` for struct `Definition`"},
    {"nested struct without parenthesis", "(shape: 3)",
     "1:9: Expected opening `(` for struct `Shape`"},
    {"explicit names, top name missing", "#![enable(explicit_struct_names)]\n(schema: \"x\")",
     "2:1: Expected the explicit struct name `Definition`, but none was found"},
    {"explicit names, nested name missing",
     "#![enable(explicit_struct_names)]\nDefinition(shape: ())",
     "2:19: Expected the explicit struct name `Shape`, but none was found"},
    {"duplicate key", "(gain: 1, gain: 2)",
     "1:11-1:15: Unexpected duplicate field named `gain` in `Definition`"},
    {"duplicate key, equal values", "(layers: [(package_id: \"a\", package_id: \"a\")])",
     "1:29-1:39: Unexpected duplicate field named `package_id` in `Layer`"},
    {"key without colon", "(gain 1)", "1:7: Expected colon"},
    {"missing comma", "(gain: 1 mute: true)", "1:10: Expected comma"},
    {"cut short after an entry", "(gain: 1", "1:9: Expected comma"},
    {"list left open", "(language_fallbacks: [\"en\"", "1:27: Expected comma"},
    {"key not an identifier", "(3: 1)", "1:2: Expected identifier"},
    {"Some left open", "(model_id: Some(\"a\" x))", "1:21: Expected closing `)`"},
    {"newtype left open", "(channel: MidiChannel(3 4))", "1:25: Expected closing `)`"},
    {"bare optional value", "(model_id: \"a\")", "1:12: Expected option"},
    {"list bracket missing", "(language_fallbacks: \"en\")", "1:22: Expected opening `[`"},
    {"list closed by a parenthesis", "(language_fallbacks: [\"en\", )",
     "1:29: Expected closing `]`"},
    {"map brace missing", "(params: [])", "1:10: Expected opening `{`"},
    {"map closed by a bracket", "(params: {\"a\": \"b\", ])", "1:21: Expected closing `}`"},
    {"map key not a string", "(params: {a: \"b\"})", "1:11: Expected string"},
    {"map key without colon", "(params: {\"a\" \"b\"})", "1:15: Expected colon"},
    {"string expected", "(schema: 1)", "1:10: Expected string"},
    {"boolean expected", "(mute: 1)", "1:8: Expected boolean"},
    {"integer expected", "(threads: \"8\")", "1:11: Expected integer"},
    {"fractional integer", "(threads: 1.5)", "1:11: Expected integer"},
    {"float expected", "(gain: \"x\")", "1:8: Expected float"},
    {"u8 256", "(midi: 256)", "1:8-1:11: Integer is out of bounds"},
    {"u32 -1", "(pitch_seed: -1)", "1:14-1:16: Integer is out of bounds"},
    {"i64 overflow", "(offset: 9223372036854775808)", "1:10-1:29: Integer is out of bounds"},
    {"i64 underflow", "(offset: -9223372036854775809)", "1:10-1:30: Integer is out of bounds"},
    {"u64 overflow", "(threads: 18446744073709551616)", "1:11-1:31: Integer is out of bounds"},
    {"unterminated string", "(schema: \"abc", "1:10: Expected end of string"},
    {"end where a key must begin", "(schema: \"a\",", "1:14: Unexpected end of RON"},
    {"end after the opening", "(", "1:2: Unexpected end of RON"},
    {"unclosed block comment", "/* a /* b */ (", "1:1: Unclosed block comment"},
    {"trailing characters", "() x", "1:4: Non-whitespace trailing characters"},
    {"a second record", "()()", "1:3: Non-whitespace trailing characters"},
    {"attribute without bang", "#[enable(implicit_some)] ()",
     "1:2: Expected an `#![enable(...)]` attribute"},
    {"attribute not enable", "#![disable(implicit_some)] ()",
     "1:4: Expected an `#![enable(...)]` attribute"},
    {"attribute left open", "#![enable(implicit_some) ()",
     "1:26: Expected closing `)]` after the enable attribute"},
    {"unknown extension", "#![enable(magic)] ()", "1:11-1:16: No RON extension named `magic`"},
    {"nested record lacks a required key", "(layers: [(enabled: true)])",
     "1:25: Unexpected missing field named `package_id` in `Layer`"},
    {"unknown enum variant", "(slur: Some(start))",
     "1:13-1:18: Unexpected variant named `start` in enum `SlurEdge`, expected either `Start` "
     "or `Stop` instead"},
    {"enum variant quoted", "(slur: Some(\"Start\"))", "1:13: Expected identifier"},
    {"bare newtype", "(channel: 3)", "1:11: Expected opening `(` for struct `MidiChannel`"},
    {"newtype under another name", "(channel: Channel(3))",
     "1:11-1:18: Expected struct `MidiChannel` but found `Channel`"},
    {"short tuple", "(shape: (easing: (0.0, 1.0)))",
     "1:18-1:28: Expected a tuple of 4 elements but found 2 elements"},
    {"tuple not parenthesised", "(shape: (easing: [0.0, 0.0, 0.58, 1.0]))",
     "1:18: Expected opening `(`"},
    {"malformed skipped value", "(comment: [1 2])", "1:14: Expected comma"},
    {"skipped value with a bad number", "(comment: 12abc)", "1:11: Expected integer"},
    {"skipped value cut short", "(comment: ", "1:11: Unexpected end of RON"},
    {"skipped value, stray closer", "(comment: ])", "1:11: Unexpected char \"]\""},
    {"bad escape", R"((schema: "\q"))", "1:11-1:13: Invalid escape sequence"},
    {"bad unicode escape", R"((schema: "\u{d800}"))", "1:11-1:19: Invalid escape sequence"},
    {"char of two characters", "(mark: 'ab')", "1:8: Expected char"},
    {"float underscore", "(gain: 1_000.5)", "1:8: Unexpected underscore in float"},
    {"integer leading underscore", "(threads: 0x_1)",
     "1:11: Unexpected leading underscore in a number"},
    {"CR LF lines", "(\r\n  gain: x\r\n)", "2:9: Expected float"},
    {"columns count characters", "(schema: \"\xe1\xbb\x85\xe1\xbb\x85\", gain: x)",
     "1:22: Expected float"},
    {"invalid UTF-8", "(schema: \"\xff\")", "1:11: Invalid UTF-8"},
    {"unexpected character", "(gain: @)", "1:8: Unexpected char \"@\""},
};

// Adds no state of its own. Each row of kFailures runs as a separate test, so one failing row does
// not hide the others.
class RonReaderFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(RonReaderFailures, ReportsPositionAndMessage) {
    const FailureCase& c = GetParam();
    const auto result = parse_definition(c.text);
    // Must be an assertion that stops the test, since error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(result.has_value()) << c.label;
    // The whole string is compared, so a change in either the wording or the position of a message
    // has to be carried into the table.
    EXPECT_EQ(result.error().to_string(), c.error) << c.label;
}

// The full test names look like `Table/RonReaderFailures.ReportsPositionAndMessage/u8_256`.
INSTANTIATE_TEST_SUITE_P(Table, RonReaderFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique. `u32 -1` becomes `u32__1`,
                             // with one underscore for the space and one for the minus sign.
                             std::string name;
                             // The cast inside the loop is needed because std::isalnum is
                             // undefined for negative values other than EOF, which a plain char
                             // can hold.
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(RonReader, RequiredKeysAreCheckedInTableOrder) {
    // Both keys are missing, but the error names just the first one in the table. Its position is
    // that of the closing parenthesis, column 2 here and column 15 in the next text, because a key
    // can only be called missing once the record ends.
    EXPECT_EQ(parse_point("()").error().to_string(),
              "1:2: Unexpected missing field named `position` in `PitchPoint`");
    EXPECT_EQ(parse_point("(position: 0.5)").error().to_string(),
              "1:15: Unexpected missing field named `cents` in `PitchPoint`");
    // Text order is free even for required keys, and the unknown key extra is skipped.
    EXPECT_EQ(parse_point("(cents: 1, position: 0.5, extra: [()])").value(),
              (fixture::Point{0.5f, 1.0f}));
}

TEST(RonReader, EmptyRecordReadsAsDefault) {
    // The defaulted comparison covers all members, so this would notice a single default changed
    // by the reader.
    EXPECT_EQ(parse_definition("()").value(), Definition{});
    // Whitespace is allowed around the name, between it and the parenthesis, and inside an empty
    // record.
    EXPECT_EQ(parse_definition(" Definition ( ) ").value(), Definition{});
}

TEST(RonReader, FloatFieldsTakeIntegersOfEveryBase) {
    // The expected values follow from the base: `-0o17` is -(8 + 7) = -15, `0b101` is 4 + 1 = 5
    // and `0xf_f` is 255. Underscores are fine in integers, while kFailures shows them refused in
    // `1_000.5`. The 16-digit hex number is 2^64 - 1, which a float rounds to 2^64 on both sides
    // of the comparison.
    const struct {
        const char* text;
        float gain;
        double bpm;
    } cases[] = {
        {"(gain: 0x10, bpm: 0b101)", 16.0f, 5.0},
        {"(gain: -0o17, bpm: +0xf_f)", -15.0f, 255.0},
        {"(gain: 0xFFFFFFFFFFFFFFFF, bpm: -9_000)", 18446744073709551615.0f, -9000.0},
    };
    for (const auto& c : cases) {
        const auto d = parse_definition(c.text);
        ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error().to_string();
        EXPECT_EQ(d->gain, c.gain) << c.text;
        EXPECT_EQ(d->bpm, c.bpm) << c.text;
    }
    // This is 2^64, one more than 64 bits hold. An integer literal keeps its integer range even in
    // a float field, so it is refused although a float could represent it.
    EXPECT_EQ(parse_definition("(gain: 0x1_0000_0000_0000_0000)").error().to_string(),
              "1:8-1:31: Integer is out of bounds");
}

TEST(RonReader, ReadsEveryFieldFormWithCommentsAndTrailingCommas) {
    // Sets each field to something other than its default, so that a field left unread would show.
    // The forms vary on purpose: CR LF line ends, a nested block comment, a raw string with quotes
    // inside, signs, number bases, and trailing commas in options, tuples, newtypes and records.
    // The key unknown holds forms that no field takes, such as a byte string and a named tuple,
    // and must be skipped as a whole.
    const std::string text =
        "// a leading comment\r\n"
        "Definition( /* block /* nested */ comment */\r\n"
        "  schema: r#\"say \"hi\"\"#,\r\n"
        "  threads: 0x10,\r\n"
        "  pitch_seed: 4_294_967_295,\r\n"
        "  offset: -9223372036854775808,\r\n"
        "  midi: +255,\r\n"
        "  gain: 0.35,\r\n"
        "  bpm: 90,\r\n"
        "  mute: true,\r\n"
        "  model_id: Some(\"voice\",),\r\n"
        "  language_fallbacks: [\"en\", \"\\u{301}\\u00e9\\x41\\t\", ],\r\n"
        "  shape: Shape(compression: 0.5, easing: (0.25, 0.5, 0.75, 1,),),\r\n"
        "  layers: [Layer(package_id: \"demo\"), (enabled: false, package_id: \"b\",)],\r\n"
        "  channel: MidiChannel(200,),\r\n"
        "  slur: Some(Stop),\r\n"
        "  params: {\"k\\\"ey\": \"v\", \"a\": \"b\",},\r\n"
        "  mark: '\\'',\r\n"
        "  unknown: Some([1, (x: 2.5, y: [\"z\"]), {3: 'c'}, b\"\\x00\", Name(1, 2)]),\r\n"
        ")  // trailing comment";
    const auto d = parse_definition(text);
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    EXPECT_EQ(d->schema, "say \"hi\"");
    EXPECT_EQ(d->threads, 16u);
    // The largest 32-bit unsigned value, written with underscores in the text.
    EXPECT_EQ(d->pitch_seed, 4294967295u);
    EXPECT_EQ(d->offset, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(d->midi, 255);
    EXPECT_EQ(d->gain, 0.35f);
    EXPECT_EQ(d->bpm, 90.0);
    EXPECT_TRUE(d->mute);
    EXPECT_EQ(d->model_id, "voice");
    EXPECT_EQ(d->language_fallbacks, (std::vector<std::string>{"en",
                                                               "\xcc\x81\xc3\xa9"
                                                               "A\t"}));
    EXPECT_EQ(d->shape, (fixture::Shape{0.5f, {0.25f, 0.5f, 0.75f, 1.0f}}));
    // The first layer leaves out enabled and keeps true. The second gives its keys in reverse
    // order.
    EXPECT_EQ(d->layers, (std::vector<fixture::Layer>{{"demo", true}, {"b", false}}));
    EXPECT_EQ(d->channel, 200);
    EXPECT_EQ(d->slur, fixture::Slur::Stop);
    EXPECT_EQ(d->params, (std::map<std::string, std::string>{{"k\"ey", "v"}, {"a", "b"}}));
    EXPECT_EQ(d->mark, U'\'');
}

TEST(RonReader, KeysInAnyOrderReadAlike) {
    // The callback gets the table index of a key, not its place in the text, so the order makes no
    // difference. `2.0` and `2` give the same float.
    EXPECT_EQ(parse_definition("(midi: 3, gain: 2.0, mute: true)").value(),
              parse_definition("(mute: true, gain: 2, midi: 3)").value());
}

TEST(RonReader, OptionsAndNewtypesFollowTheExtensions) {
    // Some around an empty string is a present value and must not be confused with None.
    EXPECT_EQ(parse_definition("(model_id: Some(\"\"))")->model_id, std::optional<std::string>(""));
    EXPECT_EQ(parse_definition("(model_id: None)")->model_id, std::nullopt);
    EXPECT_EQ(parse_definition("#![enable(implicit_some)]\n(model_id: \"a\")")->model_id, "a");
    // With implicit_some on, an explicit Some is still taken as the option itself and not as a
    // value to be wrapped.
    EXPECT_EQ(parse_definition("#![enable(implicit_some)]\n(model_id: Some(\"a\"))")->model_id,
              "a");
    // The name of a newtype may be dropped but its parentheses may not, unless unwrap_newtypes is
    // on as two lines below.
    EXPECT_EQ(parse_definition("(channel: (3))")->channel, 3);
    EXPECT_EQ(parse_definition("(channel: MidiChannel(3))")->channel, 3);
    EXPECT_EQ(parse_definition("#![enable(unwrap_newtypes)] (channel: 3)")->channel, 3);
    // Several enable attributes add up, and the list inside one may end in a comma. The bare
    // `Start` is accepted here because implicit_some stands in for the missing Some.
    EXPECT_EQ(parse_definition("#![enable(unwrap_newtypes, implicit_some,)]\n"
                               "#![enable(unwrap_variant_newtypes)]\n(slur: Start)")
                  ->slur,
              fixture::Slur::Start);
    // Both the record and its nested Shape carry their names, as explicit_struct_names demands.
    // kFailures holds the texts where one of them is missing.
    EXPECT_EQ(
        parse_definition("#![enable(explicit_struct_names)] Definition(shape: Shape(), layers: [])")
            .value(),
        Definition{});
}

TEST(RonReader, FloatFormsAndWidths) {
    struct Row {
        const char* text;
        double bpm;
    };
    // A value too large for a double becomes infinity and one too small becomes zero. Neither is
    // an error, unlike an integer out of range. A point may stand without digits before or after
    // it, as in `.5` and `2.`.
    const Row rows[] = {
        {"1", 1.0},        {"-0.0", -0.0},      {"1e3", 1000.0},
        {"1.5E-2", 0.015}, {".5", 0.5},         {"2.", 2.0},
        {"+7", 7.0},       {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},   {"inf", HUGE_VAL},   {"-inf", -HUGE_VAL},
    };
    for (const Row& row : rows) {
        const auto d = parse_definition(std::string("(bpm: ") + row.text + ")");
        ASSERT_TRUE(d.has_value()) << row.text << ": " << d.error().to_string();
        EXPECT_EQ(d->bpm, row.bpm) << row.text;
        // `-0.0 == 0.0` holds, so the equality above would not notice a lost minus sign.
        EXPECT_EQ(std::signbit(d->bpm), std::signbit(row.bpm)) << row.text;
    }
    // NaN compares unequal to everything, itself included, so it cannot be a row of the table. Its
    // sign is checked separately for both widths.
    const auto nan = parse_definition("(bpm: NaN, gain: -NaN)");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(nan->bpm));
    EXPECT_FALSE(std::signbit(nan->bpm));
    EXPECT_TRUE(std::isnan(nan->gain));
    EXPECT_TRUE(std::signbit(nan->gain));
    // The f32 field takes the nearest f32 of the text, not of its double.
    EXPECT_EQ(parse_definition("(gain: 0.1)")->gain, 0.1f);
    // 1e39 lies above the largest float, about 3.4e38, yet well within double. The range of the
    // field decides, so the result is infinity.
    EXPECT_EQ(parse_definition("(gain: 1e39)")->gain, std::numeric_limits<float>::infinity());
    EXPECT_EQ(
        parse_definition("(offset: -9223372036854775808, threads: 18446744073709551615)")->threads,
        std::numeric_limits<std::uint64_t>::max());
    // Eight one bits make 255, the largest value that midi can hold.
    EXPECT_EQ(parse_definition("(midi: 0b1111_1111)")->midi, 255);
    // A minus sign alone does not rule out an unsigned field: -0 is 0 and fits, whereas -1 is out
    // of bounds.
    EXPECT_EQ(parse_definition("(pitch_seed: -0)")->pitch_seed, 0u);
}

TEST(RonReader, UnknownKeysAreSkippedWholeAndMayRepeat) {
    // The key comment appears three times with different kinds of value. Repeating a key of the
    // table would be a duplicate field error, but unknown keys are not tracked that way. gain
    // stands between them to show that reading resumes at the right place after a nested value.
    const auto d = parse_definition(
        "(comment: \"x\", comment: [[1], {\"a\": (b: Some(c))}], gain: 2, comment: ())");
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    EXPECT_EQ(d->gain, 2.0f);
}

TEST(RonReader, TrailingWhitespaceAndCommentsAreAccepted) {
    EXPECT_TRUE(parse_definition("(gain:1.0)\r\n// end\r\n").has_value());
    EXPECT_TRUE(parse_definition("(gain:1.0) /* end */ \t\n").has_value());
    // A UTF-8 byte order mark does not count as whitespace, so even `()` is refused after one.
    EXPECT_FALSE(parse_definition("\xef\xbb\xbf()").has_value());
}

}  // namespace

namespace {

// A map keyed by bare identifiers, its entries in text order.
velmora::ron::Result<std::vector<std::pair<std::string, int>>> read_named(std::string_view text) {
    // A vector instead of a map, so that order and repeated keys remain visible to the test.
    std::vector<std::pair<std::string, int>> out;
    auto done = velmora::ron::read_document(text, [&](velmora::ron::Reader& r) {
        return r.read_identifier_map(
            [&](std::string_view key, velmora::ron::Range) -> velmora::ron::Status {
                int value = 0;
                // An error returns from this callback before the entry is added, so a key whose
                // value cannot be read leaves nothing in out.
                VELMORA_RON_TRY(r.read(value));
                // The key arrives as a view and is copied, because the entries outlive the
                // reading.
                out.emplace_back(std::string(key), value);
                return {};
            });
    });
    if (!done) {
        // The status and the result differ in their value type, so the error is moved out and
        // wrapped again.
        return std::unexpected(std::move(done).error());
    }
    return out;
}

TEST(RonReader, IdentifierMapsKeepTextOrder) {
    using Entries = std::vector<std::pair<std::string, int>>;
    // The key b occurs twice and both entries are kept. A trailing comma is allowed.
    auto entries = read_named("{b: 1, a: 2, b: 3,}");
    ASSERT_TRUE(entries.has_value()) << entries.error().to_string();
    EXPECT_EQ(*entries, (Entries{{"b", 1}, {"a", 2}, {"b", 3}}));
    auto empty = read_named(" { } ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // Quoted keys are refused here, where string maps demand them. In the last text the comma is
    // fine but `]` neither starts a key nor closes the map, and the error asks for the closing
    // brace.
    const struct {
        const char* text;
        const char* error;
    } failures[] = {
        {"{\"a\": 1}", "1:2: Expected identifier"}, {"{a 1}", "1:4: Expected colon"},
        {"{a: 1 b: 2}", "1:7: Expected comma"},     {"[a: 1]", "1:1: Expected opening `{`"},
        {"{a: 1, ]", "1:8: Expected closing `}`"},
    };
    for (const auto& f : failures) {
        auto e = read_named(f.text);
        ASSERT_FALSE(e.has_value()) << f.text;
        EXPECT_EQ(e.error().to_string(), f.error) << f.text;
    }
}

}  // namespace
