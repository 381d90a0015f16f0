/*
 * Fixes the exact TOML text that to_toml_string produces and checks that this text can be read
 * again. A golden case starts from the manifest of bare(), applies its own change, and sends the
 * result through write(), which turns a failure into text so that successes and errors are
 * compared alike. The tests further down begin with parse_manifest instead, on fixture files or a
 * short text, and use the same write(). The round trip compares the two manifests by their dumps
 * and then the two written texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin {
namespace {

using testing::dump;
using testing::fixture;

// The eight lines every manifest writes.
constexpr std::string_view eight_lines =
    "protocol = \"velmora.plugin/v1\"\n"
    "id = \"x\"\n"
    "version = \"1.0.0\"\n"
    "name = \"x\"\n"
    "role = \"hook\"\n"
    "runtime = \"quickjs\"\n"
    "order = 100\n"
    "enabled_by_default = false\n";

// The smallest manifest the goldens build on. It sets only id, version and name; the other five of
// the eight lines come from the defaults of PluginManifest. Stage, entry and sha256 stay unset and
// so write no line at all, which is why a changed default shows up in almost every golden.
PluginManifest bare() {
    PluginManifest m;
    m.id = "x";
    m.version = "1.0.0";
    m.name = "x";
    return m;
}

// A control with only what it needs, giving five lines: key, label, type, default and cacheScope.
// Limits, help, group, group index, stages and choices are left alone, and the writer leaves out
// what is not set. Cases that change the type or the default do so afterwards on the returned
// object.
PluginControl control(std::string key) {
    PluginControl c;
    c.key = std::move(key);
    c.label = "L";
    c.control_type = PluginControlType::Boolean;
    c.default_value = true;
    c.cache_scope = PluginCacheScope::MixOnly;
    return c;
}

// Lets a golden expect an error with the same string comparison as a text. The prefix keeps them
// apart, because a written manifest begins with `protocol =`.
std::string write(const PluginManifest& m) {
    std::expected<std::string, toml::WriteError> text = m.to_toml_string();
    return text ? *text : "error: " + text.error().message;
}

// One golden case. The braces in the table fill the members by position, so their order here must
// match the order there.
struct Golden {
    std::string_view name;
    // A std::function, because each lambda has a type of its own and one array must hold them all.
    // It changes the manifest in place.
    std::function<void(PluginManifest&)> change;
    // Owns its text, unlike a view, since most expected texts are put together at run time from
    // the eight lines and a tail, and nothing else would keep the result alive.
    std::string expected;
};

void PrintTo(const Golden& g, std::ostream* os) {
    *os << g.name;
}

// Each case adds one feature to the bare manifest. The array is built when the program starts, so
// the constants it uses must be compile-time ones or stand above it in this file. The eight lines
// are turned into a std::string explicitly, because a string_view has no implicit conversion to
// one and the tail is appended with `+`.
const Golden goldens[] = {
    {"eight lines", [](PluginManifest&) {}, std::string(eight_lines)},
    {"eleven lines",
     [](PluginManifest& m) {
         // The three optional values are not appended but take fixed places: stage after role,
         // entry and sha256 after runtime. That makes 8 + 3 = 11 lines.
         m.stage = PluginStage::LanguageFinalize;
         // This is the entry the reader assumes when none is given, yet it is written because it
         // is set; the writer does not drop values that equal a default.
         m.entry = "plugin.iife.js";
         m.sha256 = "ab01";
     },
     "protocol = \"velmora.plugin/v1\"\n"
     "id = \"x\"\n"
     "version = \"1.0.0\"\n"
     "name = \"x\"\n"
     "role = \"hook\"\n"
     "stage = \"language.finalize\"\n"
     "runtime = \"quickjs\"\n"
     "entry = \"plugin.iife.js\"\n"
     "sha256 = \"ab01\"\n"
     "order = 100\n"
     "enabled_by_default = false\n"},
    {"empty verification", [](PluginManifest& m) { m.verification.emplace(); },
     std::string(eight_lines) + "\n[verification]\n"},
    {"ui alone", [](PluginManifest& m) { m.ui.emplace(); }, std::string(eight_lines) + "\n[ui]\n"},
    {"ui with two controls",
     [](PluginManifest& m) {
         // With controls present, the plain `[ui]` header of the previous case disappears, as
         // `[[ui.controls]]` already implies the table.
         m.ui.emplace();
         m.ui->controls.push_back(control("a"));
         m.ui->controls.push_back(control("b"));
         // Only the second control gets an index, so the first shows the line being left out. The
         // key is written in camel case, as `groupIndex`.
         m.ui->controls[1].group_index = 1;
         m.ui->controls[1].control_type = PluginControlType::Integer;
         // A negative integer is written bare, without quotes or a decimal point, which keeps its
         // type when read back.
         m.ui->controls[1].default_value = -4;
         m.ui->controls[1].cache_scope = PluginCacheScope::StemAndLater;
     },
     std::string(eight_lines) + "\n[[ui.controls]]\n"
                                "key = \"a\"\n"
                                "label = \"L\"\n"
                                "type = \"boolean\"\n"
                                "default = true\n"
                                "cacheScope = \"mix_only\"\n"
                                "\n[[ui.controls]]\n"
                                "key = \"b\"\n"
                                "label = \"L\"\n"
                                "type = \"integer\"\n"
                                "default = -4\n"
                                "cacheScope = \"stem_and_later\"\n"
                                "groupIndex = 1\n"},
    {"choices after stages",
     [](PluginManifest& m) {
         // Choices are an array of tables, so their headers must come after all plain keys of the
         // control. In TOML a key belongs to the last header above it, and a `stages` line after
         // `[[ui.controls.choices]]` would become part of a choice.
         PluginControl c = control("c");
         c.control_type = PluginControlType::Choice;
         c.default_value = "a";
         c.choices = {{"a", "A"}, {"b", "B"}};
         c.help = "h";
         c.group = "g";
         // A single element stays on one line, as `["f0"]`; the fixture golden shows the form with
         // two.
         c.stages = {"f0"};
         m.ui.emplace().controls.push_back(std::move(c));
     },
     std::string(eight_lines) + "\n[[ui.controls]]\n"
                                "key = \"c\"\n"
                                "label = \"L\"\n"
                                "type = \"choice\"\n"
                                "default = \"a\"\n"
                                "help = \"h\"\n"
                                "cacheScope = \"mix_only\"\n"
                                "group = \"g\"\n"
                                "stages = [\"f0\"]\n"
                                "\n[[ui.controls.choices]]\n"
                                "value = \"a\"\n"
                                "label = \"A\"\n"
                                "\n[[ui.controls.choices]]\n"
                                "value = \"b\"\n"
                                "label = \"B\"\n"},
    {"object default before choices",
     [](PluginManifest& m) {
         // Covers a default that is an object. It can no longer stand between step and cacheScope
         // like a plain value: it becomes the table `[ui.controls.default]`, which has to follow
         // the control's plain keys and comes before the choices.
         PluginControl c = control("c");
         // A whole number keeps its `.0`, so that it reads back as a float and not as an integer.
         c.min = 0.0;
         // Floats are written without an exponent: this one becomes a 1, 300 zeros and `.0`, which
         // the expected text builds with std::string(300, '0').
         c.max = 1e300;
         c.step = -0.5;
         json::Object o;
         // Inserted first but written after `a b`, so the output does not follow the order of
         // insertion. The float 1.0 and the integer 1 in the next line also stay distinct in the
         // text.
         o.emplace("z", json::Value(1.0));
         o.emplace("a b", json::Value(json::Array{json::Value(1), json::Value("s")}));
         // The empty key would sort first, but its value is an object and needs a header of its
         // own, `[ui.controls.default.""]`. It therefore follows `z`; written earlier, it would
         // take `z` into the nested table.
         o.emplace("", json::Value(json::Object{{"n", json::Value(false)}}));
         c.default_value = std::move(o);
         c.choices = {{"a", "A"}};
         m.ui.emplace().controls.push_back(std::move(c));
     },
     std::string(eight_lines) +
         "\n[[ui.controls]]\n"
         "key = \"c\"\n"
         "label = \"L\"\n"
         "type = \"boolean\"\n"
         "min = 0.0\n"
         "max = 1" +
         std::string(300, '0') +
         ".0\n"
         "step = -0.5\n"
         "cacheScope = \"mix_only\"\n"
         "\n[ui.controls.default]\n"
         "\"a b\" = [\n"
         "    1,\n"
         "    \"s\",\n"
         "]\n"
         "z = 1.0\n"
         "\n[ui.controls.default.\"\"]\n"
         "n = false\n"
         "\n[[ui.controls.choices]]\n"
         "value = \"a\"\n"
         "label = \"A\"\n"},
    {"array of tables default",
     [](PluginManifest& m) {
         PluginControl c = control("c");
         // Both elements are objects, so the array becomes repeated `[[ui.controls.default]]`
         // headers instead of a bracketed list. The empty second object is written as a header
         // with nothing below it; leaving that out would lose an element.
         c.default_value = json::Array{json::Value(json::Object{{"a", json::Value(1)}}),
                                       json::Value(json::Object{})};
         m.ui.emplace().controls.push_back(std::move(c));
     },
     std::string(eight_lines) + "\n[[ui.controls]]\n"
                                "key = \"c\"\n"
                                "label = \"L\"\n"
                                "type = \"boolean\"\n"
                                "cacheScope = \"mix_only\"\n"
                                "\n[[ui.controls.default]]\n"
                                "a = 1\n"
                                "\n[[ui.controls.default]]\n"},
    {"package with no, one and two authors",
     [](PluginManifest& m) {
         // The authors list is empty here and gives no line, while the empty name and version are
         // still written as `""`.
         m.package.emplace();
         m.package->id = "x";
         m.plugin.emplace();
         // Stage and entry are set in the plugin table alone. The expected text still opens with
         // the unchanged eight lines, so the writer does not copy values from the table to the top
         // level; that merging belongs to the reader.
         m.plugin->stage = PluginStage::PostPitch;
         m.plugin->entry = "e.js";
         m.update.emplace();
         // Of the update table only the address is set. The unset entry_url is left out, and
         // `enabled = true` comes from the default.
         m.update->metadata_url = "m";
     },
     std::string(eight_lines) + "\n[package]\n"
                                "id = \"x\"\n"
                                "name = \"\"\n"
                                "version = \"\"\n"
                                "\n[plugin]\n"
                                "protocol = \"velmora.plugin/v1\"\n"
                                "role = \"hook\"\n"
                                "stage = \"post_pitch\"\n"
                                "runtime = \"quickjs\"\n"
                                "entry = \"e.js\"\n"
                                "order = 100\n"
                                "enabled_by_default = false\n"
                                "preserves_unvoiced = false\n"
                                "\n[update]\n"
                                "metadata_url = \"m\"\n"
                                "enabled = true\n"},
    {"one author",
     [](PluginManifest& m) {
         // One author stays on one line. The optional texts set below appear in the writer's own
         // order, with the description before the authors.
         m.package.emplace().authors = {"A"};
         m.package->description = "d";
         m.package->license = "l";
         m.package->repository = "r";
         m.package->homepage = "h";
     },
     std::string(eight_lines) + "\n[package]\n"
                                "id = \"\"\n"
                                "name = \"\"\n"
                                "version = \"\"\n"
                                "description = \"d\"\n"
                                "authors = [\"A\"]\n"
                                "license = \"l\"\n"
                                "repository = \"r\"\n"
                                "homepage = \"h\"\n"},
    {"two authors",
     [](PluginManifest& m) {
         // From two elements on, an array takes one line per element, indented by four spaces and
         // each followed by a comma, the last one included.
         m.package.emplace().authors = {"A", "B"};
     },
     std::string(eight_lines) + "\n[package]\n"
                                "id = \"\"\n"
                                "name = \"\"\n"
                                "version = \"\"\n"
                                "authors = [\n"
                                "    \"A\",\n"
                                "    \"B\",\n"
                                "]\n"},
    {"fs sorted by key bytes, quoted where needed",
     [](PluginManifest& m) {
         // The keys are given out of order and must come out sorted by byte value: empty, `Z`
         // (0x5A), `b` (0x62), `m` (0x6D), then 0xC3. Bare TOML keys allow only ASCII letters,
         // digits, `_` and `-`, so the empty key, the accented one and `b.bin` need quotes;
         // without them `b.bin` would mean key `bin` inside table `b`.
         m.fs = {{"main", "main.js"}, {"b.bin", "b"}, {"Z", "z"}, {"\xC3\xA9", "e"}, {"", "none"}};
     },
     std::string(eight_lines) + "\n[fs]\n"
                                "\"\" = \"none\"\n"
                                "Z = \"z\"\n"
                                "\"b.bin\" = \"b\"\n"
                                "main = \"main.js\"\n"
                                "\"\xC3\xA9\" = \"e\"\n"},
    {"string forms",
     [](PluginManifest& m) {
         // Contains double quotes but no single ones, so the writer picks a single-quoted literal
         // string, in which nothing needs an escape.
         m.id = "say \"hi\"";
         // With both kinds of quote the literal form is impossible, so the text falls back to
         // double quotes and escapes the inner ones.
         m.name = "it's \"x\"";
         // A tab is allowed as it is inside a TOML string and is written as the raw character, not
         // as an escape.
         m.version = "a\tb";
         m.entry = "del\x7F";
         // A backslash also leads to the literal form, where it stands for itself. The value is no
         // digest, which shows that the writer does not check the content of this field.
         m.sha256 = "back\\slash";
     },
     "protocol = \"velmora.plugin/v1\"\n"
     "id = 'say \"hi\"'\n"
     "version = \"a\tb\"\n"
     "name = \"it's \\\"x\\\"\"\n"
     "role = \"hook\"\n"
     "runtime = \"quickjs\"\n"
     "entry = \"del\\u007F\"\n"
     "sha256 = 'back\\slash'\n"
     "order = 100\n"
     "enabled_by_default = false\n"},
    {"null default fails",
     [](PluginManifest& m) {
         // emplace_back returns the stored control, so the assignment changes the one inside the
         // manifest. TOML has no null, and the writer fails as a whole instead of leaving the key
         // out.
         m.ui.emplace().controls.emplace_back(control("c")).default_value = nullptr;
     },
     "error: unsupported unit type"},
    {"u64 default above the i64 maximum fails",
     [](PluginManifest& m) {
         // The value is 18446744073709551615, while the largest signed 64-bit integer is
         // 9223372036854775807. The writer reports this instead of wrapping it to a negative
         // number.
         m.ui.emplace().controls.emplace_back(control("c")).default_value =
             json::Value(std::numeric_limits<std::uint64_t>::max());
     },
     "error: out-of-range value for u64 type"},
    {"non-finite floats",
     [](PluginManifest& m) {
         PluginControl c = control("c");
         // The limits are plain doubles, and TOML has words for infinity and NaN, so these three
         // can be written. A NaN default is another matter, as the test after the table shows.
         c.min = -std::numeric_limits<double>::infinity();
         c.max = std::numeric_limits<double>::infinity();
         c.step = std::numeric_limits<double>::quiet_NaN();
         // The negative zero must keep its sign, and 1e-7 is written out as 0.0000001, again
         // without an exponent.
         c.default_value = json::Array{json::Value(-0.0), json::Value(0.1), json::Value(1e-7)};
         m.ui.emplace().controls.push_back(std::move(c));
     },
     std::string(eight_lines) + "\n[[ui.controls]]\n"
                                "key = \"c\"\n"
                                "label = \"L\"\n"
                                "type = \"boolean\"\n"
                                "min = -inf\n"
                                "max = inf\n"
                                "step = nan\n"
                                "default = [\n"
                                "    -0.0,\n"
                                "    0.1,\n"
                                "    0.0000001,\n"
                                "]\n"
                                "cacheScope = \"mix_only\"\n"},
};

class PluginManifestWriter : public ::testing::TestWithParam<Golden> {};

TEST_P(PluginManifestWriter, Golden) {
    // A fresh manifest for each case, so no change carries over from one golden to the next.
    PluginManifest m = bare();
    GetParam().change(m);
    EXPECT_EQ(write(m), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Goldens, PluginManifestWriter, ::testing::ValuesIn(goldens),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// A manifest read from TOML `default = nan` holds a null default and cannot
// be written back.
TEST(PluginManifestWriterRead, NanDefaultCannotBeWrittenBack) {
    // The text is valid TOML and parses without complaint; the value is lost on the way into the
    // JSON default, which cannot hold a NaN. The failure comes only on writing, with the same
    // message as the null default in the table.
    auto m = parse_manifest(
        "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\ndefault = nan\n"
        "cacheScope = \"mix_only\"\n");
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(write(*m), "error: unsupported unit type");
}

// Writes a whole parsed fixture, so that reader and writer are seen together on a text with
// several controls. The expected text is tied to the fixture file: changing one means changing the
// other. It also shows that the digest keeps its upper case, that the help text gets single quotes
// because it contains double ones, and that the object default of `curve` moves below its
// groupIndex.
TEST(PluginManifestWriterRead, FixtureGolden) {
    auto m = parse_manifest(fixture("post_pitch_hook.toml"));
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(write(*m),
              "protocol = \"velmora.plugin/v1\"\n"
              "id = \"glide\"\n"
              "version = \"1.2.0\"\n"
              "name = \"Glide\"\n"
              "role = \"hook\"\n"
              "stage = \"post_pitch\"\n"
              "runtime = \"quickjs\"\n"
              "entry = \"glide.js\"\n"
              "sha256 = \"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\"\n"
              "order = 40\n"
              "enabled_by_default = false\n"
              "\n[verification]\n"
              "sha256 = \"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\"\n"
              "\n[[ui.controls]]\n"
              "key = \"depth\"\n"
              "label = \"Depth\"\n"
              "type = \"number\"\n"
              "min = 0.0\n"
              "max = 1.5\n"
              "step = 0.05\n"
              "default = 0.5\n"
              "cacheScope = \"f0_and_later\"\n"
              "stages = [\"f0\"]\n"
              "\n[[ui.controls]]\n"
              "key = \"shape\"\n"
              "label = \"Shape\"\n"
              "type = \"choice\"\n"
              "default = \"soft\"\n"
              "help = 'Curve of the glide; \"hard\" snaps.'\n"
              "cacheScope = \"f0_and_later\"\n"
              "stages = [\n"
              "    \"f0\",\n"
              "    \"post_pitch\",\n"
              "]\n"
              "\n[[ui.controls.choices]]\n"
              "value = \"soft\"\n"
              "label = \"Soft\"\n"
              "\n[[ui.controls.choices]]\n"
              "value = \"hard\"\n"
              "label = \"Hard\"\n"
              "\n[[ui.controls]]\n"
              "key = \"curve\"\n"
              "label = \"Curve\"\n"
              "type = \"string\"\n"
              "cacheScope = \"mix_only\"\n"
              "groupIndex = 2\n"
              "\n[ui.controls.default]\n"
              "name = \"ease in\"\n"
              "points = [\n"
              "    0.0,\n"
              "    0.25,\n"
              "    1.0,\n"
              "]\n"
              "\n[update]\n"
              "metadata_url = \"https://plugins.velmora.test/glide/plugin.toml\"\n"
              "entry_url = \"https://plugins.velmora.test/glide/glide.js\"\n"
              "enabled = true\n");
}

// Parse, write, parse: equal manifests; writing again gives the same text.
class PluginManifestRoundTrip : public ::testing::TestWithParam<std::string_view> {};

// The written text is compared with a second writing and not with the fixture, whose layout and
// key order need not match what the writer produces.
TEST_P(PluginManifestRoundTrip, WritesBackEqual) {
    auto first = parse_manifest(fixture(GetParam()));
    ASSERT_TRUE(first) << first.error().display();
    // If writing fails, this holds the `error:` text. That is not valid TOML, so the second parse
    // fails and its message prints the text along with the cause.
    const std::string text = write(*first);
    auto second = parse_manifest(text);
    ASSERT_TRUE(second) << second.error().display() << "\n" << text;
    // Dumps are compared because they give a readable difference; this covers the values, and the
    // next line covers the stability of the text.
    EXPECT_EQ(dump(*second), dump(*first));
    EXPECT_EQ(write(*second), text);
}

// The same four fixtures seed the mutation tests, so a new one usually belongs in both lists. It
// must be writable: a fixture with a NaN or null default would fail here.
INSTANTIATE_TEST_SUITE_P(Fixtures, PluginManifestRoundTrip,
                         ::testing::Values("language.toml", "post_pitch_hook.toml",
                                           "sectioned.toml", "everything.toml"),
                         [](const auto& info) { return testing::case_name(info.param); });

}  // namespace
}  // namespace velmora::plugin
