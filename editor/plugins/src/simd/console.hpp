#pragma once

// The guest's `console` object with `log`.

#include <quickjs.h>

#include <expected>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins::simd {

// Assigns a new `console` holding `log` to the global object when a lookup of
// "console" finds nothing; an existing one is left as it is.
[[nodiscard]] std::expected<void, GuestError> install_console(JSContext* ctx);

}  // namespace velmora::plugins::simd
