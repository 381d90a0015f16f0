/*
 * Tests how a plugin update is decided, fetched and installed, using a loopback server and scratch
 * folders. The check tests write a local manifest as TOML text, parse it and let check_update
 * fetch the remote one from the server. The apply tests skip that fetch: Installed puts a package
 * on disk and hands apply_update an UpdateCheck built by hand, so the manifest is not served and
 * the entry is the one resource there. Refused updates are judged by comparing snapshots of the
 * whole scratch tree before and after. Many error texts are compared literally, so rewording a
 * message in the updater means changing it here too.
 */
#include "velmora/plugins/update/plugin_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/download/testing/test_authority.hpp"
#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/plugins/update/request_timeout.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::plugins::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using download::testing::LoopbackServer;
using download::testing::Resource;
using test_support::ScratchFolder;

// A hook package's plugin.toml with `extra` (top-level keys, then tables).
std::string package_toml(std::string_view id, std::string_view version, std::string_view extra) {
    // The fixed keys end in a newline, so extra can start with further top-level keys. Once extra
    // opens a table, TOML gives every following key to that table, which is why callers put sha256
    // or entry before [update].
    return fmt::format(
        "id = \"{}\"\nversion = \"{}\"\nname = \"Demo\"\nrole = \"hook\"\nstage = "
        "\"post_pitch\"\nenabled_by_default = true\n{}",
        id, version, extra);
}

// Since this text opens a table, it has to come last in what is passed to package_toml. The
// enabled key is written only when it is false, so the tests that expect a successful check also
// rely on an absent key meaning enabled.
std::string update_table(std::string_view metadata_url,
                         std::optional<std::string_view> entry_url = std::nullopt,
                         bool enabled = true) {
    std::string text = fmt::format("[update]\nmetadata_url = \"{}\"\n", metadata_url);
    if (entry_url) {
        text += fmt::format("entry_url = \"{}\"\n", *entry_url);
    }
    if (!enabled) {
        text += "enabled = false\n";
    }
    return text;
}

// Uses EXPECT because ASSERT needs a function returning void. On bad text the test is marked
// failed, the text is printed, and an empty manifest is returned so that the caller can go on
// without dereferencing a missing value.
plugin::PluginManifest parsed(const std::string& text) {
    auto manifest = plugin::parse_manifest(text);
    EXPECT_TRUE(manifest) << text;
    return manifest ? *manifest : plugin::PluginManifest{};
}

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold. The tests use this to show that the letter case of a hex digest does not
// matter.
std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Every entry below `dir` with its kind and contents, in path order: two
// equal snapshots mean a byte-identical tree.
std::string snapshot(const fs::path& dir) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be recorded as a plain folder and its target would go unnoticed.
        if (entry.is_symlink()) {
            lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_directory()) {
            lines.push_back(name + "/");
        } else {
            auto bytes = base::read_file(entry.path());
            lines.push_back(name + " = " + (bytes ? *bytes : "<unreadable>"));
        }
    }
    // Directory iteration has no specified order, so without sorting two walks of an unchanged
    // tree could give different texts.
    std::ranges::sort(lines);
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Collects the bare names of files ending in .part or .previous at any depth, so a nested folder
// such as dist is covered too. An empty result after a successful apply shows that none of these
// were left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".previous")) {
            found.push_back(name);
        }
    }
    return found;
}

