// The plugins window's checks and installs with the real update client,
// against packages served on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/update/request_timeout.hpp"
#include "velmora/plugins_dialog/plugins_dialog.hpp"
#include "velmora/plugins_dialog/testing/plugins_fixture.hpp"
#include "velmora/plugins_dialog/update_service.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::plugins_dialog {
namespace {

namespace fs = std::filesystem;
using download::testing::LoopbackServer;
using download::testing::Resource;
using test_support::ScratchFolder;

// A hook package's plugin.toml with its [update] table.
std::string manifest(std::string_view id, std::string_view version, std::string_view metadata_url,
                     std::string_view entry_url, std::string_view extra = "") {
    // `extra` goes in before the [update] header because a TOML key belongs to the last table
    // opened above it. Placed after the header, an `entry` or `sha256` line would become a key of
    // [update] instead of the package.
    return fmt::format(
        "id = \"{}\"\nversion = \"{}\"\nname = \"Named {}\"\nrole = \"hook\"\nstage = "
        "\"post_pitch\"\nenabled_by_default = true\n{}[update]\nmetadata_url = \"{}\"\n"
        "entry_url = \"{}\"\n",
        id, version, id, extra, metadata_url, entry_url);
}

// Every file below `dir` outside `skip`, with its bytes, in path order.
std::string snapshot(const fs::path& dir, std::string_view skip) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        // Drops the `skip` folder itself and what lies in it. The added slash keeps a sibling such
        // as `newer2` in the listing when `skip` is `newer`.
        if (name == skip || name.starts_with(std::string(skip) + "/")) {
            continue;
        }
        // A directory is listed with an empty value, so a stray empty folder also changes the
        // text.
        auto bytes = entry.is_regular_file() ? base::read_file(entry.path())
                                             : std::expected<std::string, base::FsError>("");
        lines.push_back(name + " = " + (bytes ? *bytes : "<unreadable>"));
    }
    // Directory iteration has no specified order, and two snapshots are compared as plain strings.
    std::ranges::sort(lines);
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Lists the regular files below `root` that are not below `plugins`. Seen from `plugins`, its own
// file reads `newer/plugin.toml` while one beside the folder reads `../x`, so a first path element
// of `..` marks an outside file. The begin/end test guards against dereferencing an empty relative
// path.
std::vector<std::string> files_outside(const fs::path& root, const fs::path& plugins) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path rel = fs::relative(entry.path(), plugins);
        if (entry.is_regular_file() && rel.begin() != rel.end() && *rel.begin() == "..") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// The packages of the fixture, each served from /{id}/: the local package
// is version 1.0.0 with its entry's digest; the remote manifest is what the
// case is about.
struct Package {
    std::string id;
    std::string remote_version;
    // The remote digest: the served script's when absent and `digest` is
    // set, none when `digest` is false.
    bool digest = true;
    // Replaces the served script's digest in the remote manifest. Setting it also makes the setup
    // loop write the mismatch text into `update_note`.
    std::optional<std::string> wrong_digest;
    std::string remote_id;  // the id the remote names; empty for the own
    std::string remote_entry = "plugin.iife.js";
    // When false, the manifest address gets no resource, and the setup loop fills `check_note`
    // with the 404 text.
    bool serve_manifest = true;
    std::string check_note;
    // Left empty, it takes the value of `check_note`: where the check itself fails, the update is
    // expected to leave the same message.
    std::string update_note;
};

