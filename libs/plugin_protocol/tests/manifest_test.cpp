/*
 * Feeds short TOML texts to parse_manifest and compares the outcome as one string, so a successful
 * parse and a failed one go through the same table of rows. Each row passes through read(), which
 * returns either the dump of the manifest or the display text of the error, and that string must
 * equal the expected one to the byte. A few plain tests below cover what the table does not state
 * directly: that two spellings of one table read equal, how validate_role answers on a manifest
 * built by hand, and the wording of each error kind built without a parser.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin {
namespace {

using testing::dump;

// One case of the table. The members are views and the struct owns nothing, so whatever fills them
// must outlive the tests. The rows below use string literals, which live for the whole program; a
// std::string built for a row would leave a dangling view.
struct Row {
    // Serves both as the test's name, by way of case_name, and as the printed value of the row, so
    // it has to differ from row to row.
    std::string_view name;
    // The complete manifest text. The error rows depend on its exact layout, because line, column
    // and carets are counted in it: in `role = "Hook"` the value starts at column 8 and its six
    // characters, quotes included, get six carets. One more space before the value moves both.
    std::string_view text;
    // The dump of the manifest, or the display text of the failure.
    std::string_view expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Row. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Folds both outcomes into one string so that a row needs a single expected text. The two cannot
// be mistaken for each other in the table: an expected dump starts with `protocol=`, an expected
// failure with `plugin.toml:` or `plugin protocol mismatch:`. A row that should fail but parses
// therefore shows up as a plain difference between strings.
std::string read(std::string_view text) {
    std::expected<PluginManifest, PluginProtocolError> m = parse_manifest(text);
    if (!m) {
        return m.error().display();
    }
    // Reached only with a value present; dereferencing a std::expected that holds an error is
    // undefined, so the check above must come first.
    return dump(*m);
}

// The flat line of a manifest that states nothing.
#define EMPTY_FLAT                                                                  \
    "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook " \
    "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 " \
    "enabled_by_default=false\n"

// The second line of the dump when a `[plugin]` table is present but states nothing. A `-` marks a
// value that is not set, so the table itself has no stage and no entry although the flat line
// above it shows `post_pitch` and `plugin.iife.js`. Both texts are macros rather than constants
// because the rows join them by placing literals side by side, which the compiler does for
// literals only; the flat line must keep its closing newline for the joined text to match.
#define DEFAULT_PLUGIN_TABLE                                                                      \
    "plugin: protocol=\"velmora.plugin/v1\" role=hook stage=- runtime=quickjs entry=- order=100 " \
    "enabled_by_default=false preserves_unvoiced=false\n"

// The rows fix which source wins when a value is stated twice. A `[plugin]` table that is present
// replaces runtime, order and enabled_by_default even where it is silent: flat `order = 5` with an
// empty table reads as 100, and flat `runtime = "native"` as quickjs. The entry is different,
// since flat `x.js` survives until the table names its own. For `[package]` it is the other way
// round: a flat id that is not empty stays, and an empty one is filled in. A digest under
// `[verification]` replaces the flat one only if it is given.
const Row rows[] = {
    {"empty text", "", EMPTY_FLAT},
    {"byte-order mark", "\xEF\xBB\xBFid = \"a\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"a\" version=\"1.0.0\" name=\"a\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"},
    {"every flat key",
     "protocol = \"velmora.plugin/v1\"\nid = \"fx\"\nversion = \"2.1\"\nname = \"Effect\"\n"
     "role = \"hook\"\nstage = \"post_pitch\"\nruntime = \"native\"\nentry = \"main.js\"\n"
     "sha256 = \"ABCDEF\"\norder = -3\nenabled_by_default = true\n"
     "fs = { \"b\" = \"b.bin\", a = \"sub/a.bin\" }\n",
     "protocol=\"velmora.plugin/v1\" id=\"fx\" version=\"2.1\" name=\"Effect\" role=hook "
     "stage=post_pitch runtime=native entry=\"main.js\" sha256=\"ABCDEF\" order=-3 "
     "enabled_by_default=true\n"
     "fs: \"a\"=\"sub/a.bin\" \"b\"=\"b.bin\"\n"},

    // Roles and stages.
    {"flat language", "role = \"language\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=language stage=- "
     "runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 enabled_by_default=false\n"},
    {"flat language with a flat stage becomes a hook",
     "role = \"language\"\nstage = \"post_pitch\"\n", EMPTY_FLAT},
    {"plugin-table language with a flat stage",
     "stage = \"post_pitch\"\n[plugin]\nrole = \"language\"\n",
     "plugin.toml: language packages must not set `stage` (they own plan+finalize)"},
    {"plugin-table language with its own stage becomes a hook",
     "[plugin]\nrole = \"language\"\nstage = \"language.plan\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=language.plan runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"
     "plugin: protocol=\"velmora.plugin/v1\" role=language stage=language.plan runtime=quickjs "
     "entry=- order=100 enabled_by_default=false preserves_unvoiced=false\n"},
    {"flat importer with a flat stage becomes a hook",
     "role = \"importer\"\nstage = \"language.finalize\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=language.finalize runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"},
    {"exporter without a stage", "role = \"exporter\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=exporter stage=- "
     "runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 enabled_by_default=false\n"},
    {"role in one-key form", "role = { hook = {} }\nstage = { post_pitch = [] }\n", EMPTY_FLAT},
    {"role in other case", "role = \"Hook\"\n",
     "plugin.toml: TOML parse error at line 1, column 8\n"
     "  |\n"
     "1 | role = \"Hook\"\n"
     "  |        ^^^^^^\n"
     "unknown variant `Hook`, expected one of `language`, `hook`, `importer`, `exporter`\n"},
    {"runtime unknown", "runtime = \"js\"\n",
     "plugin.toml: TOML parse error at line 1, column 11\n"
     "  |\n"
     "1 | runtime = \"js\"\n"
     "  |           ^^^^\n"
     "unknown variant `js`, expected `native` or `quickjs`\n"},
    {"role as a number", "role = 5\n",
     "plugin.toml: TOML parse error at line 1, column 8\n"
     "  |\n"
     "1 | role = 5\n"
     "  |        ^\n"
     "wanted string or table\n"},

    // Protocol.
    {"flat protocol mismatch", "protocol = \"velmora.plugin/v2\"\n",
     "plugin protocol mismatch: expected velmora.plugin/v1, got velmora.plugin/v2"},
    {"flat protocol replaced by an empty plugin table", "protocol = \"x\"\n[plugin]\n",
     EMPTY_FLAT DEFAULT_PLUGIN_TABLE},
    {"plugin-table protocol mismatch", "[plugin]\nprotocol = \"other\"\n",
     "plugin protocol mismatch: expected velmora.plugin/v1, got other"},
    {"empty flat protocol", "protocol = \"\"\n", EMPTY_FLAT},

    // Entry, order and the plugin table's defaults.
    {"empty entry stays empty", "entry = \"\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"\" sha256=- order=100 enabled_by_default=false\n"},
    {"flat order and entry under an empty plugin table",
     "order = 5\nenabled_by_default = true\nentry = \"x.js\"\nruntime = \"native\"\n[plugin]\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"x.js\" sha256=- order=100 "
     "enabled_by_default=false\n" DEFAULT_PLUGIN_TABLE},
    {"plugin table states entry and order",
     "entry = \"x.js\"\norder = 5\n[plugin]\nentry = \"y.js\"\norder = 7\n"
     "preserves_unvoiced = true\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"y.js\" sha256=- order=7 "
     "enabled_by_default=false\n"
     "plugin: protocol=\"velmora.plugin/v1\" role=hook stage=- runtime=quickjs entry=\"y.js\" "
     "order=7 enabled_by_default=false preserves_unvoiced=true\n"},
    {"plugin table as an array",
     "plugin = [\"velmora.plugin/v1\", \"exporter\", \"post_pitch\", \"native\"]\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=native entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"
     "plugin: protocol=\"velmora.plugin/v1\" role=exporter stage=post_pitch runtime=native "
     "entry=- order=100 enabled_by_default=false preserves_unvoiced=false\n"},
    {"plugin as a string", "plugin = \"x\"\n",
     "plugin.toml: TOML parse error at line 1, column 10\n"
     "  |\n"
     "1 | plugin = \"x\"\n"
     "  |          ^^^\n"
     "invalid type: string \"x\", expected struct PluginSection\n"},
    {"order above i32", "order = 2147483648\n",
     "plugin.toml: TOML parse error at line 1, column 9\n"
     "  |\n"
     "1 | order = 2147483648\n"
     "  |         ^^^^^^^^^^\n"
     "invalid value: integer `2147483648`, expected i32\n"},
    {"order at i32 minimum", "order = -2147483648\nrole = \"language\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=language stage=- "
     "runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=-2147483648 "
     "enabled_by_default=false\n"},

    // Identity and the package table.
    {"flat id wins over the package's",
     "id = \"flat\"\n[package]\nid = \"table\"\nversion = \"3\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"flat\" version=\"3\" name=\"flat\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"
     "package: id=\"table\" name=\"\" version=\"3\" description=- authors=[] license=- "
     "repository=- homepage=-\n"},
    {"package fills empty flat texts",
     "id = \"\"\n[package]\nid = \"p\"\nname = \"P\"\nversion = \"0.2\"\ndescription = \"d\"\n"
     "authors = [\"a\", \"b\"]\nlicense = \"MIT\"\nrepository = \"r\"\nhomepage = \"h\"\n"
     "keywords = [\"x\", 1]\n",
     "protocol=\"velmora.plugin/v1\" id=\"p\" version=\"0.2\" name=\"P\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"
     "package: id=\"p\" name=\"P\" version=\"0.2\" description=\"d\" authors=[\"a\",\"b\"] "
     "license=\"MIT\" repository=\"r\" homepage=\"h\"\n"},
    {"package as a short array", "package = [\"p\", \"P\"]\n",
     "protocol=\"velmora.plugin/v1\" id=\"p\" version=\"1.0.0\" name=\"P\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=- order=100 "
     "enabled_by_default=false\n"
     "package: id=\"p\" name=\"P\" version=\"\" description=- authors=[] license=- "
     "repository=- homepage=-\n"},
    {"package as a string", "package = \"x\"\n",
     "plugin.toml: TOML parse error at line 1, column 11\n"
     "  |\n"
     "1 | package = \"x\"\n"
     "  |           ^^^\n"
     "invalid type: string \"x\", expected struct PackageSection\n"},
    {"author not a string", "[package]\nauthors = [\"a\", 2]\n",
     "plugin.toml: TOML parse error at line 2, column 17\n"
     "  |\n"
     "2 | authors = [\"a\", 2]\n"
     "  |                 ^\n"
     "invalid type: integer `2`, expected a string\n"},

    // Verification.
    {"empty verification table", "[verification]\n", EMPTY_FLAT "verification: sha256=-\n"},
    {"verification replaces the flat digest", "sha256 = \"aa\"\n[verification]\nsha256 = \"BB\"\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=\"BB\" order=100 "
     "enabled_by_default=false\n"
     "verification: sha256=\"BB\"\n"},
    {"verification without a digest keeps the flat one", "sha256 = \"aa\"\nverification = []\n",
     "protocol=\"velmora.plugin/v1\" id=\"\" version=\"1.0.0\" name=\"\" role=hook "
     "stage=post_pitch runtime=quickjs entry=\"plugin.iife.js\" sha256=\"aa\" order=100 "
     "enabled_by_default=false\n"
     "verification: sha256=-\n"},
    {"verification as a boolean", "verification = true\n",
     "plugin.toml: TOML parse error at line 1, column 16\n"
     "  |\n"
     "1 | verification = true\n"
     "  |                ^^^^\n"
     "invalid type: boolean `true`, expected struct VerificationSection\n"},

    // The ui table.
    {"ui without controls", "[ui]\n", EMPTY_FLAT "ui: 0 controls\n"},
    {"ui as a number", "ui = 1.5\n",
     "plugin.toml: TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | ui = 1.5\n"
     "  |      ^^^\n"
     "invalid type: floating point `1.5`, expected struct PluginManifestUi\n"},
    {"top-level controls and preserves_unvoiced are skipped",
     "preserves_unvoiced = true\n[[controls]]\nkey = \"k\"\n", EMPTY_FLAT},

    // The update table.
    {"update with only its address", "[update]\nmetadata_url = \"https://e.test/plugin.toml\"\n",
     EMPTY_FLAT "update: metadata_url=\"https://e.test/plugin.toml\" entry_url=- enabled=true\n"},
    {"update inline", "update = { metadata_url = \"m\", entry_url = \"e\", enabled = false }\n",
     EMPTY_FLAT "update: metadata_url=\"m\" entry_url=\"e\" enabled=false\n"},
    {"update under a header",
     "[update]\nmetadata_url = \"m\"\nentry_url = \"e\"\nenabled = false\n",
     EMPTY_FLAT "update: metadata_url=\"m\" entry_url=\"e\" enabled=false\n"},
    {"update without its address", "[update]\nenabled = false\n",
     "plugin.toml: TOML parse error at line 1, column 1\n"
     "  |\n"
     "1 | [update]\n"
     "  | ^^^^^^^^\n"
     "missing field `metadata_url`\n"},
    {"update as one address", "update = [\"m\"]\n",
     EMPTY_FLAT "update: metadata_url=\"m\" entry_url=- enabled=true\n"},
    {"update as four values", "update = [\"m\", \"e\", false, 7]\n",
     EMPTY_FLAT "update: metadata_url=\"m\" entry_url=\"e\" enabled=false\n"},
    {"update as an empty array", "update = []\n",
     "plugin.toml: TOML parse error at line 1, column 10\n"
     "  |\n"
     "1 | update = []\n"
     "  |          ^^\n"
     "invalid length 0, expected struct PluginUpdate with 3 elements\n"},
    {"update enabled as a string", "[update]\nmetadata_url = \"m\"\nenabled = \"no\"\n",
     "plugin.toml: TOML parse error at line 3, column 11\n"
     "  |\n"
     "3 | enabled = \"no\"\n"
     "  |           ^^^^\n"
     "invalid type: string \"no\", expected a boolean\n"},

    // fs.
    {"fs value not a string", "[fs]\na = 5\n",
     "plugin.toml: TOML parse error at line 2, column 5\n"
     "  |\n"
     "2 | a = 5\n"
     "  |     ^\n"
     "invalid type: integer `5`, expected a string\n"},
    {"fs as an array", "fs = [\"a\"]\n",
     "plugin.toml: TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | fs = [\"a\"]\n"
     "  |      ^^^^^\n"
     "invalid type: sequence, expected a map\n"},

    // The first failing key in the text is reported, whatever the key order.
    {"two wrong keys in reverse key order", "version = 1\nid = 2\n",
     "plugin.toml: TOML parse error at line 1, column 11\n"
     "  |\n"
     "1 | version = 1\n"
     "  |           ^\n"
     "invalid type: integer `1`, expected a string\n"},

    // Syntax.
    {"repeated key", "id = \"a\"\nid = \"b\"\n",
     "plugin.toml: TOML parse error at line 2, column 6\n"
     "  |\n"
     "2 | id = \"b\"\n"
     "  |      ^\n"
     "Error while parsing key-value pair: cannot redefine existing string 'id'\n"},
};

// Adds nothing to the GoogleTest base; it exists so that TEST_P and the instantiation below can
// refer to the same suite and parameter type.
class PluginManifestRead : public ::testing::TestWithParam<Row> {};

// A worked row: flat `id = "flat"` with a package of id `table` and version `3` must give id
// `flat` and version `3`. The name is stated nowhere, so it takes the chosen id and reads `flat`
// too, while the package line still shows its own id `table` and an empty name.
TEST_P(PluginManifestRead, Reads) {
    // The whole text is compared, so a new field in the dump or a changed default touches nearly
    // every successful row, and first of all the two macros above.
    EXPECT_EQ(read(GetParam().text), GetParam().expected);
}

// ValuesIn copies the rows, which is cheap and sound here as only views of literals are copied.
// GoogleTest needs the generated names to be unique and made of letters, digits and underscores,
// so two row names that case_name maps to one result would stop the test program.
INSTANTIATE_TEST_SUITE_P(Rows, PluginManifestRead, ::testing::ValuesIn(rows),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// A plain TEST may share the suite name with the parameterized one, because the rows are
// registered under the prefix `Rows/` and so form a suite of their own. Filters have to take that
// into account: `PluginManifestRead.*` selects the plain tests but not the rows.
TEST(PluginManifestRead, UpdateInlineAndUnderHeaderReadEqual) {
    const auto inline_form = parse_manifest("update = { metadata_url = \"m\", enabled = false }\n");
    // The keys stand in the opposite order to the inline form, so the comparison also shows that
    // order within the table has no effect. Neither form gives entry_url, which leaves it unset in
    // both.
    const auto header_form = parse_manifest("[update]\nenabled = false\nmetadata_url = \"m\"\n");
    // Both results are checked before either is dereferenced; on a failure ASSERT leaves the test
    // here.
    ASSERT_TRUE(inline_form && header_form);
    EXPECT_EQ(dump(*inline_form), dump(*header_form));
}

// Calls the role check on its own, without a parser in between. One manifest is changed step by
// step, so each expectation depends on the assignments above it and the steps cannot be reordered
// freely. The language role is not tried here; its conflict with a stage is covered by a row of
// the table.
TEST(PluginManifestRead, ValidateRole) {
    PluginManifest m;
    m.role = PackageRole::Hook;
    // No stage has been assigned yet, and a manifest starts without one, which is what makes the
    // hook role fail at this point.
    EXPECT_EQ(m.validate_role().error().display(), "plugin.toml: hook packages require `stage`");
    m.stage = PluginStage::PostPitch;
    EXPECT_TRUE(m.validate_role());
    // The stage from the hook step is still set, so this shows that an importer passes with a
    // stage. The parser is stricter in its own way: a flat importer with a flat stage is read as a
    // hook, as a row above shows.
    m.role = PackageRole::Importer;
    EXPECT_TRUE(m.validate_role());
    // Takes the stage away again to show the other half: unlike a hook, an importer also passes
    // without one.
    m.stage.reset();
    EXPECT_TRUE(m.validate_role());
}

// Builds each error directly, since the rows above reach only the manifest and protocol mismatch
// texts. The strings are matched in full, so rewording a message means changing it here and, for
// those two kinds, in the rows as well.
TEST(PluginProtocolError, DisplayTexts) {
    using E = PluginProtocolError;
    // The payload is the protocol that was received; the expected one is not passed in but comes
    // from the display text itself.
    EXPECT_EQ(E(E::ProtocolMismatch{"x"}).display(),
              "plugin protocol mismatch: expected velmora.plugin/v1, got x");
    EXPECT_EQ(E(E::RequestJson{"m"}).display(), "plugin request JSON: m");
    EXPECT_EQ(E(E::ResponseJson{"m"}).display(), "plugin response JSON: m");
    // The `plugin.toml:` prefix is added by display() and is not part of the payload. The same
    // prefix opens the syntax and type errors in the rows and the text of validate_role.
    EXPECT_EQ(E(E::Manifest{"m"}).display(), "plugin.toml: m");
    // Two different numbers are used so that swapping them would be noticed: the first is the
    // length of the result, the second that of the context.
    EXPECT_EQ(E(E::PostPitchLength{3, 4}).display(),
              "post-pitch result length 3 does not match context length 4");
    EXPECT_EQ(E(E::PostPitchNonFinite{7}).display(),
              "post-pitch result contains a non-finite sample at frame 7");
    EXPECT_EQ(E(E::PostPitchUnvoiced{8}).display(),
              "post-pitch result violated unvoiced preservation at frame 8");
    // The rows and messages spell the protocol out instead of calling this function, so a new
    // protocol string makes them fail along with this line and cannot slip through unnoticed.
    EXPECT_EQ(default_protocol(), "velmora.plugin/v1");
}

}  // namespace
}  // namespace velmora::plugin
