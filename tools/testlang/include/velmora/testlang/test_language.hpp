#pragma once

// `lang.vi.test`, the test language module every planning test runs (`plugins/lang.vi.test`,
// `update-digest` for its manifest digest), and the tests' support: its folder, a copy into a
// plugins folder, package variants (`write_package`) and canned language modules (`canned_module`,
// with the echoing reply); the unit's tests also run `plugin_host_probe`; made only in a build
// with tests.
//
// lang.vi.test for the editor's tests: where its package lies, a copy into a
// plugins folder of the test's own, package variants written beside it, and
// canned language modules.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::testlang {

inline constexpr std::string_view package_id = "lang.vi.test";

// The committed plugins folder holding lang.vi.test (tools/testlang/plugins).
std::filesystem::path plugins_dir();

// The committed lang.vi.test package folder itself.
std::filesystem::path package_dir();

// Copies the lang.vi.test package into `plugins_dir` (made when missing), so
// that a test can change or add packages beside it.
[[nodiscard]] std::expected<void, std::error_code> install(
    const std::filesystem::path& plugins_dir);

// A package's guest files: the path inside the package, and the bytes.
using PackageFiles = std::map<std::string, std::string, std::less<>>;

// Writes the package `folder` under `plugins_dir` (both made when missing):
// `manifest` as plugin.toml, followed by a [verification] table with
// `digest` as its sha256 when one is given (written as given, even when it
// is not the script's); `entry_js` as plugin.iife.js; and each of `files`
// at its path inside the package.
[[nodiscard]] std::expected<void, std::error_code> write_package(
    const std::filesystem::path& plugins_dir, std::string_view folder, std::string_view manifest,
    std::string_view entry_js, const PackageFiles& files = {},
    std::optional<std::string_view> digest = std::nullopt);

// The plugin.toml of a language package with that id, version "1.0.0", name
// "Canned", enabled by default, followed by `extra` (more top-level keys,
// then tables).
std::string language_manifest(std::string_view id, std::string_view extra = "");

// The answer text of a canned module per operation ("plan", "finalize", …).
using CannedReplies = std::map<std::string, std::string, std::less<>>;

// The reply that answers {"error":{"code":"echo","message":<request>}}, so a
// test reads back the exact request text the module received.
inline constexpr std::string_view echo = "echo";

// The entry script of a canned language module: it defines only
// `__velmoraPluginInvoke` and uses no prelude function. Describe answers a
// valid language describe of `id`, version "2.0.0", unless `replies` gives
// one; every other operation answers its reply, and one without a reply the
// error "unsupported_op".
std::string canned_module(std::string_view id, const CannedReplies& replies = {});

// The entry script of a tiny module that registers `definition`, a
// JavaScript object text, through the host prelude's plugin().
std::string registering(std::string_view definition);

}  // namespace velmora::testlang
