/*
 * Checks how one package folder becomes a plugin record, a warning, or both. Each loading test
 * writes a manifest and files into a scratch folder, runs load_package on it and compares the
 * returned record and the collected diagnostics with what it expects. A bad manifest, path, read
 * or describe answer leaves a warning and no record, while a digest mismatch leaves both. Expected
 * texts carry placeholders such as {pkg} and {sha}, filled in once the package is on disk. The
 * last test goes one step further and reads the entry of a loaded record again through
 * read_verified_entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/plugin/response.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/package_loader.hpp"
#include "velmora/plugins/store/verified_entry.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::plugins::store {
namespace {

namespace fs = std::filesystem;
using testing::describing;
using testing::manifest;

using Files = std::vector<std::pair<std::string, std::string>>;

// Replaces every occurrence in place, from left to right. The search resumes behind the inserted
// text, so a replacement that contains the pattern is not expanded again: with `a` to `aa`, `aba`
// becomes `aabaa` and the loop ends. The pattern must not be empty, because an empty one is found
// at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Writes the package into scratch/pkg: "{sha}" and "{SHA}" in a file become
// the lower- and upper-case digest of plugin.iife.js. Links are made under
// the package and point into the scratch folder. The folder exists even
// with no files.
fs::path write_package(const test_support::ScratchFolder& scratch, const Files& files,
                       const std::vector<std::pair<std::string, std::string>>& links = {}) {
    fs::path pkg = scratch / "pkg";
    fs::create_directories(pkg);
    std::string digest;
    // A pass of its own, because plugin.toml stands before the entry in the list and may already
    // need the entry's digest. The digest is taken before any placeholder is expanded, so it fits
    // the file on disk only while the script itself holds no {sha} or {SHA}. Without an entry it
    // stays empty.
    for (const auto& [name, bytes] : files) {
        if (name == "plugin.iife.js") {
            digest = hex_sha256(bytes);
        }
    }
    for (auto [name, bytes] : files) {
        replace_all(bytes, "{sha}", digest);
        replace_all(bytes, "{SHA}", base::to_ascii_upper(digest));
        scratch.file(fs::path("pkg") / name, bytes);
    }
    for (const auto& [link, target] : links) {
        fs::create_symlink(scratch / target, pkg / link);
    }
    return pkg;
}

// The call's warnings, one "warning: …" line each, then the record's line.
std::string summary(const std::optional<PluginRecord>& record,
                    const std::vector<diagnostics::ParsedLogLine>& diagnostics) {
    std::string out;
    for (const diagnostics::ParsedLogLine& line : diagnostics) {
        out += "warning: " + line.message + "\n";
    }
    // A rejected package has no record, so its text ends after the warnings. With one guest file
    // `a` holding `A` the line reads `files=a:A, sha=...`: a comma follows the last file too. A
    // missing digest shows as `-`.
    if (record) {
        out += "record: status=" + record->status +
               " enabled=" + (record->enabled ? "true" : "false") + " files=";
        for (const auto& [name, bytes] : record->files) {
            out += name + ":" + std::string(bytes->begin(), bytes->end()) + ",";
        }
        out += " sha=" + record->entry_sha256.value_or("-");
    }
    return out;
}

// One package and what loading it gives. The last two members have defaults and can be left out,
// but a row that needs only the enable map must still write `{}` for the links before it.
struct Row {
    const char* what;
    Files files;
    // The summary; "{pkg}", "{root}" and "{sha}" stand for the package
    // folder, the scratch folder and the entry's digest, and a final "*"
    // matches a prefix.
    std::string expected;
    std::vector<std::pair<std::string, std::string>> links = {};
    std::map<std::string, bool> enabled_map = {};
};

const std::string entry = "plugin.iife.js";
const std::string hook = describing("fx.a");

// Inside `extra`, top-level keys such as `fs` or `entry` must come before a header like
// `[verification]`, since TOML assigns a key to the latest header above it. That is why `on`
// stands first wherever it is joined with a table.
Files package(std::string_view extra, std::string script = hook, std::string_view role = "hook") {
    return {{"plugin.toml", manifest("fx.a", role, extra)}, {entry, std::move(script)}};
}

Files with_file(Files files, std::string name, std::string bytes) {
    files.emplace_back(std::move(name), std::move(bytes));
    return files;
}

const std::string ready = "record: status=ready enabled=true files= sha={sha}";
const std::string on = "enabled_by_default = true\n";

TEST(plugin_loader, EveryOutcomeOfOnePackage) {
    // A `*` cuts an expected text where a variable tail follows, such as a stack trace or a byte
    // index that depends on the fixture script. In `id = "\xff"` six bytes precede the bad one,
    // which gives the index 6. The row with two failing names lists `b` first, yet the warning
    // names `a`: manifest order does not decide, and the first failure ends the load. The NUL is
    // joined as a std::string because a literal converted from a C string would end there.
    const Row rows[] = {
        // The manifest.
        {"no plugin.toml",
         {},
         "warning: read failed {pkg}/plugin.toml: No such file or directory\n"},
        {"invalid TOML",
         {{"plugin.toml", "id = \n"}},
         "warning: manifest parse error {pkg}/plugin.toml: plugin.toml: TOML parse error at line "
         "1*"},
        {"plugin.toml not UTF-8",
         {{"plugin.toml", "id = \"\xff\"\n"}},
         "warning: read failed {pkg}/plugin.toml: invalid utf-8 sequence of 1 bytes from index "
         "6\n"},
        {"role Hook",
         {{"plugin.toml", "id = \"fx.a\"\nrole = \"Hook\"\n"}},
         "warning: manifest parse error {pkg}/plugin.toml: plugin.toml: TOML parse error at line "
         "2*"},

        // Guest files.
        {"sub/../a.bin", with_file(package(on + "fs = { a = \"sub/../a.bin\" }\n"), "a.bin", "A"),
         "warning: plugin `fx.a` file `a` must use a package-relative path, got "
         "`sub/../a.bin`\n"},
        {"./a.bin", with_file(package(on + "fs = { a = \"./a.bin\" }\n"), "a.bin", "A"),
         "record: status=ready enabled=true files=a:A, sha={sha}"},
        {"sub/a.bin and a backslash",
         with_file(package(on + "fs = { a = \"sub/a.bin\", b = 'sub\\a.bin' }\n"), "sub/a.bin",
                   "S"),
         "record: status=ready enabled=true files=a:S,b:S, sha={sha}"},
        {"the package folder itself", package(on + "fs = { a = \".\" }\n"),
         "warning: plugin `fx.a` file `a` escapes its package or is not a file: {pkg}\n"},
        {"an absolute path", package(on + "fs = { a = \"{root}/outside.bin\" }\n"),
         "warning: plugin `fx.a` file `a` must use a package-relative path, got "
         "`{root}/outside.bin`\n"},
        {"a colon", with_file(package(on + "fs = { a = \"a:b\" }\n"), "a:b", "C"),
         "warning: plugin `fx.a` file `a` must use a package-relative path, got `a:b`\n"},
        {"a NUL", with_file(package(on + "fs = { a = \"a.bin\\u0000x\" }\n"), "a.bin", "A"),
         "warning: plugin `fx.a` file `a` must use a package-relative path, got `a.bin" +
             std::string(1, '\0') + "x`\n"},
        {"a link to outside",
         package(on + "fs = { a = \"link.bin\" }\n"),
         "warning: plugin `fx.a` file `a` escapes its package or is not a file: "
         "{root}/outside.bin\n",
         {{"link.bin", "outside.bin"}}},
        {"a sibling folder sharing the name's start",
         package(on + "fs = { a = \"link.bin\" }\n"),
         "warning: plugin `fx.a` file `a` escapes its package or is not a file: "
         "{root}/pkg2/b.bin\n",
         {{"link.bin", "pkg2/b.bin"}}},
        {"a missing file", package(on + "fs = { a = \"missing.bin\" }\n"),
         "warning: resolve plugin `fx.a` file `a` at {pkg}/missing.bin: No such file or "
         "directory\n"},
        {"two failing names", package(on + "fs = { b = \"../x.bin\", a = \"/abs.bin\" }\n"),
         "warning: plugin `fx.a` file `a` must use a package-relative path, got `/abs.bin`\n"},

        // The entry.
        {"entry ../x.js", package(on + "entry = \"../x.js\"\n"),
         "warning: plugin `fx.a` entry must use a package-relative path, got `../x.js`\n"},
        {"entry /abs.js", package(on + "entry = \"/abs.js\"\n"),
         "warning: plugin `fx.a` entry must use a package-relative path, got `/abs.js`\n"},
        {"entry a link to outside",
         package(on + "entry = \"link.js\"\n"),
         "warning: plugin `fx.a` entry escapes its package or is not a file: "
         "{root}/outside.js\n",
         {{"link.js", "outside.js"}}},
        {"entry missing",
         {{"plugin.toml", manifest("fx.a", "hook", on)}},
         "warning: resolve plugin `fx.a` entry at {pkg}/plugin.iife.js: No such file or "
         "directory\n"},
        {"entry not UTF-8", package(on, hook + "// \xc3\n"),
         "warning: plugin describe failed {pkg}: read {pkg}/plugin.iife.js: invalid utf-8 "
         "sequence of 1 bytes from index *"},

        // Describe answers.
        {"another id", package(on, describing("fx.b")),
         "warning: manifest id `fx.a` does not match plugin id `fx.b` at {pkg}\n"},
        {"another protocol",
         package(on, describing("fx.a", "hook", ", protocol: 'velmora.plugin/v2'")),
         "warning: plugin `fx.a` described protocol `velmora.plugin/v2`, expected "
         "`velmora.plugin/v1`\n"},
        {"another role", package(on, describing("fx.a", "language")),
         "warning: manifest role=hook does not match plugin role=language for `fx.a`\n"},
        {"no invoke global", package(on, "globalThis.other = 1;\n"),
         "warning: plugin describe failed {pkg}: get invoke function: Error converting from js "
         "'undefined' into type 'function'\n"},
        {"a syntax error", package(on, "globalThis.__velmoraInvoke = (;\n"),
         "warning: plugin describe failed {pkg}: plugin QuickJS bundle: *"},
        {"an error answer",
         package(on,
                 "globalThis.__velmoraInvoke = () => JSON.stringify({error: {code: 'x', "
                 "message: 'not today'}});\n"),
         "warning: plugin describe failed {pkg}: describe failed: not today\n"},
        {"a number answer", package(on, "globalThis.__velmoraInvoke = () => 5;\n"),
         "warning: plugin describe failed {pkg}: get string describe: Error converting from js "
         "'int' into type 'string'\n"},
        {"a rejected promise",
         package(on, "globalThis.__velmoraInvoke = async () => { throw new Error('refused'); };\n"),
         "warning: plugin describe failed {pkg}: promise describe: refused\n    at *"},
        {"a control without cacheScope",
         package(on, describing("fx.a", "hook",
                                ", controls: [{key: 'k', label: 'K', type: 'boolean', default: "
                                "true}]")),
         "warning: plugin describe failed {pkg}: unexpected describe response\n"},
        {"a describe that loops",
         package(on, "globalThis.__velmoraInvoke = () => { for (;;) {} };\n"),
         "warning: plugin describe failed {pkg}: invoke describe: *"},
        {"an entry script that loops", package(on, "for (;;) {}\n"),
         "warning: plugin describe failed {pkg}: plugin QuickJS bundle: *"},

        // Digests, enable state and status.
        {"no digest in the manifest", package(on), ready},
        {"an upper-case digest", package(on + "[verification]\nsha256 = \"{SHA}\"\n"), ready},
        {"a digest with a trailing space", package(on + "[verification]\nsha256 = \"{sha} \"\n"),
         "warning: hash mismatch for plugin `fx.a` at {pkg}\n"
         "record: status=hash mismatch enabled=true files= sha={sha}"},
        {"a mismatching syntax error, disabled",
         package("[verification]\nsha256 = \"00\"\n", "this is not ( JavaScript"),
         "warning: hash mismatch for plugin `fx.a` at {pkg}\n"
         "record: status=hash mismatch enabled=false files= sha={sha}"},
        {"an entry of false beats a default of true",
         package(on),
         "record: status=disabled enabled=false files= sha={sha}",
         {},
         {{"fx.a", false}}},
        {"an entry of true beats a default of false", package(""), ready, {}, {{"fx.a", true}}},
        {"disabled by default", package("", hook),
         "record: status=disabled enabled=false files= sha={sha}"},
        {"a language module", package(on, describing("fx.a", "language"), "language"),
         "record: status=language module enabled=true files= sha={sha}"},
    };
    testing::plugins_log();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test_support::ScratchFolder scratch;
        // These targets exist, so the rows that link to them are refused for where the link leads
        // and not for a missing file. pkg2 begins with the same letters as pkg: a plain text
        // prefix check would take {root}/pkg2/b.bin for a path inside {root}/pkg.
        scratch.file("outside.bin", "O");
        scratch.file("outside.js", hook);
        scratch.file("pkg2/b.bin", "B");
        Files files = row.files;
        for (auto& [name, bytes] : files) {
            replace_all(bytes, "{root}", scratch.path().native());
        }
        const fs::path pkg = write_package(scratch, files, row.links);
        std::string expected = row.expected;
        replace_all(expected, "{pkg}", pkg.native());
        replace_all(expected, "{root}", scratch.path().native());
        // Only a list with an entry script has a digest to fill in; the rows without one expect
        // warnings that name none. Hashing the bytes in memory gives the digest of the file,
        // because the scripts hold no placeholder.
        for (const auto& [name, bytes] : files) {
            if (name == entry) {
                replace_all(expected, "{sha}", hex_sha256(bytes));
            }
        }

        std::vector<diagnostics::ParsedLogLine> diagnostics;
        const std::optional<PluginRecord> record =
            load_package(pkg, row.enabled_map, diagnostics, testing::test_load_options());
        const std::string got = summary(record, diagnostics);
        // A prefix match alone would hide a second warning or a record line behind it, so these
        // rows also require one diagnostic and no record. A `*` row therefore cannot describe an
        // outcome that has a record.
        if (expected.ends_with('*')) {
            expected.pop_back();
            EXPECT_TRUE(got.starts_with(expected)) << got;
            EXPECT_EQ(diagnostics.size(), 1u);
            EXPECT_FALSE(record.has_value());
        } else {
            EXPECT_EQ(got, expected);
        }
        for (const diagnostics::ParsedLogLine& line : diagnostics) {
            EXPECT_EQ(line.target, "velmora::plugin-loader");
            EXPECT_EQ(line.level, base::LogLevel::Warn);
        }
        if (record) {
            // The folder is kept as it was passed in. Among these rows only a hash mismatch takes
            // away runnable(): disabled plugins and language modules stay runnable, since being
            // enabled is a separate field.
            EXPECT_EQ(record->dir, pkg);
            EXPECT_EQ(record->runnable(), record->status != "hash mismatch");
        }
    }
}

// No guest could hold a file larger than its memory: such a guest file or
// entry is refused by its size and never read.
TEST(plugin_loader, FilesLargerThanTheGuestsMemoryAreNotRead) {
    testing::plugins_log();
    LoadOptions options = testing::test_load_options();
    options.profile.memory_limit = 4096;
    // The padding alone reaches the limit of 4096 bytes, so the entry exceeds it whatever the
    // length of `hook`. It sits behind `//`, so the script stays valid JavaScript and its size is
    // what gets it refused. The guest file below is over by one byte, at 4097.
    const std::string padded = hook + "//" + std::string(4096, '-') + "\n";
    const struct {
        const char* what;
        Files files;
        std::string expected;
    } rows[] = {
        {"a guest file",
         with_file(package(on + "fs = { a = \"big.bin\" }\n"), "big.bin", std::string(4097, 'B')),
         "read plugin `fx.a` file `a` at {pkg}/big.bin: File too large"},
        {"the entry", package(on, padded),
         "plugin describe failed {pkg}: read {pkg}/plugin.iife.js: File too large"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test_support::ScratchFolder scratch;
        const fs::path pkg = write_package(scratch, row.files);
        std::string expected = row.expected;
        replace_all(expected, "{pkg}", fs::canonical(pkg).native());
        std::vector<diagnostics::ParsedLogLine> diagnostics;
        EXPECT_FALSE(load_package(pkg, {}, diagnostics, options));
        ASSERT_EQ(diagnostics.size(), 1U);
        EXPECT_EQ(diagnostics[0].message, expected);
    }
}

TEST(plugin_loader, RecordFieldsAndTheStandInOfAMismatch) {
    test_support::ScratchFolder scratch;
    const std::string ui =
        "[ui]\ncontrols = [{ key = \"gain\", label = \"Gain\", type = \"number\", default = 1.0, "
        "cacheScope = \"f0_and_later\" }]\n";
    // `ff` has two digits and can never equal a digest of 64, so the mismatch is certain whatever
    // the script holds.
    const fs::path pkg =
        write_package(scratch, package(on + "order = 7\n[verification]\nsha256 = \"ff\"\n" + ui));
    std::vector<diagnostics::ParsedLogLine> diagnostics;
    auto record = load_package(pkg, {}, diagnostics, testing::test_load_options());
    ASSERT_TRUE(record.has_value());
    // A mismatch still yields a record, so the presence of one does not say that the plugin may
    // run; callers have to ask runnable().
    EXPECT_FALSE(record->runnable());
    EXPECT_EQ(record->manifest.order, 7);
    const plugin::PluginDescribe& d = record->describe;
    // Built from the manifest: the script (which would answer "Named fx.a")
    // never ran.
    EXPECT_EQ(d.protocol, "velmora.plugin/v1");
    EXPECT_EQ(d.id, "fx.a");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_EQ(d.name, "Name fx.a");
    EXPECT_EQ(d.role, plugin::PackageRole::Hook);
    EXPECT_EQ(d.stage, plugin::PluginStage::PostPitch);
    EXPECT_TRUE(d.ops.empty() && d.capabilities.empty() && d.members.empty());
    EXPECT_TRUE(d.preserves_unvoiced);
    ASSERT_EQ(d.controls.size(), 1u);
    EXPECT_EQ(d.controls[0].key, "gain");
}

TEST(plugin_loader, AStringAndAPromiseOfItGiveEqualRecords) {
    // Version and name differ from the manifest's `1.0.0` and `Name fx.a`, and the record is still
    // ready: unlike id and role, they need not agree.
    const std::string answer =
        "JSON.stringify({protocol: 'velmora.plugin/v1', id: 'fx.a', version: '2.0', name: 'A', "
        "role: 'hook', stage: 'post_pitch', ops: ['describe', 'postPitch'], "
        "capabilities: ['postPitch'], preservesUnvoiced: false})";
    std::vector<std::string> describes;
    // The first script returns the JSON text at once. The second returns a promise that settles
    // only when the engine's queued jobs run, so the loader has to run them before it can read the
    // text.
    for (const std::string& script :
         {"globalThis.__velmoraInvoke = () => " + answer + ";\n",
          "globalThis.__velmoraInvoke = () => Promise.resolve().then(() => " + answer + ");\n"}) {
        test_support::ScratchFolder scratch;
        const fs::path pkg = write_package(scratch, package(on, script));
        std::vector<diagnostics::ParsedLogLine> diagnostics;
        auto record = load_package(pkg, {}, diagnostics, testing::test_load_options());
        ASSERT_TRUE(record.has_value()) << diagnostics.front().message;
        EXPECT_EQ(record->status, "ready");
        describes.push_back(plugin::debug_text(record->describe));
    }
    EXPECT_EQ(describes[0], describes[1]);
    EXPECT_NE(describes[0].find("preserves_unvoiced: false"), std::string::npos) << describes[0];
}

TEST(plugin_loader, LoadedPackagesSeeTheirFilesAndThePrelude) {
    test_support::ScratchFolder scratch;
    // The prelude's plugin() answers describe; the name comes from the
    // guest file's bytes.
    const std::string script =
        "const bytes = new Uint8Array(file['fx.a'].name);\n"
        "plugin({id: 'fx.a', version: '3.0', name: new TextDecoder().decode(bytes),\n"
        "        postPitch(ctx) { return {}; }});\n";
    // The script finds a guest file by plugin id and then by its name in the manifest's `fs`
    // table: `name` maps to name.txt, so it reads file['fx.a'].name. The six bytes `Scaled` become
    // the plugin's name, which works only if the files are in place before the script runs.
    const fs::path pkg = write_package(
        scratch,
        with_file(package(on + "fs = { name = \"name.txt\" }\n", script), "name.txt", "Scaled"));
    std::vector<diagnostics::ParsedLogLine> diagnostics;
    auto record = load_package(pkg, {}, diagnostics, testing::test_load_options());
    ASSERT_TRUE(record.has_value()) << diagnostics.front().message;
    EXPECT_EQ(record->describe.name, "Scaled");
    EXPECT_EQ(record->describe.version, "3.0");
    EXPECT_TRUE(record->describe.offers_post_pitch());
}

TEST(plugin_loader, TheLoadedLineIsLoggedAtInformationLevel) {
    base::LogCapture& log = testing::plugins_log();
    // Drops what the capture already holds, so that the count below is about this load alone.
    test_support::take_json_lines(log);
    test_support::ScratchFolder scratch;
    const fs::path pkg = write_package(scratch, package(on));
    std::vector<diagnostics::ParsedLogLine> diagnostics;
    ASSERT_TRUE(load_package(pkg, {}, diagnostics, testing::test_load_options()).has_value());
    const std::vector<json::Value> lines = test_support::take_json_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].as_object()->at("level").as_string(), "INFO");
    EXPECT_EQ(*lines[0].as_object()->at("target").as_string(), "velmora::plugins::store");
    // The log text gives the role as `Hook`, where the manifest spells it `hook`, and names the
    // loader in a prefix while the target names the store.
    EXPECT_EQ(*lines[0].as_object()->at("fields").as_object()->at("message").as_string(),
              "[plugin-loader] loaded plugin `fx.a` (Named fx.a) role=Hook status=ready (" +
                  pkg.native() + ")");
}

TEST(plugin_loader, HexSha256OfNoBytes) {
    EXPECT_EQ(hex_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The first argument takes the place of a manifest's digest and starts with upper-case digits,
    // while hex_sha256 gives lower case: the comparison has to ignore case, as the {SHA} row above
    // needs too.
    EXPECT_TRUE(digest_matches("E3B0C44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                               hex_sha256("")));
}

// The entry is read again when it is about to run: the file may have
// changed since the record was loaded.
TEST(plugin_loader, VerifiedEntryChecksTheFileAsItIsNow) {
    struct Case {
        const char* what;
        std::string manifest_extra;
        // Done to the package after loading; empty: nothing.
        std::string replacement;
        bool link_outside = false;
        std::string expected;  // "ok" or the error's display text
    };
    // Changed bytes are an error only where the manifest gives a digest; without one the same
    // change is `ok`. The added `//` line is an empty JavaScript comment, so the bytes differ and
    // the behaviour does not. The UTF-8 and link cases have no digest, so their errors come from
    // checks that do not depend on one.
    const Case cases[] = {
        {"unchanged", "[verification]\nsha256 = \"{SHA}\"\n", "", false, "ok"},
        {"unchanged without a digest", "", "", false, "ok"},
        {"changed", "[verification]\nsha256 = \"{sha}\"\n", hook + "//\n", false,
         "entry digest {new} does not match the manifest's {sha}"},
        {"changed without a digest", "", hook + "//\n", false, "ok"},
        {"not UTF-8 now", "", "\xff", false, "read {pkg}/plugin.iife.js"},
        {"a link to outside now", "", "", true, "refused plugin entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchFolder scratch;
        scratch.file("outside.js", hook);
        const fs::path pkg = write_package(scratch, package(on + c.manifest_extra));
        std::vector<diagnostics::ParsedLogLine> diagnostics;
        auto record = load_package(pkg, {}, diagnostics, testing::test_load_options());
        ASSERT_TRUE(record.has_value());
        // An empty replacement means no change, so an entry emptied after loading cannot be
        // written as a case.
        if (!c.replacement.empty()) {
            scratch.file("pkg/plugin.iife.js", c.replacement);
        }
        if (c.link_outside) {
            // The old file has to go first, since create_symlink fails when the path exists. The
            // link's target holds the same bytes as the entry it replaces, so the refusal is about
            // where the file lies and not about its contents.
            fs::remove(pkg / entry);
            fs::create_symlink(scratch / "outside.js", pkg / entry);
        }
        auto verified = read_verified_entry(*record);
        std::string expected = c.expected;
        replace_all(expected, "{sha}", hex_sha256(hook));
        replace_all(expected, "{new}", hex_sha256(c.replacement));
        replace_all(expected, "{pkg}", fs::canonical(pkg).native());
        if (expected == "ok") {
            ASSERT_TRUE(verified.has_value()) << verified.error().display();
            const std::string now = c.replacement.empty() ? hook : c.replacement;
            // The text comes back together with its digest, so a caller can run the very text that
            // was hashed and need not open the file once more.
            EXPECT_EQ(verified->text, now);
            EXPECT_EQ(verified->sha256, hex_sha256(now));
        } else {
            ASSERT_FALSE(verified.has_value());
            EXPECT_EQ(verified.error().display(), expected);
        }
    }
}

}  // namespace
}  // namespace velmora::plugins::store