// Sets up one package per outcome, then runs check and update on each in turn against one shared
// state. Afterwards the disk must differ in the `newer` folder alone.
TEST(PluginUpdatesLoopback, NotesOfEveryPackageAndOnlyTheUpdateIsWritten) {
    const plugins::update::ScopedRequestTimeout timeout(std::chrono::seconds(5));
    LoopbackServer server;
    ScratchFolder scratch;
    const paths::AppPaths paths = paths::AppPaths::portable(scratch.path(), scratch / "data");
    const fs::path plugins_dir = paths.plugins_dir();

    // Has the 64 characters of a SHA-256 in hex, so it is well formed and fails on comparison, not
    // on its shape.
    const std::string wrong(64, 'e');
    std::vector<Package> packages = {
        {.id = "current",
         .remote_version = "1.0.0",
         .check_note = "up to date",
         .update_note = "already up to date"},
        {.id = "newer",
         .remote_version = "1.1.0",
         .check_note = "update available: 1.0.0 → 1.1.0",
         .update_note = "updated to 1.1.0"},
        {.id = "nosha",
         .remote_version = "1.1.0",
         .digest = false,
         .check_note = "update available: 1.0.0 → 1.1.0",
         .update_note = "remote manifest has no sha256; refusing an unverified download"},
        {.id = "wrongsum",
         .remote_version = "1.1.0",
         .wrong_digest = wrong,
         .check_note = "update available: 1.0.0 → 1.1.0"},
        {.id = "otherid",
         .remote_version = "1.1.0",
         .remote_id = "someone.else",
         .check_note = "remote package id someone.else != local otherid"},
        {.id = "evil",
         .remote_version = "1.1.0",
         .remote_entry = "../evil.js",
         .check_note = "update available: 1.0.0 → 1.1.0",
         .update_note = "remote entry path must be package-relative, got `../evil.js`"},
        {.id = "missing", .remote_version = "1.1.0", .serve_manifest = false},
    };
    std::string served_newer;
    // Taken by reference because notes that contain a server address or a digest can be filled in
    // only here. The second loop reads the finished values.
    for (Package& p : packages) {
        const std::string local_js = testing::describing(p.id);
        // The version is part of the script text, so a 1.1.0 script has other bytes, and another
        // digest, than the installed 1.0.0 one.
        const std::string remote_js = testing::describing(p.id, p.remote_version);
        const std::string meta = server.url("/" + p.id + "/plugin.toml");
        const std::string entry = server.url("/" + p.id + "/plugin.iife.js");
        ASSERT_TRUE(testlang::write_package(plugins_dir, p.id, manifest(p.id, "1.0.0", meta, entry),
                                            local_js, {}, plugins::store::hex_sha256(local_js)));
        const std::string remote_digest = p.wrong_digest.value_or(
            plugins::store::hex_sha256(p.remote_version == "1.0.0" ? local_js : remote_js));
        std::string extra = fmt::format("entry = \"{}\"\n", p.remote_entry);
        if (p.digest) {
            extra += fmt::format("sha256 = \"{}\"\n", remote_digest);
        }
        // The newer package's publisher names other addresses for later
        // updates, which the installed manifest does not take.
        const std::string remote_meta =
            p.id == "newer" ? server.url("/elsewhere/plugin.toml") : meta;
        const std::string remote_id = p.remote_id.empty() ? p.id : p.remote_id;
        if (p.serve_manifest) {
            server.serve(
                "/" + p.id + "/plugin.toml",
                Resource{.body = manifest(remote_id, p.remote_version, remote_meta, entry, extra)});
        } else {
            p.check_note = fmt::format("HTTP {}: HTTP status 404", meta);
        }
        // The script is served for every package, also those whose update must fail. A refusal
        // therefore comes from the manifest or the digest and not from a missing download.
        server.serve("/" + p.id + "/plugin.iife.js", Resource{.body = remote_js});
        if (p.id == "newer") {
            served_newer = remote_js;
        }
        if (p.wrong_digest) {
            p.update_note = fmt::format("SHA-256 mismatch: got {}, expected {}",
                                        plugins::store::hex_sha256(remote_js), wrong);
        }
        // Has to follow the 404 and mismatch texts above. By now `otherid` and `missing` are the
        // ones still without an update note.
        if (p.update_note.empty()) {
            p.update_note = p.check_note;
        }
    }

    app_state::PluginsUiState state;
    UpdateService& service = live_update_service();
    // The packages must be on disk before this load, since the records are read from the plugins
    // folder.
    state.registry = service.load_registry(paths);
    state.loaded = true;
    ASSERT_EQ(state.registry.records.size(), packages.size());
    for (const auto& line : state.registry.diagnostics) {
        ADD_FAILURE() << line.message;
    }
    // Taken after loading and before the first check, so that it covers whatever the checks and
    // updates might write.
    const std::string before = snapshot(plugins_dir, "newer");

    std::vector<std::string> warnings;
    for (const Package& p : packages) {
        SCOPED_TRACE(p.id);
        (void)run_check(state, p.id, service);
        EXPECT_EQ(state.update_notes.at(p.id), p.check_note);
        // A new frame per package keeps an earlier `plugins_changed` from hiding a missing one.
        // The warnings are gathered across packages so their total can be compared at the end.
        PluginsFrame frame;
        run_update(state, p.id, paths, service, frame);
        EXPECT_EQ(state.update_notes.at(p.id), p.update_note);
        // Expected for refused and failed updates too, not just for an install.
        EXPECT_TRUE(frame.plugins_changed);
        warnings.insert(warnings.end(), frame.warnings.begin(), frame.warnings.end());
    }

    // From the folder `evil`, the entry `../evil.js` would land at `evil.js` directly in the
    // plugins folder. That is still inside the snapshot, so such a write would show up here.
    EXPECT_EQ(snapshot(plugins_dir, "newer"), before);
    // Covers the rest of the scratch folder, for example a temporary download left beside the
    // plugins folder.
    EXPECT_TRUE(files_outside(scratch.path(), plugins_dir).empty());
    EXPECT_EQ(base::read_file(plugins_dir / "newer/plugin.iife.js"), served_newer);
    const auto installed = base::read_file(plugins_dir / "newer/plugin.toml");
    ASSERT_TRUE(installed);
    const auto parsed = plugin::parse_manifest(*installed);
    ASSERT_TRUE(parsed) << *installed;
    EXPECT_EQ(parsed->version, "1.1.0");
    ASSERT_TRUE(parsed->update);
    // The served manifest named `/elsewhere/plugin.toml`; the installed one must still hold the
    // address the local manifest had.
    EXPECT_EQ(parsed->update->metadata_url, server.url("/newer/plugin.toml"));
    EXPECT_EQ(warnings, std::vector<std::string>{"plugin `newer`: remote manifest names other "
                                                 "update addresses; kept the local ones"});
    // The install reloaded the registry: the newer package reads 1.1.0.
    const auto newer = std::ranges::find(state.registry.records, std::string("newer"),
                                         [](const auto& r) { return r.manifest.id; });
    // Asserted, not just expected, because the next line dereferences the iterator.
    ASSERT_NE(newer, state.registry.records.end());
    EXPECT_EQ(newer->manifest.version, "1.1.0");
    // Set by the reload after `newer`, the second package. The failing updates that follow must
    // leave it standing.
    EXPECT_EQ(state.status, "Reloaded.");
}

}  // namespace
}  // namespace velmora::plugins_dialog
