#pragma once

// The rules around one plugin import or export call: the guest session it
// runs in, how the hook is run and awaited, and how its failures read.
//
// A call runs in a fresh guest session with the import/export profile: 128
// MiB, no console or vector math, and a budget (10 s in production) that
// starts before the context exists, so it covers the host prelude, the
// package's script and the hook alike. The answer is awaited only through the
// session's promise driver: a promise that can no longer settle fails at once
// with the dead-lock error, and the budget is checked between promise jobs,
// so an endless chain of jobs still ends within it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/im_export/io_error.hpp"
#include "velmora/json/error.hpp"
#include "velmora/json/value.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/profile.hpp"

namespace velmora::im_export::plugin_call {

enum class Hook : std::uint8_t { Import, Export };

// "onImport" or "onExport".
std::string_view hook_name(Hook hook);

// Failed "plugin QuickJS ({hook}): {error}", the error in its detailed form
// (the exception's message and stack; the binding's text for the dead lock
// and the conversion errors).
IoError quickjs_failure(Hook hook, const plugins::GuestError& error);
// A set-up step that failed: "create QuickJS runtime: {error}" and "create
// QuickJS context: {error}" as they are, every later step (the prelude, the
// files, the entry script, its invoke function) as "plugin QuickJS ({hook}):
// {step}: {error}". Failed.
IoError setup_failure(Hook hook, const plugins::host::SetupFailure& failure);
// Failed "plugin response JSON: {error}".
IoError response_json_failure(const json::Error& error);

// The session of one call: the import/export profile with `budget`, the host
// prelude and the package's files as the `file` global.
[[nodiscard]] std::expected<plugins::host::GuestSession, IoError> open_session(
    Hook hook, std::span<const plugins::files::GuestFilesEntry> files,
    std::chrono::milliseconds budget = plugins::host::default_budget);

// The answer text as JSON, no deeper than the toolkit's nesting limit.
[[nodiscard]] std::expected<json::Value, IoError> parse_answer(std::string_view text);

}  // namespace velmora::im_export::plugin_call
