/*
 * Follows plugin formats from package records to finished imports and exports. Discovery turns
 * enabled, ready records into PluginIoFormat values, registry_with_plugins() wraps these as
 * adapters behind the built-in ones, and the registry then calls the package's script by adapter
 * id. Some tests build records in memory, others load real package folders from disk. The last
 * ones skip discovery and the registry and invoke a folder directly, to show that the manifest and
 * the entry are checked again on each call.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/im_export/plugin_call/plugin_io_call.hpp"
#include "velmora/im_export/plugin_call/plugin_io_wire.hpp"
#include "velmora/im_export/plugin_io_adapter.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/im_export/plugin_io_registry.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::im_export {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plugins::store::PluginRecord;

const fs::path kPackages = fs::path(VELMORA_TEST_DATA_DIR) / "plugins";

plugin::PluginMemberDescribe member(std::string id, std::vector<std::string> ops,
                                    std::optional<std::string> name = std::nullopt) {
    plugin::PluginMemberDescribe m;
    m.id = std::move(id);
    m.ops = std::move(ops);
    m.name = std::move(name);
    return m;
}

// Returns a record that meets both conditions for discovery, enabled and ready, so that a test can
// break one of them at a time.
PluginRecord record(std::string id, std::vector<plugin::PluginMemberDescribe> members) {
    PluginRecord r;
    // Has to come before the id is moved into the description below; afterwards the string would
    // have no dependable content.
    r.dir = "/plugins/" + id;
    r.describe.id = std::move(id);
    r.describe.members = std::move(members);
    r.status = std::string(plugins::store::status_ready);
    r.enabled = true;
    // One byte of value 7. The contents do not matter to the tests; the shared pointer does, as
    // its address later shows whether discovery shares the file or copies it.
    r.files["data.bin"] = std::make_shared<const std::vector<std::uint8_t>>(1, 7);
    return r;
}

// "{id} | {label} | {extensions} | {i}{e}" per format.
std::vector<std::string> shown(const std::vector<PluginIoFormat>& formats) {
    std::vector<std::string> out;
    out.reserve(formats.size());
    for (const PluginIoFormat& f : formats) {
        out.push_back(fmt::format("{} | {} | {} | {}{}", f.id, f.label,
                                  fmt::join(f.extensions, ","), f.can_import ? "i" : "",
                                  f.can_export ? "e" : ""));
    }
    return out;
}

TEST(plugin_io_discovery, FormatsOfTheEnabledRunnableRecords) {
    // Has no ops at all, so the role alone must make it an exporter.
    plugin::PluginMemberDescribe by_role = member("p.role", {});
    by_role.role = plugin::PackageRole::Exporter;
    plugin::PluginMemberDescribe with_extensions = member("p.ext", {"onImport"}, "");
    with_extensions.extensions = {"e1", "e2"};
    // Hooks around an import count as import, so preImport gives "i", and postImport with export
    // gives "ie"; postPitch is neither, and p.none is not offered. The default extension is the
    // part of the id after the dot, or the whole id when there is no dot, as in "nodot".
    std::vector<PluginRecord> records{
        record("p", {member("p.pre", {"preImport"}), member("p.x", {"onExport"}),
                     member("p.both", {"postImport", "export"}), member("p.none", {"postPitch"}),
                     member("nodot", {"import"}, "Zed"), by_role, with_extensions,
                     member("p.same", {"onImport"}, "Same"), member("p.a", {"onImport"}, "Same")}),
        record("off", {member("off.fmt", {"onImport"})}),
        record("bad", {member("bad.fmt", {"onImport"})}),
    };
    // Each of these two records fails one condition only: the first is ready but disabled, the
    // second is enabled but has a mismatched hash.
    records[1].enabled = false;
    records[2].status = std::string(plugins::store::status_hash_mismatch);

    const std::vector<PluginIoFormat> formats = discover_plugin_io_formats(records);
    // Sorted by label bytes and then by id. That puts p.a before p.same although it was declared
    // later, and the lower-case "both (plugin)" behind "Zed".
    EXPECT_EQ(shown(formats), (std::vector<std::string>{
                                  "p.role | Export role\u2026 | role | e",
                                  "p.x | Export x\u2026 | x | e",
                                  "p.ext | Import ext\u2026 | e1,e2 | i",
                                  "p.pre | Import pre\u2026 | pre | i",
                                  "p.a | Same | a | i",
                                  "p.same | Same | same | i",
                                  "nodot | Zed | nodot | i",
                                  "p.both | both (plugin) | both | ie",
                              }));
    const PluginIoFormat& first = formats.front();
    EXPECT_EQ(first.member, "p.role");
    EXPECT_EQ(first.plugin_id, "p");
    EXPECT_EQ(first.package_dir, fs::path("/plugins/p"));
    // Compares addresses, not contents: the format must hold the same file object as the record,
    // so that discovery does not duplicate package data.
    EXPECT_EQ(first.files.at("data.bin").get(), records[0].files.at("data.bin").get());
}

// The loaded packages of the test folder that offer formats.
std::vector<PluginIoFormat> installed_formats(const fs::path& plugins_dir) {
    plugins::store::LoadOptions options;
    options.profile = plugins::host::Profile::describe(2000ms);
    const plugins::store::PluginRegistry loaded =
        plugins::store::load_registry(plugins_dir, options);
    // The registry is destroyed on return, so the formats must own or share whatever they need for
    // later calls.
    return discover_plugin_io_formats(loaded.records);
}

// A note by channel, span, key and lyric.
std::string notes_of(const score::ScoreDocument& document) {
    std::string out;
    for (const score::Note& n : document.notes) {
        // A missing lyric prints nothing and an empty one prints '', so the two stay
        // distinguishable.
        out += fmt::format("{}:{}-{}@{}{} ", n.channel.value, n.start_tick, n.end_tick, n.midi,
                           n.lyric ? "'" + *n.lyric + "'" : "");
    }
    return out;
}

TEST(plugin_io_packages, ImportAndExportThroughAnInstalledPackage) {
    test_support::ScratchFolder folder;
    // Without the recursive option this copies the files directly inside the package but not the
    // contents of subfolders; a test package that gains a subfolder would need that option.
    fs::copy(kPackages / "score-lines", folder / "score-lines");
    const std::vector<PluginIoFormat> formats = installed_formats(folder.path());
    ASSERT_EQ(shown(formats), (std::vector<std::string>{
                                  "io.test.lines.lines | Score lines | lines,txt | ie",
                                  "io.test.lines.format | io.test.lines.format | format | e"}));

    // Starts from an empty registry, so what answers below can only be a plugin adapter.
    const IoRegistry registry = registry_with_plugins(IoRegistry{}, formats);
    // The lines hold key, start, end and lyric. The notes overlap from 240 to 480 on purpose: one
    // channel cannot hold both, so fitting has to move the second start from 240 to 480.
    const std::string text = "64 0 480 la\n62 240 960 -\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ImportOptions options;
    options.hint = FormatHint::Adapter{"io.test.lines.lines"};
    options.auto_slur_melisma = true;
    auto imported = registry.import_score(bytes, options);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->adapter_id, "io.test.lines.lines");
    EXPECT_EQ(imported->label, "Score lines");
    // Fitted on the channel, then finished: the melisma slur marks the pair.
    EXPECT_EQ(notes_of(imported->document), "0:0-480@64'la' 0:480-960@62'-' ");
    EXPECT_EQ(imported->document.notes[0].slur, score::SlurEdge::Start);
    EXPECT_EQ(imported->document.notes[1].slur, score::SlurEdge::Stop);
    EXPECT_EQ(imported->document.casts[0].cast_id, "lines-cast");
    // The file name is made from the first extension of the format, "lines", which gives
    // import.lines.
    EXPECT_EQ(imported->warnings, (std::vector<IoWarning>{{"lines", "2 notes in import.lines"}}));

    // Exports the fitted document and not the original text, so the second line comes back as "62
    // 480 960 -" instead of starting at 240.
    auto exported =
        registry.export_score(imported->document, FormatHint::Adapter{"io.test.lines.lines"});
    ASSERT_TRUE(exported) << exported.error().display();
    EXPECT_EQ(std::string(exported->bytes.begin(), exported->bytes.end()),
              "64 0 480 la\n62 480 960 -\n");
    EXPECT_EQ(exported->adapter_id, "io.test.lines.lines");

    auto by_bytes =
        registry.export_score(score::ScoreDocument{}, FormatHint::Adapter{"io.test.lines.format"});
    ASSERT_TRUE(by_bytes) << by_bytes.error().display();
    EXPECT_EQ(std::string(by_bytes->bytes.begin(), by_bytes->bytes.end()),
              "io.test.lines.format 1");
    // Same bytes and options, but now aimed at the export-only format. The registry must report
    // this as unsupported, a different error kind from the Failed one of a broken plugin.
    options.hint = FormatHint::Adapter{"io.test.lines.format"};
    auto not_importing = registry.import_score(bytes, options);
    ASSERT_FALSE(not_importing);
    EXPECT_EQ(not_importing.error(),
              IoError::unsupported("adapter `io.test.lines.format` does not import"));
}

// An adapter of one id standing in for a built-in one.
class Builtin final : public IoAdapter {
  public:
    explicit Builtin(std::string id) : id_(std::move(id)) {}
    // The view points into id_, so it is valid only as long as the adapter lives.
    std::string_view id() const override { return id_; }
    std::optional<ProbeResult> probe(std::span<const std::uint8_t>,
                                     const FormatHint&) const override {
        return ProbeResult{id_, "built-in", 50};
    }
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t>,
                                                      const ImportOptions&) const override {
        // Ignores its input and answers with an empty document; the id and the label are what tell
        // this adapter from a plugin's.
        return ImportResult{{}, {}, id_, "built-in"};
    }
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument&,
                                                      const FormatHint&) const override {
        return ExportResult{{}, {}, id_, "built-in"};
    }

  private:
    std::string id_;
};

TEST(plugin_io_packages, RegistryPutsPluginFormatsAfterTheBuiltins) {
    IoRegistry builtins;
    builtins.register_adapter(std::make_shared<const Builtin>("midi"));
    builtins.register_adapter(std::make_shared<const Builtin>("musicxml"));
    const auto format = [](std::string id, std::string label, bool can) {
        PluginIoFormat f;
        f.id = std::move(id);
        f.label = std::move(label);
        f.can_import = can;
        return f;
    };
    // The list covers an id that a built-in already has, a format that can neither import nor
    // export, and two formats that share an id.
    const std::vector<PluginIoFormat> formats{
        format("midi", "Plugin MIDI", true), format("p.none", "Neither", false),
        format("p.x", "First", true), format("p.x", "Second", true)};
    // The built-ins are moved in, so that variable must not be used after this line.
    const IoRegistry registry = registry_with_plugins(std::move(builtins), formats);
    std::vector<std::string> order;
    for (const IoRegistry::Handle& adapter : registry.adapters()) {
        // Gives null for a Builtin, which is how the list tells a replaced adapter from the
        // original of the same id.
        const auto* plugin = dynamic_cast<const PluginIoAdapter*>(adapter.get());
        order.push_back(fmt::format("{} {}", adapter->id(),
                                    plugin != nullptr ? plugin->format().label : "built-in"));
    }
    // A plugin with a built-in's id takes its place but not its position: "midi" now comes after
    // "musicxml". Of two plugins with one id the later wins, so "Second" remains, and p.none is
    // not registered.
    EXPECT_EQ(order,
              (std::vector<std::string>{"musicxml built-in", "midi Plugin MIDI", "p.x Second"}));
}

// The failure text of one import call over a package folder, or its answer.
// No call here tests a limit, so the budget is one a loaded machine cannot
// exhaust while the runtime and the prelude start.
std::string invoked(const fs::path& dir) {
    auto answer = plugin_call::invoke_plugin_io(dir, plugin_call::Hook::Import, std::nullopt,
                                                json::Value(json::Object{}), std::nullopt, {}, 10s);
    if (answer) {
        return json::to_compact(*answer);
    }
    EXPECT_EQ(answer.error().kind, IoError::Kind::Failed);
    return answer.error().display();
}

TEST(plugin_io_packages, PackageFilesAreReadAndCheckedAtEveryCall) {
    // Taken from the same path the calls receive, so the expected messages match wherever the test
    // data lies.
    const std::string packages = base::path_text(kPackages);
    // An entry path that leaves the package or is absolute is refused by its spelling, with an
    // error other than that of a missing file. The read failures end in the text that POSIX
    // systems usually give for a missing file.
    const struct {
        const char* package;
        std::string outcome;  // the answer, or the failure's beginning
    } rows[] = {
        {"signed", R"({"diagnostics":[],"tracks":[]})"},
        {"no-such-package",
         "read " + packages + "/no-such-package/plugin.toml: No such file or directory"},
        {"bad-manifest", "plugin.toml: "},
        {"missing-entry",
         "read " + packages + "/missing-entry/plugin.iife.js: No such file or directory"},
        {"escape-entry", "plugin entry `../x.js` must stay inside its package"},
        {"absolute-entry", "plugin entry `/x.js` must stay inside its package"},
    };
    for (const auto& row : rows) {
        const std::string got = invoked(kPackages / row.package);
        EXPECT_TRUE(got.starts_with(row.outcome)) << row.package << ": " << got;
    }
}

TEST(plugin_io_packages, AnEntryEditedAfterLoadingDoesNotRun) {
    test_support::ScratchFolder folder;
    fs::copy(kPackages / "signed", folder / "signed");
    const std::vector<PluginIoFormat> formats = installed_formats(folder.path());
    ASSERT_EQ(formats.size(), 0u) << "a package without members offers no formats";
    // Shows that the untouched copy runs, so the failure further down can only come from the edit.
    ASSERT_EQ(invoked(folder / "signed"), R"({"diagnostics":[],"tracks":[]})");

    const fs::path entry = folder / "signed" / "plugin.iife.js";
    // The temporary stream is closed at the end of this statement, so the added line is on disk
    // before the file is read back. Append mode keeps the original script in front of it.
    std::ofstream(entry, std::ios::app) << "globalThis.ran = true;\n";
    auto edited = base::read_file(entry);
    ASSERT_TRUE(edited);
    // The first digest is the one written in the package's plugin.toml, so a change to that
    // package's entry means updating it there and here. The second is computed from the edited
    // bytes.
    EXPECT_EQ(invoked(folder / "signed"),
              "plugin entry hash mismatch: plugin.toml "
              "27bc81ed88621f4a97591fb26165a8e58dd3c25d8fd4636c0c134f47bbdc273b, actual " +
                  plugins::store::hex_sha256(*edited));
}

}  // namespace
}  // namespace velmora::im_export
