#pragma once

// One plugin import or export call, once the package's manifest and entry
// script have been read: the request, the guest session, the hook, the
// answer read back with its out-buffers.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/plugin_call/call_rules.hpp"
#include "velmora/json/value.hpp"
#include "velmora/plugins/files/guest_files.hpp"

namespace velmora::im_export::plugin_call {

struct HookCall {
    Hook hook = Hook::Import;
    std::string package_id;             // the manifest's id: the `file` global's entry
    std::string entry;                  // the entry script's text
    std::optional<std::string> target;  // the format's member
    json::Value context;
    // Handed to the guest as input buffer 1 (imports).
    std::optional<std::span<const std::uint8_t>> input;
    plugins::files::GuestFiles files;
};

// The request as compact JSON: a byte-ordered object of "op", "protocol",
// "config" (empty), "target" when there is one, then every entry of the
// context (replacing a key set before), then "context" itself.
std::string plugin_request(Hook hook, const std::optional<std::string>& target,
                           const json::Value& context);

// The call: a session (call_rules.hpp), the entry script, the input copied
// into the guest with the prelude's `__loadBuf` (taken before the entry
// script runs), the invoke function awaited, `__clearBufs` (its failure
// ignored), the answer parsed and its out-buffers resolved. An answer
// holding "error" fails with "{code}: {message}", "error" and "plugin error"
// standing in for a missing code and message.
[[nodiscard]] std::expected<json::Value, IoError> run_plugin_hook(
    const HookCall& call, std::chrono::milliseconds budget = plugins::host::default_budget);

}  // namespace velmora::im_export::plugin_call