// Any textual difference in version counts as an update, in either direction: 1.0.1 here against
// 1.0.0 there is available, and so is 1.0 against 1.0.0. Equal versions fall through to the
// digests, where two absent digests count as equal, one absent digest counts as a difference, and
// letter case is ignored.
TEST(plugin_update_available, compares_versions_as_texts_then_digests) {
    const std::string digest(64, 'a');
    struct Case {
        const char* name;
        std::string local_version, remote_version;
        std::optional<std::string> local_sha, remote_sha;
        bool available;
    };
    const Case cases[] = {
        {"older remote version", "1.0.1", "1.0.0", digest, digest, true},
        {"newer remote version", "1.0.0", "1.0.1", digest, digest, true},
        {"versions differing only in length", "1.0", "1.0.0", std::nullopt, std::nullopt, true},
        {"same digest in another case", "1.0.0", "1.0.0", digest, upper(digest), false},
        {"no digest on either side", "1.0.0", "1.0.0", std::nullopt, std::nullopt, false},
        {"digest only locally", "1.0.0", "1.0.0", digest, std::nullopt, true},
        {"digest only remotely", "1.0.0", "1.0.0", std::nullopt, digest, true},
        {"digests that differ", "1.0.0", "1.0.0", digest, std::string(64, 'b'), true},
        {"digest one character longer", "1.0.0", "1.0.0", digest, digest + "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifests are filled in directly instead of being parsed, so the 65-character digest
        // reaches the comparison whatever the parser would make of it.
        plugin::PluginManifest local;
        local.version = c.local_version;
        local.sha256 = c.local_sha;
        plugin::PluginManifest remote;
        remote.version = c.remote_version;
        remote.sha256 = c.remote_sha;
        EXPECT_EQ(update_available(local, remote), c.available);
    }
}

TEST(plugin_update_check, disabled_or_missing_update_table_sends_nothing) {
    LoopbackServer server;
    // Both URLs in the disabled table point at the running server, so a request sent in spite of
    // enabled = false would show up in its log.
    const std::string url = server.url("/plugin.toml");
    // The empty string yields a manifest with no [update] table. It has to give the same error as
    // a table that is switched off.
    for (const std::string& extra : {update_table(url, url, false), std::string()}) {
        SCOPED_TRACE(extra);
        const auto check = check_update(parsed(package_toml("demo", "1.0.0", extra)));
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().display(), "no [update] block or updates disabled");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(plugin_update_check, failures_of_the_remote_manifest) {
    LoopbackServer server;
    const std::string url = server.url("/plugin.toml");
    const std::string prefix = "HTTP " + url + ": ";
    struct Case {
        const char* name;
        Resource resource;
        std::string display;
        // Set for messages whose tail is not fixed here. The test then compares the start and also
        // requires some text after it, so that a bare prefix without a reason fails.
        bool prefix_only = false;
    };
    // The limit is 1048576 bytes, so the first oversized body has 1048577, the smallest size that
    // must be refused. The last case has a one-byte body but announces a length past the limit,
    // and expects the same message.
    const Case cases[] = {
        {"404", Resource{.status = 404}, prefix + "HTTP status 404"},
        {"500", Resource{.status = 500}, prefix + "HTTP status 500"},
        {"not a manifest", Resource{.body = "id = [unterminated"}, "remote manifest: ", true},
        {"another package", Resource{.body = package_toml("other", "1.0.0", "")},
         "remote package id other != local demo"},
        {"not UTF-8", Resource{.body = "name = \"\xff\"\n"}, prefix + "response body is not UTF-8",
         true},
        {"longer than the manifest limit",
         Resource{.body = std::string(kManifestBodyLimit + 1, '#')},
         prefix + "response body exceeds 1048576 bytes"},
        {"announcing more than it sends past the limit",
         Resource{.body = "#", .oversize = kManifestBodyLimit + 100},
         prefix + "response body exceeds 1048576 bytes"},
    };
    // The local manifest names an entry URL so that a missing one cannot be the cause of a
    // failure. Nothing is served at /e.js because the check does not download the entry.
    const plugin::PluginManifest local =
        parsed(package_toml("demo", "1.0.0", update_table(url, server.url("/e.js"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces what the previous case served at the same path, so one server and one local
        // manifest do for the whole table.
        server.serve("/plugin.toml", c.resource);
        const auto check = check_update(local);
        ASSERT_FALSE(check);
        const std::string shown = check.error().display();
        if (c.prefix_only) {
            EXPECT_TRUE(shown.starts_with(c.display)) << shown;
            EXPECT_GT(shown.size(), c.display.size()) << shown;
        } else {
            EXPECT_EQ(shown, c.display);
        }
    }
}

// The remote manifest's entry_url wins, the local one is the fallback, and having neither is an
// error. A remote [update] table that lacks the key behaves like no table at all.
TEST(plugin_update_check, takes_the_entry_url_from_the_remote_then_the_local_manifest) {
    LoopbackServer server;
    const std::string url = server.url("/plugin.toml");
    const std::string remote_entry = server.url("/remote.js");
    const std::string local_entry = server.url("/local.js");
    struct Case {
        const char* name;
        std::optional<std::string> local_entry_url, remote_update;
        std::optional<std::string> expected;  // nullopt: MissingEntryUrl
    };
    const Case cases[] = {
        {"remote entry url", local_entry, update_table(url, remote_entry), remote_entry},
        {"remote table without one", local_entry, update_table(url), local_entry},
        {"no remote table", local_entry, std::nullopt, local_entry},
        {"neither", std::nullopt, update_table(url), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent remote_update becomes an empty string, so the served manifest has no [update]
        // table, unlike the case whose table merely omits entry_url.
        server.serve("/plugin.toml",
                     Resource{.body = package_toml("demo", "1.0.0", c.remote_update.value_or(""))});
        // The local table is present in every case because check_update refuses to start without
        // one. Only its entry_url varies.
        const plugin::PluginManifest local = parsed(package_toml(
            "demo", "1.0.0",
            c.local_entry_url ? update_table(url, *c.local_entry_url) : update_table(url)));
        const auto check = check_update(local);
        // The error is expected although both versions are 1.0.0 and neither side has a digest, so
        // a missing URL is reported even when there is nothing to update.
        if (!c.expected) {
            ASSERT_FALSE(check);
            EXPECT_EQ(check.error().display(), "entry download missing URL");
            continue;
        }
        ASSERT_TRUE(check) << check.error().display();
        EXPECT_EQ(check->entry_url, *c.expected);
        // Equal versions and no digests mean no update, yet the result still carries the resolved
        // entry URL and both manifests.
        EXPECT_FALSE(check->available);
        EXPECT_EQ(check->local.update->metadata_url, url);
        EXPECT_EQ(check->remote.id, "demo");
    }
}

TEST(plugin_update_check, transport_rules_refuse_before_anything_is_sent) {
    LoopbackServer server;
    const std::string plain = "plain http is allowed only to a loopback host; use https";
    // The first hop is an allowed loopback address and the second is not, so this shows that the
    // transport rule is applied to redirect targets as well as to the starting URL.
    server.serve("/away", Resource{.redirect_to = "http://10.0.0.1/plugin.toml"});
    struct Case {
        std::string url;
        std::string display;
        std::size_t requests;  // how many reached the loopback server
    };
    const Case cases[] = {
        {"http://10.0.0.1/plugin.toml", "HTTP http://10.0.0.1/plugin.toml: " + plain, 0},
        {"file:///etc/plugin.toml",
         "HTTP file:///etc/plugin.toml: URL scheme `file` is not allowed; use https", 0},
        {server.url("/away"),
         "HTTP " + server.url("/away") + ": redirect to http://10.0.0.1/plugin.toml: " + plain, 1},
    };
    // The server's log grows across cases, so the expected count is a running total: 0 after the
    // first two cases and 1 after the redirect, whose first hop does reach the server.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto check =
            check_update(parsed(package_toml("demo", "1.0.0", update_table(c.url, c.url))));
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().display(), c.display);
        sent += c.requests;
        EXPECT_EQ(server.requests().size(), sent);
    }
}

TEST(plugin_update_check, follows_a_redirect_chain_and_names_itself) {
    LoopbackServer server;
    // The chain mixes a relative target with an absolute one, so both forms must be resolved: /a
    // leads to /b, which leads to /plugin.toml, making three requests.
    server.serve("/a", Resource{.redirect_to = "/b"});
    server.serve("/b", Resource{.redirect_to = server.url("/plugin.toml")});
    server.serve("/plugin.toml", Resource{.body = package_toml("demo", "1.0.1", "")});
    const auto check = check_update(
        parsed(package_toml("demo", "1.0.0", update_table(server.url("/a"), server.url("/e.js")))));
    ASSERT_TRUE(check) << check.error().display();
    EXPECT_TRUE(check->available);
    EXPECT_EQ(check->remote.version, "1.0.1");
    const auto requests = server.requests();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[2].path, "/plugin.toml");
    // The method and user agent are checked on every hop, so a redirected request must identify
    // itself just as the first one does.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.user_agent, "velmora/0.1.0-beta.1");
    }
}

TEST(plugin_update_check, a_stalled_server_ends_at_the_time_out) {
    LoopbackServer server;
    server.serve("/plugin.toml",
                 Resource{.body = package_toml("demo", "1.0.1", ""), .stall = true});
    const std::string url = server.url("/plugin.toml");
    // Shortens the request time limit while this object lives, so it has to be created before the
    // check and stay in scope until the check returns.
    const ScopedRequestTimeout short_timeout(1s);
    const auto start = std::chrono::steady_clock::now();
    const auto check = check_update(parsed(package_toml("demo", "1.0.0", update_table(url, url))));
    ASSERT_FALSE(check);
    // Asserted first because the next line dereferences what get_if returns.
    ASSERT_TRUE(check.error().is<UpdateError::Http>()) << check.error().display();
    EXPECT_EQ(check.error().get_if<UpdateError::Http>()->url, url);
    // The bound is far above the one-second limit, so a slow machine does not fail the test, while
    // a request that ignored the limit and hung would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST(plugin_update_check, verifies_tls_against_the_trusted_authority) {
    ScratchFolder scratch;
    // Two independent authorities are made. The server's certificate comes from the first, and the
    // second stands for one that never vouched for it.
    const auto authority = download::testing::make_test_authority();
    const auto stranger = download::testing::make_test_authority();
    LoopbackServer server(download::testing::ServerOptions{.tls = authority.server});
    server.serve("/plugin.toml", Resource{.body = package_toml("demo", "1.0.1", "")});
    const std::string url = server.url("/plugin.toml");
    // Plain http to a loopback host is allowed, so without this line the test could pass without
    // any TLS taking place.
    ASSERT_TRUE(url.starts_with("https://"));
    const plugin::PluginManifest local =
        parsed(package_toml("demo", "1.0.0", update_table(url, url)));
    {
        // The trust is bound to this block, so it has ended before the next block installs the
        // other authority.
        const download::testing::TrustedTestAuthority trust(authority, scratch / "ca.pem");
        const auto check = check_update(local);
        ASSERT_TRUE(check) << check.error().display();
        EXPECT_TRUE(check->available);
    }
    {
        // The server and the local manifest are the same as above and just the trusted authority
        // differs, so the failure can be put down to certificate verification.
        const download::testing::TrustedTestAuthority trust(stranger, scratch / "stranger.pem");
        const auto check = check_update(local);
        ASSERT_FALSE(check);
        EXPECT_TRUE(check.error().is<UpdateError::Http>()) << check.error().display();
    }
}

// An installed package "demo" under plugins/, and the server publishing its
// update.
struct Installed {
    // The order of the members matters: they are initialised as declared, plugins is built from
    // scratch and dir from plugins, and the constructor body needs old_entry and server to be
    // ready.
    ScratchFolder scratch;
    LoopbackServer server;
    fs::path plugins = scratch / "plugins";
    fs::path dir = plugins / "demo";
    std::string old_entry = testing::describing("demo");
    plugin::PluginManifest local;

    Installed() {
        // The digest is that of the entry written below, so the package starts out consistent. The
        // same text goes to disk and through the parser, which keeps local in step with the
        // installed plugin.toml.
        const std::string text = package_toml(
            "demo", "1.0.0",
            fmt::format("sha256 = \"{}\"\n{}", store::hex_sha256(old_entry),
                        update_table(server.url("/plugin.toml"), server.url("/entry.js"))));
        scratch.file("plugins/demo/plugin.toml", text);
        scratch.file("plugins/demo/plugin.iife.js", old_entry);
        local = parsed(text);
    }

    // A check for a remote manifest of `extra`, the entry served as `entry`.
    UpdateCheck check(std::string_view extra, const std::string& entry) {
        // Serves the entry but touches nothing on disk, so a snapshot may be taken before or after
        // this call. The remote version equals the local 1.0.0 and available is set by hand, so
        // apply_update is tested without relying on a version change.
        server.serve("/entry.js", Resource{.body = entry});
        return UpdateCheck{local, parsed(package_toml("demo", "1.0.0", extra)),
                           server.url("/entry.js"), true};
    }
};

std::string new_entry() {
    // The trailing script comment changes the bytes, and so the digest, while the rest still
    // describes demo. The registry can therefore load the new entry just as it did the old one.
    return testing::describing("demo") + "// 1.0.1\n";
}

TEST(plugin_update_apply, a_digest_mismatch_leaves_the_package_untouched) {
    Installed pkg;
    // A well-formed digest of other content, in upper case. The message must repeat the manifest's
    // spelling as the expected value, next to the digest computed from the served entry.
    const std::string vouched = upper(store::hex_sha256("something else"));
    // Covers the whole scratch folder and not just the package, so a stray file written beside the
    // package would be caught as well.
    const std::string before = snapshot(pkg.scratch.path());
    const auto applied =
        apply_update(pkg.dir, pkg.check(fmt::format("sha256 = \"{}\"\n", vouched), new_entry()));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), fmt::format("SHA-256 mismatch: got {}, expected {}",
                                                     store::hex_sha256(new_entry()), vouched));
    EXPECT_EQ(snapshot(pkg.scratch.path()), before);
}

