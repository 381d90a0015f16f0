// The editor program's plugins window, driven under scripts/with-xvfb with
// xdotool: packages in a scratch data folder checked and updated against a
// publisher on 127.0.0.1 in this test's process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "program_e2e.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins_dialog/testing/plugins_fixture.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using download::testing::LoopbackServer;
using download::testing::Resource;

// A hook package's plugin.toml with its [update] table.
std::string manifest(std::string_view id, std::string_view version, std::string_view metadata_url,
                     std::string_view entry_url, std::string_view extra = "") {
    // `extra` goes in ahead of the `[update]` header because a TOML key after a table header
    // belongs to that table. Each of its lines must therefore end in a newline, and what it adds,
    // such as `entry` and `sha256`, stays at the top level. None of the values are escaped, so a
    // quote or backslash in one would break the manifest.
    return fmt::format(
        "id = \"{}\"\nversion = \"{}\"\nname = \"Named {}\"\nrole = \"hook\"\nstage = "
        "\"post_pitch\"\nenabled_by_default = true\n{}[update]\nmetadata_url = \"{}\"\n"
        "entry_url = \"{}\"\n",
        id, version, id, extra, metadata_url, entry_url);
}

// The files below `root` named `name`.
std::vector<std::string> files_named(const fs::path& root, std::string_view name) {
    std::vector<std::string> found;
    // The iterator descends into every subfolder and throws if `root` can't be opened, so a wrong
    // root fails the test instead of giving an empty list.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == name) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// The packages and the served resources are put in place before the editor starts. The installed
// and the served manifest of an id carry the same two URLs, so a check and an update both come
// back to this process.
class PluginsE2e : public testing::ProgramE2e {
  protected:
    // Installs version 1.0.0 of `id` and serves `remote_version` of it, its
    // entry named `remote_entry`; gives the served script.
    std::string publish(std::string_view id, std::string_view remote_version,
                        std::string_view remote_entry = "plugin.iife.js") {
        const std::string local_js = plugins_dialog::testing::describing(id);
        const std::string remote_js = plugins_dialog::testing::describing(id, remote_version);
        const std::string meta = server.url(fmt::format("/{}/plugin.toml", id));
        // The URL's last part stays `plugin.iife.js` whatever `remote_entry` says: for
        // `../evil.js` the script can still be fetched, and only the path named in the manifest is
        // bad.
        const std::string entry = server.url(fmt::format("/{}/plugin.iife.js", id));
        // EXPECT, since gtest's ASSERT macros return void and can't be used in a function that
        // returns a string.
        EXPECT_TRUE(testlang::write_package(app_paths().plugins_dir(), id,
                                            manifest(id, "1.0.0", meta, entry), local_js, {},
                                            plugins::store::hex_sha256(local_js)));
        // At 1.0.0 the publisher offers the very bytes that are installed, so neither version nor
        // digest differs.
        std::string served = remote_version == "1.0.0" ? local_js : remote_js;
        // The digest is taken from the bytes served below, so a refused update can't be put down
        // to a mismatched hash.
        const std::string extra = fmt::format("entry = \"{}\"\nsha256 = \"{}\"\n", remote_entry,
                                              plugins::store::hex_sha256(served));
        server.serve(fmt::format("/{}/plugin.toml", id),
                     Resource{.body = manifest(id, remote_version, meta, entry, extra)});
        server.serve(fmt::format("/{}/plugin.iife.js", id), Resource{.body = served});
        return served;
    }

    // As a fixture member it is destroyed after TearDown has reset the program, so the publisher
    // outlives the editor.
    LoopbackServer server;
};

TEST_F(PluginsE2e, TheWindowChecksAndUpdatesFromThePublisher) {
    (void)publish("current", "1.0.0");
    const std::string newer = publish("newer", "1.1.0");
    const std::string evil = publish("evil", "1.1.0", "../evil.js");
    start();
    dismiss_setup();

    ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.view")));
    ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.view.plugins")));
    const auto window = program->wait("plugins.window");
    ASSERT_TRUE(window.has_value()) << window.error();

    ASSERT_TRUE(ui_testing::succeeded(program->click("plugins.check_updates")));
    // The newer package and the "../evil.js" one, refused only when installed.
    const auto checked = program->wait("plugins.status", "Checked. 2 update(s) available.");
    EXPECT_TRUE(checked.has_value()) << checked.error();

    ASSERT_TRUE(ui_testing::succeeded(program->click("plugins.row.newer.update")));
    // The install runs in the editor's process, so its note must show before the file is read.
    const auto updated = program->wait("plugins.row.newer.note", "updated to 1.1.0");
    EXPECT_TRUE(updated.has_value()) << updated.error();
    EXPECT_EQ(ui_testing::read_text(app_paths().plugins_dir() / "newer" / "plugin.iife.js"), newer);

    ASSERT_TRUE(ui_testing::succeeded(program->click("plugins.row.evil.update")));
    const auto refused = program->wait(
        "plugins.row.evil.note", "remote entry path must be package-relative, got `../evil.js`");
    EXPECT_TRUE(refused.has_value()) << refused.error();
    // Nothing written beside the package, nor in it.
    EXPECT_EQ(files_named(folder.path(), "evil.js"), (std::vector<std::string>{}));
    EXPECT_NE(ui_testing::read_text(app_paths().plugins_dir() / "evil" / "plugin.iife.js"), evil);
}

}  // namespace
}  // namespace velmora::app
