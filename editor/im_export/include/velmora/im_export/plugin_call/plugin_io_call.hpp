#pragma once

// One plugin import or export call from the package folder: the manifest
// and the entry script read again, then the hook run (plugin_hook.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/plugin_call/call_rules.hpp"
#include "velmora/json/value.hpp"
#include "velmora/plugins/files/guest_files.hpp"

namespace velmora::im_export::plugin_call {

// Reads "plugin.toml" in `package_dir` and its entry script at every call,
// since either may have changed since the package was loaded, then runs the
// hook with the manifest's id as the package id. Failures, all Failed:
//   "read {path}: {error}"          plugin.toml or the entry cannot be read
//                                   as UTF-8 text
//   "plugin.toml: {error}"          the manifest does not parse
//   "plugin entry `{entry}` must stay inside its package"
//                                   the entry is empty, absolute, holds "..",
//                                   or its canonical path leaves the package
//   "plugin entry hash mismatch: plugin.toml {expected}, actual {actual}"
//                                   the manifest's `sha256` differs from the
//                                   entry's digest; the script does not run
// and those of run_plugin_hook. The entry goes through the checks of
// plugins::store::read_verified_entry.
[[nodiscard]] std::expected<json::Value, IoError> invoke_plugin_io(
    const std::filesystem::path& package_dir, Hook hook, const std::optional<std::string>& target,
    json::Value context, std::optional<std::span<const std::uint8_t>> input,
    const plugins::files::GuestFiles& files,
    std::chrono::milliseconds budget = plugins::host::default_budget);

}  // namespace velmora::im_export::plugin_call