// `default = nan` reads as a null default, which TOML cannot hold.
TEST(plugin_update_apply, a_manifest_that_cannot_be_rendered_leaves_the_package_untouched) {
    Installed pkg;
    const std::string entry = new_entry();
    const std::string before = snapshot(pkg.scratch.path());
    // The digest is the right one for the served entry, so a mismatch cannot be what stops the
    // update and the rendering failure is what remains.
    const auto applied = apply_update(
        pkg.dir, pkg.check(fmt::format("sha256 = \"{}\"\n[[ui.controls]]\nkey = \"k\"\nlabel = "
                                       "\"L\"\ntype = \"number\"\ndefault = nan\n"
                                       "cacheScope = \"mix_only\"\n",
                                       store::hex_sha256(entry)),
                           entry));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(),
              "remote manifest: serialize remote manifest: unsupported unit type");
    EXPECT_EQ(snapshot(pkg.scratch.path()), before);
}

TEST(plugin_update_apply, refusals_come_before_any_request_or_write) {
    Installed pkg;
    // Matches the entry the server would deliver, so the cases that include it can fail on their
    // path or URL but not on a missing or wrong digest.
    const std::string digest = fmt::format("sha256 = \"{}\"\n", store::hex_sha256(new_entry()));
    struct Case {
        const char* name;
        std::string extra;
        std::optional<std::string> entry_url;
        std::string display;
    };
    // The backslash case uses a TOML literal string in single quotes, which keeps backslashes as
    // they are, so the manifest holds a\..\..\evil.js. It is refused like the forward-slash form.
    const Case cases[] = {
        {"no remote digest", "", std::nullopt,
         "remote manifest has no sha256; refusing an unverified download"},
        {"a parent step", digest + "entry = \"../evil.js\"\n", std::nullopt,
         "remote entry path must be package-relative, got `../evil.js`"},
        {"an absolute path", digest + "entry = \"/abs.js\"\n", std::nullopt,
         "remote entry path must be package-relative, got `/abs.js`"},
        {"a backslash parent step", digest + "entry = 'a\\..\\..\\evil.js'\n", std::nullopt,
         "remote entry path must be package-relative, got `a\\..\\..\\evil.js`"},
        {"plain http away from loopback", digest, "http://10.0.0.1/entry.js",
         "HTTP http://10.0.0.1/entry.js: plain http is allowed only to a loopback host; use https"},
    };
    // One package serves all the cases. This works because no case may change anything, and the
    // comparison after the loop would reveal a write made by any of them.
    const std::string before = snapshot(pkg.scratch.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCheck check = pkg.check(c.extra, new_entry());
        if (c.entry_url) {
            // Overwrites the URL after the check was built, which shows that apply_update applies
            // the transport rule itself instead of relying on an earlier check_update.
            check.entry_url = *c.entry_url;
        }
        const auto applied = apply_update(pkg.dir, check);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().display(), c.display);
    }
    EXPECT_TRUE(pkg.server.requests().empty());
    EXPECT_EQ(snapshot(pkg.scratch.path()), before);
}

