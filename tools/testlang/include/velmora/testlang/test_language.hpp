#pragma once

// lang.vi.test for the editor's tests: where its package lies, a copy into a
// plugins folder of the test's own, and canned language modules written
// beside it.

#include <expected>
#include <filesystem>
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

// The entry script of a package that registers `definition`, a JavaScript
// object text, through the host prelude's plugin().
std::string registering(std::string_view definition);

// A language module of that id and version 2.0.0 whose plan answers {}.
std::string language_module(std::string_view id);

// Writes the language package `folder` under `plugins_dir`: plugin.toml with
// the id, version "1.0.0", name "Canned", role language, enabled by default,
// then `extra`; and the entry script. A non-empty `digest` is written as the
// manifest's sha256; the digest "actual" stands for the script's own.
[[nodiscard]] std::expected<void, std::error_code> write_language_package(
    const std::filesystem::path& plugins_dir, std::string_view folder, std::string_view id,
    std::string_view script, std::string_view digest = "", std::string_view extra = "");

}  // namespace velmora::testlang
