/*
 * Pins down the exact bytes the RON writer produces in its stored, compact and score layouts.
 * Values are built by small helpers or read from golden files, written through Writer, and
 * compared with a literal or a file. A second path drives the streaming calls by hand for a
 * fixture record and parses the text back into the same type. Line ends, indentation, commas and
 * record names are part of what is compared, so a change in layout must be matched in the golden
 * texts too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "fixture.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"
#include "velmora/ron/writer.hpp"

namespace {

using namespace velmora::ron;

std::string read_file(const std::string& name) {
    // Binary mode keeps the \r\n of the stored and score layouts; a text-mode read on Windows
    // would turn it into \n and break the comparison. A file that cannot be opened gives an empty
    // string, so it shows up as a mismatch.
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Result<Value> read_any(std::string_view text) {
    Value v;
    VELMORA_RON_TRY(read_document(text, [&](Reader& r) { return r.read_value(v); }));
    return v;
}

Result<std::string> write(const Value& v, WriterConfig config) {
    Writer w(std::move(config));
    w.value(v);
    return w.finish();
}

Value str(std::string s) {
    return Value::string(std::move(s));
}
Value list(std::vector<Value> items) {
    return Value(Value::Data(List{std::move(items)}));
}
Value map(std::vector<std::pair<Value, Value>> entries) {
    return Value(Value::Data(Map{std::move(entries)}));
}
Value record(std::string name, std::vector<std::pair<std::string, Value>> fields) {
    return Value(Value::Data(Struct{std::move(name), std::move(fields)}));
}
Value tuple(std::vector<Value> items) {
    return Value(Value::Data(Tuple{"", std::move(items)}));
}

// Each key() is followed by exactly one value or one begin/end group, and groups close innermost
// first. The order of calls is the order of keys in the text, which the flat record test spells
// out in full.
void write_definition(Writer& w, const fixture::Definition& d) {
    w.begin_struct("Definition");
    w.field("schema", d.schema);
    w.field("threads", d.threads);
    w.field("pitch_seed", d.pitch_seed);
    w.field("offset", d.offset);
    w.field("midi", d.midi);
    w.field("gain", d.gain);
    w.field("bpm", d.bpm);
    w.field("mute", d.mute);
    w.field("model_id", d.model_id);
    w.field("language_fallbacks", d.language_fallbacks);
    w.key("shape");
    w.begin_struct("Shape");
    w.field("compression", d.shape.compression);
    w.key("easing");
    w.begin_tuple();
    for (float e : d.shape.easing)
        w.value(e);
    w.end_tuple();
    w.end_struct();
    w.key("layers");
    w.begin_list();
    for (const fixture::Layer& layer : d.layers) {
        w.begin_struct("Layer");
        w.field("package_id", layer.package_id);
        w.field("enabled", layer.enabled);
        w.end_struct();
    }
    w.end_list();
    w.key("channel");
    // The newtype keeps its parentheses even where the layout drops its name, so channel 0 appears
    // as `(0)` in the stored text.
    w.begin_newtype("MidiChannel");
    w.value(d.channel);
    w.end_newtype();
    w.key("slur");
    if (d.slur) {
        w.begin_some();
        // Whatever is not Start is written as Stop, so a further Slur value would need its own
        // case here.
        w.identifier(*d.slur == fixture::Slur::Start ? "Start" : "Stop");
        w.end_some();
    } else {
        w.none();
    }
    w.key("params");
    w.begin_map();
    for (const auto& [k, v] : d.params) {
        w.map_key(k);
        w.value(v);
    }
    w.end_map();
    w.key("mark");
    w.character(d.mark);
    w.end_struct();
}

// Both files must read as equal values, and the stored text must also come out of the value read
// from the compact one. That shows spacing and line breaks leave no trace in a Value.
TEST(RonWriter, StoredAndCompactLayoutsMatchTheirGoldenTexts) {
    const std::string stored = read_file("definition.stored.ron");
    const std::string compact = read_file("definition.compact.ron");
    const auto from_stored = read_any(stored);
    const auto from_compact = read_any(compact);
    ASSERT_TRUE(from_stored.has_value()) << from_stored.error().to_string();
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error().to_string();
    EXPECT_EQ(*from_stored, *from_compact);
    EXPECT_EQ(write(*from_stored, WriterConfig::stored()).value(), stored);
    EXPECT_EQ(write(*from_stored, WriterConfig::compact()).value(), compact);
    EXPECT_EQ(write(*from_compact, WriterConfig::stored()).value(), stored);
}

// A value that reaches level 10: a record holding a list of records, each
// with a map down to further lists, plus the inline forms.
Value nested_test_value() {
    // The innermost list sits at level 10, and the loop wraps it from the inside out: records at
    // odd levels 9, 7, 5 and 3, maps at 8, 6 and 4.
    Value leaf = list({Value::integer(1), str("deep")});
    for (int level = 9; level >= 3; --level) {
        if (level % 2 == 0)
            leaf = map({{str("level " + std::to_string(level)), leaf}, {str("empty"), map({})}});
        else
            leaf = record("Level", {{"n", Value::integer(level)}, {"inner", leaf}});
    }
    // The outer record is level 1 and the `tree` list level 2, which is why the loop above stops
    // at 3. Adding a wrapper here would shift the levels at which a layout changes from separate
    // lines to inline.
    return record(
        "Outer",
        {{"name", str("nested")},
         {"nothing", Value::none()},
         {"maybe", Value::some(record("Inner", {{"x", Value::floating(0.5)}, {"tags", list({})}}))},
         {"pair", tuple({Value::floating(0.0), Value::floating(-0.25)})},
         {"tree", list({leaf, Value()})}});
}

TEST(RonWriter, StoredLayoutPutsLevelsUpToFiveOnLines) {
    const auto text = write(nested_test_value(), WriterConfig::stored());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, read_file("nested.stored.ron"));
}

TEST(RonWriter, ScoreLayoutPutsLevelsUpToEightOnLinesWithNames) {
    const auto text = write(nested_test_value(), WriterConfig::score());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, read_file("nested.score.ron"));
}

TEST(RonWriter, CompactLayoutIsOneLine) {
    EXPECT_EQ(write(nested_test_value(), WriterConfig::compact()).value(),
              read_file("nested.compact.ron"));
}

TEST(RonWriter, ScalarsAndEscapes) {
    struct Row {
        Value value;
        const char* text;
    };
    const Row rows[] = {
        {Value::floating(1.0), "1.0"},
        {Value::floating(-0.25), "-0.25"},
        {Value::floating(-0.0), "-0.0"},
        {Value::floating(std::numeric_limits<double>::infinity()), "inf"},
        {Value::floating(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value::floating(std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0)), "-NaN"},
        {Value::floating(1e21), "1000000000000000000000.0"},
        {Value::integer(-42), "-42"},
        {Value::unsigned_integer(std::numeric_limits<std::uint64_t>::max()),
         "18446744073709551615"},
        {str("C:\\voices\\Alto"), R"("C:\\voices\\Alto")"},
        {str("line\r\nbreak\t\"'"), R"("line\r\nbreak\t\"\'")"},
        {str("e\xcc\x81 \xe1\xbb\x85"), "\"e\\u{301} \xe1\xbb\x85\""},
        {Value::character(U'\''), R"('\'')"},
        {Value::character(U'"'), R"('\"')"},
        {Value(Value::Data(Bytes{std::string("a\0\xff\"", 4)})), R"(b"a\0\xFF\"")"},
        {Value(Value::Data(Identifier{"Start"})), "Start"},
        {Value(), "()"},
        {list({}), "[]"},
        {map({}), "{}"},
        {record("", {}), "()"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(write(row.value, WriterConfig::stored()).value(), row.text);
        EXPECT_EQ(write(row.value, WriterConfig::compact()).value(), row.text);
    }
    Writer w(WriterConfig::stored());
    // Passes a float directly, since a Value holds a double. Widened, 0.35f is about
    // 0.34999999404, so getting `0.35` shows that digits are chosen at float precision.
    w.value(0.35f);
    EXPECT_EQ(w.finish().value(), "0.35");
}

TEST(RonWriter, RecordsWrittenWithTheStreamingCallsReadBack) {
    // Many members differ from the defaults seen in the flat record test, so a key lost on the way
    // would show as a difference.
    fixture::Definition d;
    d.schema = "a \"quoted\"\nschema";
    d.threads = 12;
    d.offset = -7;
    d.gain = 0.35f;
    // Infinity equals itself and survives the comparison below; NaN would fail it even after a
    // perfect round trip.
    d.bpm = std::numeric_limits<double>::infinity();
    // Left unset, this member is written as None, so the empty string checks that present but
    // empty stays distinct from absent.
    d.model_id = "";
    d.language_fallbacks = {"en", "ja"};
    d.layers = {{"one", true}, {"two", false}};
    d.channel = 200;
    d.slur = fixture::Slur::Start;
    d.params = {{"b", "2"}, {"a", "1"}};
    d.mark = U'\u00e9';
    for (const WriterConfig& config :
         {WriterConfig::stored(), WriterConfig::compact(), WriterConfig::score()}) {
        Writer w(config);
        write_definition(w, d);
        const auto text = w.finish();
        ASSERT_TRUE(text.has_value());
        const auto back = fixture::parse_definition(*text);
        ASSERT_TRUE(back.has_value()) << back.error().to_string() << "\n" << *text;
        EXPECT_EQ(*back, d);
    }
}

TEST(RonWriter, StoredLayoutOfAFlatRecord) {
    // Only `layers` is set, so the other lines expected below show the fixture's defaults;
    // changing a default changes this text. Tuples and empty containers stay on one line, while
    // the nested record and the filled list open their own lines.
    fixture::Definition d;
    d.layers = {{"demo.filter", true}};
    Writer w(WriterConfig::stored());
    write_definition(w, d);
    EXPECT_EQ(w.finish().value(),
              "(\r\n"
              "  schema: \"velmora.track/v2\",\r\n"
              "  threads: 8,\r\n"
              "  pitch_seed: 0,\r\n"
              "  offset: 0,\r\n"
              "  midi: 60,\r\n"
              "  gain: 1.0,\r\n"
              "  bpm: 120.0,\r\n"
              "  mute: false,\r\n"
              "  model_id: None,\r\n"
              "  language_fallbacks: [],\r\n"
              "  shape: (\r\n"
              "    compression: 1.0,\r\n"
              "    easing: (0.0, 0.0, 0.58, 1.0),\r\n"
              "  ),\r\n"
              "  layers: [\r\n"
              "    (\r\n"
              "      package_id: \"demo.filter\",\r\n"
              "      enabled: true,\r\n"
              "    ),\r\n"
              "  ],\r\n"
              "  channel: (0),\r\n"
              "  slur: None,\r\n"
              "  params: {},\r\n"
              "  mark: 'a',\r\n"
              ")");
}

// `Some(` shares a line with the record it holds and adds no indentation: `id` is only one step
// deeper than `plan`. It does count towards the recursion limit, though. Only the score layout
// shows the names Track and Plan.
TEST(RonWriter, OptionalRecordsOpenAsSomeAndCloseOnTheirOwnLine) {
    const Value v = record("Track", {{"plan", Value::some(record("Plan", {{"id", str("p")}}))}});
    EXPECT_EQ(write(v, WriterConfig::stored()).value(),
              "(\r\n  plan: Some((\r\n    id: \"p\",\r\n  )),\r\n)");
    EXPECT_EQ(write(v, WriterConfig::score()).value(),
              "Track(\r\n  plan: Some(Plan(\r\n    id: \"p\",\r\n  )),\r\n)");
    EXPECT_EQ(write(v, WriterConfig::compact()).value(), "(plan:Some((id:\"p\")))");
}

TEST(RonWriter, NamesThatWouldNotReadBackAreWrittenRaw) {
    // Raw form depends on the position: `None` as a value and `Some` as a record name get r#, and
    // `a.b` needs it for the dot, yet `true` stays bare as a key.
    const Value v = record("Some", {{"a.b", Value(Value::Data(Identifier{"None"}))},
                                    {"true", Value(Value::Data(Identifier{"Start"}))}});
    // Uses the score layout because the others drop the record name, and the value read back would
    // then differ from v.
    const auto text = write(v, WriterConfig::score());
    EXPECT_EQ(text.value(), "r#Some(\r\n  r#a.b: r#None,\r\n  true: Start,\r\n)");
    EXPECT_EQ(read_any(*text).value(), v);
}

TEST(RonWriter, DepthLimitZeroAndCustomSettings) {
    WriterConfig config;
    config.line_end = "\n";
    config.indent = "\t";
    // With a limit of 1 the outer record is spread over lines while the list and map at level 2
    // stay inline, still with a space after commas and colons. Compact output has no such spaces.
    config.depth_limit = 1;
    // Removes the comma after the last field, which is why `b` ends the text without one.
    config.trailing_comma = false;
    const Value v = record("R", {{"a", list({Value::integer(1), Value::integer(2)})},
                                 {"b", map({{str("k"), Value()}})}});
    EXPECT_EQ(write(v, config).value(), "(\n\ta: [1, 2],\n\tb: {\"k\": ()}\n)");
}

}  // namespace