TEST(plugin_update_apply, installs_the_verified_entry_and_the_remote_manifest) {
    Installed pkg;
    const std::string entry = new_entry();
    // The digest is given in upper case, so a successful install also shows that the comparison
    // with the downloaded entry ignores letter case.
    const UpdateCheck check =
        pkg.check(fmt::format("sha256 = \"{}\"\n", upper(store::hex_sha256(entry))), entry);
    // A precondition for the next step: with no [update] table in the remote manifest, the one
    // found on disk afterwards can only have come from the local manifest.
    ASSERT_FALSE(check.remote.update);
    ASSERT_TRUE(apply_update(pkg.dir, check));

    // What should be installed is the remote manifest with the local update table carried over;
    // without it the package could not be checked for updates again. The file is compared with a
    // fresh rendering, not with the text the remote manifest was parsed from.
    plugin::PluginManifest expected = check.remote;
    expected.update = pkg.local.update;
    const auto rendered = expected.to_toml_string();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(base::read_file(pkg.dir / "plugin.toml"), *rendered);
    EXPECT_EQ(base::read_file(pkg.dir / "plugin.iife.js"), entry);
    EXPECT_EQ(leftovers(pkg.scratch.path()), std::vector<std::string>{});

    // Loads the folder the way the store does, to show that the new manifest and entry are
    // accepted together and that metadata_url survives the round trip.
    const auto registry = store::load_registry(pkg.plugins, testing::test_load_options());
    ASSERT_EQ(registry.records.size(), 1u);
    EXPECT_EQ(registry.records[0].status, "ready");
    EXPECT_EQ(registry.records[0].manifest.update->metadata_url, pkg.local.update->metadata_url);
}

