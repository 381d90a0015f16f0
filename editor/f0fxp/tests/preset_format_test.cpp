/*
 * Pins the text form of a preset in both directions: the exact layout the writer produces, the
 * spellings the reader accepts, and the messages and positions it gives when it refuses. Presets
 * are built in memory, written with to_ron_string, parsed back and compared by value, while the
 * reader's own cases start from text written by hand. Parsing uses an empty catalogue, so
 * parameter values are not checked against controls. Writer and reader share one nesting limit,
 * tested on both sides of its edge.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/base/fs.hpp"
#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {
namespace {

// The build has to define this macro as the folder of the golden files.
const std::filesystem::path kData = VELMORA_F0FXP_TEST_DATA_DIR;

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string. After a failed read the empty text goes on to the caller's comparison.
std::string golden(const char* name) {
    auto text = base::read_file(kData / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

// The golden file and the four spellings in the reader test describe this same preset, so a change
// here means changing them too.
F0FxPreset one_layer() {
    F0FxPreset preset;
    preset.layers = {{"velmora.vibrato", true}};
    preset.parameters["velmora.vibrato"]["depth"] = 0.5;
    return preset;
}

// Text that parses gives "<read>", which matches no expected message, so a case that wrongly
// succeeds fails visibly.
std::string parse_error(const std::string& text) {
    auto read = F0FxPreset::parse(text, F0FxCatalog{});
    return read ? "<read>" : read.error().display();
}

// `count` lists around a 1: each takes two reading levels.
json::Value nested_lists(int count) {
    // Starts from an unsigned value because that is the kind the reader gives a whole number that
    // is not negative, as the round trip of 2 below shows. A count of zero returns the bare 1.
    json::Value value = std::uint64_t{1};
    for (int i = 0; i < count; ++i) {
        value = json::Array{std::move(value)};
    }
    return value;
}

TEST(F0FxPresetFormat, WritesTheGoldenFiles) {
    // An expected equals a plain value only when it holds one, so a writer error also fails here.
    EXPECT_EQ(one_layer().to_ron_string(), golden("one_layer.f0fxp.ron"));
    EXPECT_EQ(F0FxPreset{}.to_ron_string(), golden("empty.f0fxp.ron"));
    EXPECT_EQ(F0FxPreset::parse(golden("one_layer.f0fxp.ron"), F0FxCatalog{}), one_layer());
    EXPECT_EQ(F0FxPreset::parse(golden("empty.f0fxp.ron"), F0FxCatalog{}), F0FxPreset{});

    F0FxPreset empty_map;
    empty_map.layers = {{"id", false}};
    // Indexing alone creates the empty map. The writer has to keep it as "{}" on one line and not
    // drop the package.
    empty_map.parameters["id"];
    const auto text = empty_map.to_ron_string();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\r\n    \"id\": {},\r\n"), std::string::npos) << *text;
}

TEST(F0FxPresetFormat, WriteThenReadKeepsNumberKindsAndNesting) {
    F0FxPreset preset;
    preset.layers = {{"a", true}, {"b", false}};
    // Covers the kinds that text could blur. The whole number 2 is written "2" and the float
    // "2.0"; without the decimal part both would read back as whole numbers.
    auto& values = preset.parameters["a"];
    values["u"] = std::uint64_t{2};
    values["f"] = 2.0;
    values["i"] = std::int64_t{-3};
    values["h"] = 0.5;
    values["o"] =
        json::Object{{"x", json::Array{true, "s", nullptr, json::Object{}}}, {"y", json::Array{}}};
    // A line break, quotes and a combining accent have to survive the writer's escaping and come
    // back unchanged.
    preset.parameters["b"]["text"] = "line\nbreak \"quoted\" \u0301";

    const auto text = preset.to_ron_string();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\"u\": 2,"), std::string::npos);
    EXPECT_NE(text->find("\"f\": 2.0,"), std::string::npos);
    const auto back = F0FxPreset::parse(*text, F0FxCatalog{});
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, preset);
    // Asks for the stored kinds directly, so the test does not rest on how equality treats 2 and
    // 2.0.
    EXPECT_TRUE(back->parameters.at("a").at("u").get_if<std::uint64_t>());
    EXPECT_TRUE(back->parameters.at("a").at("f").is_float());
    EXPECT_TRUE(back->parameters.at("a").at("i").get_if<std::int64_t>());
}

TEST(F0FxPresetFormat, ContainersPastLevelSixStandOnOneLine) {
    F0FxPreset preset;
    preset.layers = {{"p", true}};
    // Counting from the preset as level one, `parameters` is two, the map of "p" three, "k" four,
    // "a" five and "b" six. The object under "c" is level seven, so it and the list inside it stay
    // on one line, without a trailing comma. Members indent by two spaces a level, which puts "k"
    // at six.
    preset.parameters["p"]["k"] = json::Object{
        {"a", json::Object{
                  {"b", json::Object{{"c", json::Object{{"d", 1}, {"e", json::Array{2, 3}}}}}}}}};
    const auto text = preset.to_ron_string();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\r\n      \"k\": {\r\n"
                         "        \"a\": {\r\n"
                         "          \"b\": {\r\n"
                         "            \"c\": {\"d\": 1, \"e\": [2, 3]},\r\n"
                         "          },\r\n"),
              std::string::npos)
        << *text;
}

TEST(F0FxPresetFormat, PackageIdsCannotAddMembers) {
    F0FxPreset preset;
    // Unescaped, the first id would close its string and read as two layers, "x" disabled and "y"
    // enabled; the second would close the layer and the list. Equality after the round trip shows
    // that both stayed plain text.
    preset.layers = {{"x\", enabled: false), (package_id: \"y", true}, {"a)\r\n]", false}};
    const auto text = preset.to_ron_string();
    ASSERT_TRUE(text.has_value());
    const auto back = F0FxPreset::parse(*text, F0FxCatalog{});
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, preset);
}

TEST(F0FxPresetFormat, ReaderMessagesWithPositions) {
    // Lines and columns count from one, and the end of a span lies just past the name: `schema` at
    // 3:3 runs to 3:9. A missing member is noticed only at the closing bracket, hence the single
    // position 1:40. The doubled `schema` is reported although `layers` and `parameters` are
    // missing as well, because reading stops at the second name.
    const struct {
        const char* label;
        std::string text;
        std::string error;
    } cases[] = {
        {"missing member", "(schema: \"velmora.f0fxp/v1\", layers: [])",
         "preset RON: 1:40: Unexpected missing field named `parameters` in `F0FxPreset`"},
        {"missing layer member",
         "(schema: \"velmora.f0fxp/v1\", layers: [(package_id: \"a\")], parameters: {})",
         "preset RON: 1:55: Unexpected missing field named `enabled` in `F0FxLayer`"},
        {"member twice", "(\n  schema: \"a\",\n  schema: \"b\",\n)",
         "preset RON: 3:3-3:9: Unexpected duplicate field named `schema` in `F0FxPreset`"},
        {"unknown in preset", "(x: 1, schema: \"velmora.f0fxp/v1\", layers: [], parameters: {})",
         "preset RON: 1:2-1:3: Unexpected field named `x` in `F0FxPreset`, expected one of "
         "`schema`, `layers`, or `parameters` instead"},
        {"unknown in layer", "(layers: [(x: 1)], schema: \"velmora.f0fxp/v1\", parameters: {})",
         "preset RON: 1:12-1:13: Unexpected field named `x` in `F0FxLayer`, expected either "
         "`package_id` or `enabled` instead"},
        {"wrong name", "Preset(schema: \"velmora.f0fxp/v1\", layers: [], parameters: {})",
         "preset RON: 1:1-1:7: Expected struct `F0FxPreset` but found `Preset`"},
        {"wrong layer name",
         "(schema: \"velmora.f0fxp/v1\", layers: [Layer(package_id: \"a\", enabled: true)], "
         "parameters: {})",
         "preset RON: 1:39-1:44: Expected struct `F0FxLayer` but found `Layer`"},
        {"trailing text",
         "(schema: \"velmora.f0fxp/v1\", layers: [], parameters: {})\n(schema: "
         "\"velmora.f0fxp/v1\", "
         "layers: [], parameters: {})",
         "preset RON: 2:1: Non-whitespace trailing characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.error) << c.label;
    }
}

TEST(F0FxPresetFormat, ReaderAcceptsNamesAnyOrderCommentsAndLaterKeys) {
    const F0FxPreset expected = one_layer();
    // Struct names may be given or left out, and trailing commas are allowed. A struct member
    // given twice is an error, but a repeated map key is not: the third text repeats "depth" and
    // the fourth the whole package, and in both the later 0.5 wins over the 1.
    const std::string variants[] = {
        "F0FxPreset(schema: \"velmora.f0fxp/v1\", layers: [F0FxLayer(package_id: "
        "\"velmora.vibrato\", enabled: true)], parameters: {\"velmora.vibrato\": {\"depth\": "
        "0.5}})",
        "(parameters: {\"velmora.vibrato\": {\"depth\": 0.5,},}, layers: [(enabled: true, "
        "package_id: \"velmora.vibrato\")], schema: \"velmora.f0fxp/v1\",)",
        "/* a */ (schema: \"velmora.f0fxp/v1\", // b\n layers: [(package_id: \"velmora.vibrato\", "
        "enabled: true)], parameters: {\"velmora.vibrato\": {\"depth\": 1, \"depth\": 0.5}}) "
        "// trailing comment",
        "(schema: \"velmora.f0fxp/v1\", layers: [(package_id: \"velmora.vibrato\", enabled: "
        "true)], "
        "parameters: {\"velmora.vibrato\": {\"depth\": 1}, \"velmora.vibrato\": {\"depth\": "
        "0.5}})",
    };
    for (const std::string& text : variants) {
        const auto read = F0FxPreset::parse(text, F0FxCatalog{});
        ASSERT_TRUE(read.has_value()) << text << "\n" << read.error().display();
        EXPECT_EQ(*read, expected) << text;
    }
}

