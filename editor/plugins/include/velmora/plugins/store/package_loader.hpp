#pragma once

// One package folder into one PluginRecord, or into nothing and exactly one
// warning. Runs wholly on the calling thread and never throws.
//
// load_package, in this order; the first failure ends the call and nothing
// of a rejected package survives:
//  1. read `plugin.toml` as UTF-8, a regular file of at most
//     plugin::kMaxManifestBytes      "read failed {path}: {error}"
//     and parse it                      "manifest parse error {path}: {error}"
//     and canonicalise `dir`            "resolve plugin directory {dir}: {error}"
//  2. the guest files of `fs`, in name byte order, each by the package-relative
//     rule (package_folder.hpp) and read whole, each at most the profile's
//     memory limit (no guest could hold more):
//       "plugin `{id}` file `{name}` must use a package-relative path, got `{path}`"
//       "resolve plugin `{id}` file `{name}` at {joined}: {error}"
//       "plugin `{id}` file `{name}` escapes its package or is not a file: {canonical}"
//       "read plugin `{id}` file `{name}` at {canonical}: {error}"
//  3. the entry path by the same rule:
//       "plugin `{id}` entry must use a package-relative path, got `{path}`"
//       "resolve plugin `{id}` entry at {joined}: {error}"
//       "plugin `{id}` entry escapes its package or is not a file: {canonical}"
//  4. the entry's bytes, read once and capped as the guest files
//                                      "plugin describe failed {dir}: read {path}: {error}"
//  5. their digest, before any script runs. When the manifest's `sha256` is
//     given and does not match: "hash mismatch for plugin `{id}` at {dir}",
//     and the record comes back with status "hash mismatch", its enable
//     state, and a describe built from the manifest; the script never runs;
//  6. the bytes as UTF-8               "plugin describe failed {dir}: read {path}: {error}"
//  7. describe_loaded_package          "plugin describe failed {dir}: {failure}"
//     (an answer the options' describe memo holds for the same bytes is
//     taken instead, and the script does not run)
//  8. the answer's id, protocol and role against the manifest:
//       "manifest id `{id}` does not match plugin id `{answered}` at {dir}"
//       "plugin `{id}` described protocol `{answered}`, expected `velmora.plugin/v1`"
//       "manifest role={role} does not match plugin role={answered} for `{id}`"
//  9. the enable state (the map's entry, else the manifest's default) and the
//     status: "disabled", "language module" or "ready";
// 10. an information event "[plugin-loader] loaded plugin `{id}` ({name})
//     role={Role} status={status} ({dir})".

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/plugin/response.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/store/plugin_record.hpp"

namespace velmora::plugins::store {

// Describe answers kept by what they were made from: the package id, the
// entry's digest and each guest file's name and digest. Describe runs in a
// fresh session that sees nothing else, so the same bytes give the same
// answer; a holder that reloads the registry often (a render job, once per
// voice) keeps unchanged scripts from running again, while every reload still
// reads every package from disk. Only answers are kept, never failures, and
// one memo serves one set of options. Safe to share between threads.
class DescribeMemo {
  public:
    // Beyond this many answers the memo starts again empty.
    static constexpr std::size_t capacity = 256;

    [[nodiscard]] std::optional<plugin::PluginDescribe> find(std::string_view key) const;
    void keep(std::string key, const plugin::PluginDescribe& describe);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, plugin::PluginDescribe, std::less<>> answers_;
};

// How describe runs.
struct LoadOptions {
    // 128 MiB and 10 s: a package must not freeze or exhaust the editor at
    // every registry load. Only tests shorten the budget.
    host::Profile profile = host::Profile::describe();
    // Set-up step 4, `console` and the vector-math object; a failure is
    // ignored. Empty: the step is skipped.
    host::Registration vector_math;
    // Where describe answers are looked up before a script runs, and kept
    // after; none: every load runs describe.
    DescribeMemo* describe_memo = nullptr;
};

// The describe call in a fresh guest session that sees `file` with the one
// pair (package id, files). Failures, each with the step's prefix and the
// exception's detail (quickjs_error_detail):
//   "QuickJS runtime: {}", "QuickJS context: {}", "text encoding polyfill: {}",
//   "host-kernel QuickJS: {}", "install guest files: {}",
//   "plugin QuickJS bundle: {}" (the entry script),
//   "get invoke function: {}", "invoke describe: {}",
//   "promise describe: {}" (a promise answer), "get string describe: {}",
//   "parse response describe: {}", "describe failed: {answer's message}",
//   "unexpected describe response" (any other answer).
[[nodiscard]] std::expected<plugin::PluginDescribe, std::string> describe_loaded_package(
    std::string_view package_id, std::string_view source, const files::GuestFiles& files,
    const LoadOptions& options = {});

// See the top of this file. Every warning goes through plugin_warning into
// `diagnostics`.
std::optional<PluginRecord> load_package(const std::filesystem::path& dir,
                                         const std::map<std::string, bool>& enabled_map,
                                         std::vector<diagnostics::ParsedLogLine>& diagnostics,
                                         const LoadOptions& options = {});

}  // namespace velmora::plugins::store