TEST(plugin_update_apply, writes_only_the_entry_and_manifest) {
    const std::string entry = new_entry();
    const std::string digest = fmt::format("sha256 = \"{}\"\n", store::hex_sha256(entry));
    {
        SCOPED_TRACE("a guest file that is not there");
        Installed pkg;
        // The remote manifest declares a file that nobody supplies. The update still succeeds, and
        // the gap surfaces afterwards, when the registry leaves the package out and reports the
        // file it could not resolve.
        ASSERT_TRUE(
            apply_update(pkg.dir, pkg.check(digest + "fs = { voices = \"voices.bin\" }\n", entry)));
        EXPECT_FALSE(fs::exists(pkg.dir / "voices.bin"));
        const auto registry = store::load_registry(pkg.plugins, testing::test_load_options());
        EXPECT_TRUE(registry.records.empty());
        // Searches all the diagnostics by their opening words, so neither their order nor the
        // wording after that start matters.
        const bool warned = std::ranges::any_of(registry.diagnostics, [](const auto& line) {
            return line.message.starts_with("resolve plugin `demo` file `voices`");
        });
        EXPECT_TRUE(warned);
    }
    {
        SCOPED_TRACE("an entry in a folder of its own");
        Installed pkg;
        // The folder dist does not exist beforehand, so the update has to create it to place the
        // entry there.
        ASSERT_TRUE(apply_update(pkg.dir, pkg.check(digest + "entry = \"dist/p.js\"\n", entry)));
        EXPECT_EQ(base::read_file(pkg.dir / "dist" / "p.js"), entry);
        // The old entry is no longer named, and stays.
        EXPECT_EQ(base::read_file(pkg.dir / "plugin.iife.js"), pkg.old_entry);
        EXPECT_EQ(leftovers(pkg.scratch.path()), std::vector<std::string>{});
        const auto registry = store::load_registry(pkg.plugins, testing::test_load_options());
        ASSERT_EQ(registry.records.size(), 1u);
        EXPECT_EQ(registry.records[0].status, "ready");
    }
}

