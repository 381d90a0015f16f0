/*
 * Checks how a list of plugin controls is read from JSON and from the ui table of a TOML manifest.
 * Each row's text goes through read_json or read_toml, which turn a success into a textual dump
 * and a failure into its message, so one string comparison settles both outcomes. The two tables
 * share the dump of the minimal control and many of their cases, but some expectations differ by
 * format, such as those for surplus array elements. Two further tests check what the rows leave
 * out: where in the text a failure lies. No state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/plugin/control.hpp"
#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin {
namespace {

using testing::dump;

// One case for either table. The views point at string literals, which live as long as the
// program, so gtest can copy rows freely; a row built from a temporary std::string would dangle by
// the time its test runs.
struct Row {
    // Becomes part of the gtest case name through case_name, so it must stay unique within its
    // table. The same name may appear in both tables, since the suites differ.
    std::string_view name;
    // JSON text for json_rows, and a whole TOML manifest for toml_rows.
    std::string_view input;
    // The dump of every control read, one per line, or the failure text.
    std::string_view expected;
};

// gtest finds this overload through the namespace of Row and calls it to describe the parameter.
// Without it gtest would fall back to printing the raw bytes of the struct, which say nothing
// about the case that failed.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// A control with only its required keys, and its dump.
#define MINIMAL_JSON \
    R"("key":"k","label":"L","type":"number","default":0.5,"cacheScope":"f0_and_later")"
// In a dump, "-" stands for an absent optional and "[]" for an empty list, while an absent
// groupIndex reads as 0. Numbers inside a default carry a tag for the kind they were stored as: 1
// gives u:1, -2 gives i:-2 and 1.5 gives f:1.5. The fields min, max and step have no tag because
// they are always floating point, so a source 0 prints as 0.0. Each control ends with a newline,
// which lets the dumps of several controls be written one after another.
#define MINIMAL_DUMP                                                                 \
    "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 choices=[] " \
    "help=- scope=f0_and_later group=- groupIndex=0 stages=[]\n"

// Reads in two steps, text to value and value to controls, and folds the three possible outcomes
// into one string. The rows therefore test controls_from_json on an already parsed value; the
// direct route from text has its own test at the end.
std::string read_json(std::string_view text) {
    // Objects::Source matters to the rows on repeated keys: the parsed value must still hold both
    // members for controls_from_json to answer "duplicate field `key`". If the parser merged them,
    // that row would read as a success.
    std::expected<json::Value, json::Error> raw =
        json::parse(text, json::ParseOptions{json::Objects::Source});
    // The prefix separates malformed JSON from a refused control. No row expects it, so a typing
    // mistake in a row's input shows up as such and can't pass for an expected failure.
    if (!raw) {
        return "parse: " + raw.error().to_string();
    }
    json::Result<std::vector<PluginControl>> controls = controls_from_json(*raw);
    // The message comes back bare, without a position, which is why the rows can hold just the
    // text of the failure.
    if (!controls) {
        return controls.error().to_string();
    }
    // An empty list dumps as the empty string, as the row "no controls" expects.
    return dump(*controls);
}

// MINIMAL_JSON has no braces, so a row can add members after it before closing the object. The
// numbers in the length errors name the first position that can't be left out. With three
// positional values, min, max and step at indexes 3 to 5 may be missing, but the default at index
// 6 may not, hence "invalid length 6". With nine, the first gap is cacheScope at index 9, hence
// "invalid length 9". For groupIndex, 4294967295 is accepted and one more is refused, and 2.0 is
// refused although it is whole, because the kind is checked and not just the value.
const Row json_rows[] = {
    {"minimal", "[{" MINIMAL_JSON "}]", MINIMAL_DUMP},
    {"every field",
     R"([{"key":"mode","label":"Mode","type":"choice","min":0,"max":10,"step":0.25,)"
     R"("default":{"b":[1,-2,1.5],"a":null},"choices":[{"value":"s","label":"Soft"},["h","Hard"]],)"
     R"("help":"How","cacheScope":"mix_only","group":"G","groupIndex":3,"stages":["f0","plan"]}])",
     "key=\"mode\" label=\"Mode\" type=choice min=0.0 max=10.0 step=0.25 "
     "default={\"a\":null,\"b\":[u:1,i:-2,f:1.5]} choices=[\"s\"=\"Soft\",\"h\"=\"Hard\"] "
     "help=\"How\" scope=mix_only group=\"G\" groupIndex=3 stages=[\"f0\",\"plan\"]\n"},
    {"no controls", "[]", ""},
    {"keys in any order",
     R"([{"cacheScope":"f0_and_later","default":0.5,"type":"number","label":"L","key":"k"}])",
     MINIMAL_DUMP},

    // Keys are matched exactly; camelCase only.
    {"cache_scope is an unknown key",
     R"([{"key":"k","label":"L","type":"number","default":0.5,"cache_scope":"mix_only"}])",
     "missing field `cacheScope`"},
    {"group_index is an unknown key", "[{" MINIMAL_JSON R"(,"group_index":7}])", MINIMAL_DUMP},
    {"unknown keys skipped whatever they hold",
     "[{" MINIMAL_JSON R"(,"description":{"x":[1,{"y":null}]}}])", MINIMAL_DUMP},
    {"a repeated unknown key is fine", "[{" MINIMAL_JSON R"(,"x":1,"x":2}])", MINIMAL_DUMP},
    {"a repeated known key", "[{" MINIMAL_JSON R"(,"key":"again"}])", "duplicate field `key`"},

    // Required fields, first missing in declaration order.
    {"no key and no label", R"([{"type":"number","default":0.5,"cacheScope":"f0_and_later"}])",
     "missing field `key`"},
    {"no default and no cacheScope", R"([{"key":"k","label":"L","type":"number"}])",
     "missing field `default`"},
    {"no type", R"([{"key":"k","label":"L","default":1,"cacheScope":"mix_only"}])",
     "missing field `type`"},

    // Enumerations.
    {"type in other case",
     R"([{"key":"k","label":"L","type":"Boolean","default":true,"cacheScope":"mix_only"}])",
     "unknown variant `Boolean`, expected one of `boolean`, `integer`, `number`, `string`, "
     "`choice`"},
    {"cache scope in capitals",
     R"([{"key":"k","label":"L","type":"boolean","default":true,"cacheScope":"MIX_ONLY"}])",
     "unknown variant `MIX_ONLY`, expected one of `timing_and_later`, `f0_and_later`, "
     "`mel_and_later`, `stem_and_later`, `mix_only`"},
    {"enumerations in one-key form",
     R"([{"key":"k","label":"L","type":{"string":null},"default":"x","cacheScope":{"mel_and_later":null}}])",
     "key=\"k\" label=\"L\" type=string min=- max=- step=- default=\"x\" choices=[] help=- "
     "scope=mel_and_later group=- groupIndex=0 stages=[]\n"},
    {"type as a number",
     R"([{"key":"k","label":"L","type":5,"default":true,"cacheScope":"mix_only"}])",
     "invalid type: integer `5`, expected enum PluginControlType"},

    // Nulls: absent for the optional texts and numbers, a real default, and
    // refused for the lists.
    {"null optionals",
     "[{" MINIMAL_JSON R"(,"min":null,"max":null,"step":null,"help":null,"group":null}])",
     MINIMAL_DUMP},
    {"null default",
     R"([{"key":"k","label":"L","type":"string","default":null,"cacheScope":"stem_and_later"}])",
     "key=\"k\" label=\"L\" type=string min=- max=- step=- default=null choices=[] help=- "
     "scope=stem_and_later group=- groupIndex=0 stages=[]\n"},
    {"null choices", "[{" MINIMAL_JSON R"(,"choices":null}])",
     "invalid type: null, expected a sequence"},
    {"null stages", "[{" MINIMAL_JSON R"(,"stages":null}])",
     "invalid type: null, expected a sequence"},
    {"null groupIndex", "[{" MINIMAL_JSON R"(,"groupIndex":null}])",
     "invalid type: null, expected u32"},

    // Values of the wrong kind or range.
    {"min as a string", "[{" MINIMAL_JSON R"(,"min":"0"}])",
     "invalid type: string \"0\", expected f64"},
    {"key as a number", R"([{"key":1}])", "invalid type: integer `1`, expected a string"},
    {"groupIndex -1", "[{" MINIMAL_JSON R"(,"groupIndex":-1}])",
     "invalid value: integer `-1`, expected u32"},
    {"groupIndex 1.5", "[{" MINIMAL_JSON R"(,"groupIndex":1.5}])",
     "invalid type: floating point `1.5`, expected u32"},
    {"groupIndex 2.0", "[{" MINIMAL_JSON R"(,"groupIndex":2.0}])",
     "invalid type: floating point `2.0`, expected u32"},
    {"groupIndex above u32", "[{" MINIMAL_JSON R"(,"groupIndex":4294967296}])",
     "invalid value: integer `4294967296`, expected u32"},
    {"groupIndex at the u32 maximum", "[{" MINIMAL_JSON R"(,"groupIndex":4294967295}])",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 choices=[] help=- "
     "scope=f0_and_later group=- groupIndex=4294967295 stages=[]\n"},
    {"stage not a string", "[{" MINIMAL_JSON R"(,"stages":["f0",2]}])",
     "invalid type: integer `2`, expected a string"},
    {"controls as an object", "{" MINIMAL_JSON "}", "invalid type: map, expected a sequence"},
    {"control as a string", R"(["k"])",
     "invalid type: string \"k\", expected struct PluginControl"},

    // Choices.
    {"choice control without choices",
     R"([{"key":"c","label":"C","type":"choice","default":"a","cacheScope":"mix_only"},)"
     R"({"key":"c","label":"C","type":"choice","default":"a","cacheScope":"mix_only","choices":[]}])",
     "key=\"c\" label=\"C\" type=choice min=- max=- step=- default=\"a\" choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"c\" label=\"C\" type=choice min=- max=- step=- default=\"a\" choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"choice with an unknown key",
     "[{" MINIMAL_JSON R"(,"choices":[{"label":"A","description":"d","value":"a"}]}])",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 choices=[\"a\"=\"A\"] "
     "help=- scope=f0_and_later group=- groupIndex=0 stages=[]\n"},
    {"choice without label", "[{" MINIMAL_JSON R"(,"choices":[{"value":"a"}]}])",
     "missing field `label`"},
    {"short choice array", "[{" MINIMAL_JSON R"(,"choices":[["a"]]}])",
     "invalid length 1, expected struct PluginControlChoice with 2 elements"},
    {"long choice array", "[{" MINIMAL_JSON R"(,"choices":[["a","A","x"]]}])",
     "invalid length 3, expected fewer elements in array"},
    {"choice as a string", "[{" MINIMAL_JSON R"(,"choices":["a"]}])",
     "invalid type: string \"a\", expected struct PluginControlChoice"},

    // Positional controls: at least ten values, at most thirteen.
    {"positional, 9 values", R"([["k","L","number",null,null,null,0.5,[],null]])",
     "invalid length 9, expected struct PluginControl with 13 elements"},
    {"positional, 3 values", R"([["k","L","number"]])",
     "invalid length 6, expected struct PluginControl with 13 elements"},
    {"positional, 10 values", R"([["k","L","number",null,null,null,0.5,[],null,"f0_and_later"]])",
     MINIMAL_DUMP},
    {"positional, 13 values",
     R"([["k","L","integer",1,9,1,3,[["a","A"]],"h","timing_and_later","G",2,["pitch"]]])",
     "key=\"k\" label=\"L\" type=integer min=1.0 max=9.0 step=1.0 default=u:3 "
     "choices=[\"a\"=\"A\"] help=\"h\" scope=timing_and_later group=\"G\" groupIndex=2 "
     "stages=[\"pitch\"]\n"},
    {"positional, 14 values",
     R"([["k","L","integer",1,9,1,3,[],"h","timing_and_later","G",2,["pitch"],"extra"]])",
     "invalid length 14, expected fewer elements in array"},

    // Two controls with one key are both kept, in order; the first bad
    // control fails the list.
    {"shared keys kept",
     R"([{"key":"k","label":"A","type":"boolean","default":false,"cacheScope":"mix_only"},)"
     R"({"key":"k","label":"B","type":"boolean","default":true,"cacheScope":"mix_only"}])",
     "key=\"k\" label=\"A\" type=boolean min=- max=- step=- default=false choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"k\" label=\"B\" type=boolean min=- max=- step=- default=true choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"second control bad", "[{" MINIMAL_JSON "},{" MINIMAL_JSON R"(,"type":"x"}])",
     "duplicate field `type`"},
    {"default keeps the later of repeated members",
     "[{"
     R"("key":"k","label":"L","type":"number",)"
     R"("default":{"a":1,"a":2},"cacheScope":"f0_and_later"}])",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default={\"a\":u:2} choices=[] help=- "
     "scope=f0_and_later group=- groupIndex=0 stages=[]\n"},
};

// An empty fixture is enough, as a test needs nothing but its row. Having a separate class for
// each format keeps the two instantiations apart, so a filter on the class name runs one format
// alone.
class PluginControlsJson : public ::testing::TestWithParam<Row> {};

TEST_P(PluginControlsJson, Reads) {
    // The whole string is compared, so a row also fails when a field it isn't about changes. In
    // the row "second control bad", the repeated type is reported before its value "x" is judged,
    // and the good first control leaves no trace in the result.
    EXPECT_EQ(read_json(GetParam().input), GetParam().expected);
}

// gtest accepts only letters, digits and underscores in a case name, while row names hold spaces,
// commas, dots and minus signs, so they go through case_name first. Two names that came out equal
// after that would be rejected as duplicates.
INSTANTIATE_TEST_SUITE_P(Rows, PluginControlsJson, ::testing::ValuesIn(json_rows),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// TOML: the controls of a manifest's ui table. A failure is given by the
// message under its positioned report.
std::string read_toml(std::string_view text) {
    // Goes through the full manifest parser, so the rows also depend on it accepting a manifest
    // that holds nothing but a ui table. A bad control comes back as a failure of the manifest,
    // not as a shorter list.
    std::expected<PluginManifest, PluginProtocolError> m = parse_manifest(text);
    if (!m) {
        // The display is a report of several lines with the message last. For a groupIndex of -1
        // it opens with the file name, line and column, then quotes the source line with carets
        // under the value, and ends with "invalid value: integer `-1`, expected u32".
        std::string display = m.error().display();
        // The final newline has to go first. Otherwise the search below would stop at it and
        // return an empty string for each report that ends in a newline.
        if (display.ends_with('\n')) {
            display.pop_back();
        }
        // Keeps what follows the last remaining newline. For a report of a single line rfind gives
        // npos, and adding 1 wraps it to 0, so the whole text is returned.
        return display.substr(display.rfind('\n') + 1);
    }
    // Keeps a manifest without a ui table distinct from one whose ui has no controls, which dumps
    // as an empty string. The row "ui positional" relies on this: in "ui = [[]]" the inner array
    // is taken as the controls, so ui is present and the list is empty.
    if (!m->ui) {
        return "no ui";
    }
    return dump(m->ui->controls);
}

// Ends with a newline and leaves the control's table open, so a row can add a key such as "min =
// nan" on the next line and it belongs to this control. A following [[ui.controls.choices]] header
// likewise attaches to this control, being the latest one in the array.
#define MINIMAL_TOML                                                   \
    "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\n" \
    "default = 0.5\ncacheScope = \"f0_and_later\"\n"

// Several cases repeat json_rows with a different result. Surplus array elements are dropped here:
// a choice of three elements yields its first two, and a control of fourteen values yields
// thirteen, where JSON reports an invalid length. A number as the type gives "wanted string or
// table" instead of naming the enum. The one-key enumeration form takes an empty table or an empty
// array as its value, where the JSON row uses null. A nan is kept as NaN in min but becomes null
// in a default, because min is a float field and a default is a JSON value.
const Row toml_rows[] = {
    {"minimal", MINIMAL_TOML, MINIMAL_DUMP},
    {"every field",
     "[[ui.controls]]\nkey = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\nmin = 0\nmax = 10\n"
     "step = 0.25\nhelp = \"How\"\ncacheScope = \"mix_only\"\ngroup = \"G\"\ngroupIndex = 3\n"
     "stages = [\"f0\", \"plan\"]\n"
     "choices = [{ value = \"s\", label = \"Soft\" }, [\"h\", \"Hard\"]]\n"
     "[ui.controls.default]\nb = [1, -2, 1.5]\na = { c = true }\n",
     "key=\"mode\" label=\"Mode\" type=choice min=0.0 max=10.0 step=0.25 "
     "default={\"a\":{\"c\":true},\"b\":[u:1,i:-2,f:1.5]} choices=[\"s\"=\"Soft\",\"h\"=\"Hard\"] "
     "help=\"How\" scope=mix_only group=\"G\" groupIndex=3 stages=[\"f0\",\"plan\"]\n"},
    {"inline array of inline tables",
     "[ui]\ncontrols = [{ key = \"k\", label = \"L\", type = \"number\", default = 0.5, "
     "cacheScope = \"f0_and_later\" }]\n",
     MINIMAL_DUMP},
    {"cache_scope is an unknown key",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\ndefault = 0.5\n"
     "cache_scope = \"mix_only\"\n",
     "missing field `cacheScope`"},
    {"group_index is an unknown key", MINIMAL_TOML "group_index = 7\n", MINIMAL_DUMP},
    {"unknown keys skipped whatever they hold",
     MINIMAL_TOML "description = { x = [1, { y = 2 }] }\n", MINIMAL_DUMP},
    {"no key and no label",
     "[[ui.controls]]\ntype = \"number\"\ndefault = 0.5\ncacheScope = \"f0_and_later\"\n",
     "missing field `key`"},
    {"no default and no cacheScope",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\n", "missing field `default`"},
    {"type in other case",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"Boolean\"\ndefault = true\n"
     "cacheScope = \"mix_only\"\n",
     "unknown variant `Boolean`, expected one of `boolean`, `integer`, `number`, `string`, "
     "`choice`"},
    {"cache scope in capitals",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = true\n"
     "cacheScope = \"MIX_ONLY\"\n",
     "unknown variant `MIX_ONLY`, expected one of `timing_and_later`, `f0_and_later`, "
     "`mel_and_later`, `stem_and_later`, `mix_only`"},
    {"enumerations in one-key form",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = { string = {} }\ndefault = \"x\"\n"
     "cacheScope = { mel_and_later = [] }\n",
     "key=\"k\" label=\"L\" type=string min=- max=- step=- default=\"x\" choices=[] help=- "
     "scope=mel_and_later group=- groupIndex=0 stages=[]\n"},
    {"type as a number",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = 5\ndefault = true\n"
     "cacheScope = \"mix_only\"\n",
     "wanted string or table"},
    {"type as an array",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = [\"boolean\"]\ndefault = true\n"
     "cacheScope = \"mix_only\"\n",
     "wanted string or table"},
    {"type table with a value",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = { boolean = 1 }\ndefault = true\n"
     "cacheScope = \"mix_only\"\n",
     "invalid type: integer `1`, expected unit variant"},

    // Defaults: integers stay integers, non-finite floats become null, dates
    // their text.
    {"integer default and integer min",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\ndefault = 5\n"
     "cacheScope = \"mix_only\"\n",
     "key=\"k\" label=\"L\" type=integer min=0.0 max=- step=- default=u:5 choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"non-finite defaults",
     "[[ui.controls]]\nkey = \"a\"\nlabel = \"L\"\ntype = \"number\"\ndefault = nan\n"
     "cacheScope = \"mix_only\"\n"
     "[[ui.controls]]\nkey = \"b\"\nlabel = \"L\"\ntype = \"number\"\ndefault = -inf\n"
     "cacheScope = \"mix_only\"\n"
     "[[ui.controls]]\nkey = \"c\"\nlabel = \"L\"\ntype = \"number\"\ndefault = [inf, 1.0]\n"
     "cacheScope = \"mix_only\"\n",
     "key=\"a\" label=\"L\" type=number min=- max=- step=- default=null choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"b\" label=\"L\" type=number min=- max=- step=- default=null choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"c\" label=\"L\" type=number min=- max=- step=- default=[null,f:1.0] choices=[] "
     "help=- scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"date defaults",
     "[[ui.controls]]\nkey = \"a\"\nlabel = \"L\"\ntype = \"string\"\n"
     "default = [1979-05-27, 07:32:00.5, 1979-05-27T07:32:00-08:00, 1979-05-27T00:32:00]\n"
     "cacheScope = \"mix_only\"\n",
     "key=\"a\" label=\"L\" type=string min=- max=- step=- "
     "default=[\"1979-05-27\",\"07:32:00.5\",\"1979-05-27T07:32:00-08:00\","
     "\"1979-05-27T00:32:00\"] choices=[] help=- scope=mix_only group=- groupIndex=0 "
     "stages=[]\n"},
    {"non-finite min stays a float", MINIMAL_TOML "min = nan\nmax = -inf\n",
     "key=\"k\" label=\"L\" type=number min=NaN max=-inf step=- default=f:0.5 choices=[] help=- "
     "scope=f0_and_later group=- groupIndex=0 stages=[]\n"},

    // Values of the wrong kind or range.
    {"min as a string", MINIMAL_TOML "min = \"0\"\n", "invalid type: string \"0\", expected f64"},
    {"min as a date", MINIMAL_TOML "min = 1979-05-27\n",
     "invalid type: string \"1979-05-27\", expected f64"},
    {"groupIndex -1", MINIMAL_TOML "groupIndex = -1\n",
     "invalid value: integer `-1`, expected u32"},
    {"groupIndex 1.5", MINIMAL_TOML "groupIndex = 1.5\n",
     "invalid type: floating point `1.5`, expected u32"},
    {"groupIndex above u32", MINIMAL_TOML "groupIndex = 4294967296\n",
     "invalid value: integer `4294967296`, expected u32"},
    {"groupIndex at the u32 maximum", MINIMAL_TOML "groupIndex = 4294967295\n",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 choices=[] help=- "
     "scope=f0_and_later group=- groupIndex=4294967295 stages=[]\n"},
    {"help as a boolean", MINIMAL_TOML "help = false\n",
     "invalid type: boolean `false`, expected a string"},
    {"stages as a string", MINIMAL_TOML "stages = \"f0\"\n",
     "invalid type: string \"f0\", expected a sequence"},
    {"controls as a single table",
     "[ui.controls]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\ndefault = 0.5\n"
     "cacheScope = \"f0_and_later\"\n",
     "invalid type: map, expected a sequence"},
    {"control as a string", "[ui]\ncontrols = [\"k\"]\n",
     "invalid type: string \"k\", expected struct PluginControl"},

    // Choices.
    {"choice control with missing and empty choices",
     "[[ui.controls]]\nkey = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\n"
     "cacheScope = \"mix_only\"\n"
     "[[ui.controls]]\nkey = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\n"
     "cacheScope = \"mix_only\"\nchoices = []\n",
     "key=\"c\" label=\"C\" type=choice min=- max=- step=- default=\"a\" choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"c\" label=\"C\" type=choice min=- max=- step=- default=\"a\" choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"choices under headers with an unknown key",
     MINIMAL_TOML "[[ui.controls.choices]]\nlabel = \"A\"\ndescription = \"d\"\nvalue = \"a\"\n"
                  "[[ui.controls.choices]]\nvalue = \"b\"\nlabel = \"B\"\n",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 "
     "choices=[\"a\"=\"A\",\"b\"=\"B\"] help=- scope=f0_and_later group=- groupIndex=0 "
     "stages=[]\n"},
    {"choice without value", MINIMAL_TOML "[[ui.controls.choices]]\nlabel = \"A\"\n",
     "missing field `value`"},
    {"short choice array", MINIMAL_TOML "choices = [[\"a\"]]\n",
     "invalid length 1, expected struct PluginControlChoice with 2 elements"},
    {"long choice array ignores the rest", MINIMAL_TOML "choices = [[\"a\", \"A\", \"x\"]]\n",
     "key=\"k\" label=\"L\" type=number min=- max=- step=- default=f:0.5 choices=[\"a\"=\"A\"] "
     "help=- scope=f0_and_later group=- groupIndex=0 stages=[]\n"},
    {"choice as a number", MINIMAL_TOML "choices = [1]\n",
     "invalid type: integer `1`, expected struct PluginControlChoice"},

    // Positional controls. TOML has no null, so every optional position
    // before cacheScope holds a value.
    {"positional, 9 values",
     "[ui]\ncontrols = [[\"k\", \"L\", \"number\", 0, 1, 0.5, 0.5, [], \"h\"]]\n",
     "invalid length 9, expected struct PluginControl with 13 elements"},
    {"positional, 10 values",
     "[ui]\ncontrols = [[\"k\", \"L\", \"number\", 0, 1, 0.5, 0.5, [], \"h\", \"f0_and_later\"]]\n",
     "key=\"k\" label=\"L\" type=number min=0.0 max=1.0 step=0.5 default=f:0.5 choices=[] "
     "help=\"h\" scope=f0_and_later group=- groupIndex=0 stages=[]\n"},
    {"positional, 14 values",
     "[ui]\ncontrols = [[\"k\", \"L\", \"number\", 0, 1, 0.5, 0.5, [[\"a\", \"A\"]], \"h\", "
     "\"f0_and_later\", \"G\", 2, [\"f0\"], \"extra\"]]\n",
     "key=\"k\" label=\"L\" type=number min=0.0 max=1.0 step=0.5 default=f:0.5 "
     "choices=[\"a\"=\"A\"] help=\"h\" scope=f0_and_later group=\"G\" groupIndex=2 "
     "stages=[\"f0\"]\n"},

    {"shared keys kept in order",
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"A\"\ntype = \"boolean\"\ndefault = false\n"
     "cacheScope = \"mix_only\"\n"
     "[[ui.controls]]\nkey = \"k\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n"
     "cacheScope = \"mix_only\"\n",
     "key=\"k\" label=\"A\" type=boolean min=- max=- step=- default=false choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"
     "key=\"k\" label=\"B\" type=boolean min=- max=- step=- default=true choices=[] help=- "
     "scope=mix_only group=- groupIndex=0 stages=[]\n"},
    {"ui positional", "ui = [[]]\n", ""},
};

class PluginControlsToml : public ::testing::TestWithParam<Row> {};

TEST_P(PluginControlsToml, Reads) {
    // Only the message is compared, so editing a row's layout doesn't disturb its expectation; the
    // position is covered by the test below.
    EXPECT_EQ(read_toml(GetParam().input), GetParam().expected);
}

// The prefix Rows can be used again because gtest combines it with the fixture name, which differs
// from the JSON suite.
INSTANTIATE_TEST_SUITE_P(Rows, PluginControlsToml, ::testing::ValuesIn(toml_rows),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// A failing control fails the whole manifest with the positioned report.
TEST(PluginControlsTomlReport, FailureIsPositioned) {
    const auto m = parse_manifest(MINIMAL_TOML "groupIndex = -1\n");
    // Has to be an ASSERT: calling error() on a std::expected that holds a value is undefined
    // behaviour, so the test must stop here if parsing succeeds.
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(),
              "plugin.toml: TOML parse error at line 7, column 14\n"
              "  |\n"
              "7 | groupIndex = -1\n"
              "  |              ^^\n"
              "invalid value: integer `-1`, expected u32\n");
}

// A JSON text read directly also sees repeated keys, and its failures carry
// their position.
TEST(PluginControlsJsonText, DuplicateKeyWithPosition) {
    // read_controls is handed to decode_text and works on the text itself, with no parsed value in
    // between as in read_json. MINIMAL_JSON already holds a label, so the added one is the second,
    // and it is refused although its value is a valid string.
    json::Result<std::vector<PluginControl>> r =
        json::decode_text("[{" MINIMAL_JSON R"(, "label":"again"}])", read_controls);
    ASSERT_FALSE(r);
    // The message and the position are separate fields, so the wording matches what the rows
    // expect for other repeated keys.
    EXPECT_EQ(r.error().message, "duplicate field `label`");
    EXPECT_EQ(r.error().position.line, 1u);
}

}  // namespace
}  // namespace velmora::plugin