TEST(F0FxPresetFormat, NestingLimitAtItsEdge) {
    // The preset, `parameters`, the package map and its value, the parameter
    // map and its value take six levels; each list two more.
    const int deepest = (128 - 6) / 2;
    // 61 lists come to 6 + 2 * 61 = 128 levels, exactly the limit; 62 come to 130.
    for (const int lists : {deepest, deepest + 1}) {
        F0FxPreset preset;
        preset.layers = {{"p", true}};
        preset.parameters["p"]["k"] = nested_lists(lists);
        // Built by hand, because at 62 lists the writer refuses and could not supply text for the
        // reader.
        const std::string text =
            "(schema: \"velmora.f0fxp/v1\", layers: [(package_id: \"p\", "
            "enabled: true)], parameters: {\"p\": {\"k\": " +
            std::string(lists, '[') + "1" + std::string(lists, ']') + "}})";
        const auto read = F0FxPreset::parse(text, F0FxCatalog{});
        const auto written = preset.to_ron_string();
        if (lists == deepest) {
            ASSERT_TRUE(read.has_value()) << read.error().display();
            EXPECT_EQ(*read, preset);
            ASSERT_TRUE(written.has_value()) << written.error().display();
            EXPECT_EQ(F0FxPreset::parse(*written, F0FxCatalog{}), preset);
        } else {
            ASSERT_FALSE(read.has_value());
            // Only the end is compared, since the reader puts a position before it. The writer's
            // error below has none and is compared whole.
            EXPECT_TRUE(read.error().display().ends_with(": Exceeded recursion limit"))
                << read.error().display();
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), F0FxPresetError::Ron{"Exceeded recursion limit"});
        }
    }
}

}  // namespace
}  // namespace velmora::f0fxp