TEST(plugin_update_apply, a_link_in_the_package_cannot_carry_the_entry_outside) {
    Installed pkg;
    fs::create_directories(pkg.scratch / "elsewhere");
    // The entry path dist/p.js has no parent step and passes the textual path rule, but this link
    // would lead it into a sibling of the plugins folder. It can be refused only once the real
    // location is resolved.
    fs::create_directory_symlink(pkg.scratch / "elsewhere", pkg.dir / "dist");
    const std::string entry = new_entry();
    const std::string before = snapshot(pkg.scratch.path());
    const auto applied = apply_update(
        pkg.dir,
        pkg.check(fmt::format("sha256 = \"{}\"\nentry = \"dist/p.js\"\n", store::hex_sha256(entry)),
                  entry));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().is<UpdateError::Io>());
    // The expected folder is made canonical because the message shows the resolved path, which
    // differs from pkg.dir when the scratch folder itself is reached through a link.
    EXPECT_TRUE(applied.error().display().ends_with("lies outside the package folder " +
                                                    fs::canonical(pkg.dir).string()))
        << applied.error().display();
    EXPECT_EQ(snapshot(pkg.scratch.path()), before);
}

TEST(plugin_update_apply, a_manifest_that_is_no_file_leaves_the_folder_as_it_was) {
    // Runs with and without an old entry, since replacing an existing file and creating a new one
    // could leave different traces after a refusal.
    const bool entry_installed[] = {true, false};
    for (const bool installed : entry_installed) {
        SCOPED_TRACE(installed ? "with an old entry" : "without one");
        Installed pkg;
        if (!installed) {
            fs::remove(pkg.dir / "plugin.iife.js");
        }
        // A folder at plugin.toml's name is never renamed over: it is
        // refused before any part file is written.
        fs::remove(pkg.dir / "plugin.toml");
        pkg.scratch.file("plugins/demo/plugin.toml/keep", "k");
        const std::string entry = new_entry();
        const std::string before = snapshot(pkg.scratch.path());
        const auto applied = apply_update(
            pkg.dir, pkg.check(fmt::format("sha256 = \"{}\"\n", store::hex_sha256(entry)), entry));
        ASSERT_FALSE(applied);
        EXPECT_EQ(
            applied.error().display(),
            "I/O: " + (fs::canonical(pkg.dir) / "plugin.toml").string() + " is not a regular file");
        EXPECT_EQ(snapshot(pkg.scratch.path()), before);
    }
}

}  // namespace
}  // namespace velmora::plugins::update
