#pragma once

// The guest's vector-math object and `console`, installed in a fresh context
// before any guest script runs (set-up step 4 of a guest session).
//
// - `console`: only when a property lookup of "console" on the global object
//   finds nothing (an inherited one counts); an ordinary object whose `log`
//   (length 0) writes its arguments, rendered and joined by " ", and a line
//   feed to standard output in one locked write.
// - The vector-math object: 50 native functions over Float32Array memory,
//   assigned as ordinary properties in a fixed order and published as the
//   global `tslib`, then as `__native_simd`.
//
// Every member checks all its arguments before it writes anything, so a
// member that throws has changed no array:
//  1. fewer arguments than its length: "Error calling function with {given}
//     argument(s) while {length} where expected"; extra ones are ignored;
//  2. conversion, left to right, by tag and class only (nothing is coerced,
//     so no guest code runs): an array parameter takes only a Float32Array,
//     a number parameter only a number (rounded to single precision), an
//     optional one also undefined or null for absent;
//  3. every array must be attached, lie inside its buffer and start on a
//     4-byte boundary;
//  4. strict into forms need an output as long as their inputs;
//  5. plain forms allocate their result through the engine, so it counts
//     against the runtime's memory limit;
//  6. the kernel runs on the arrays' memory; a reduction gives a number.
// Refusals are TypeErrors with the texts "Error converting from js '{from}'
// into type '{to}'"; clamp bounds that are not ordered (lo <= hi, neither
// NaN) on a non-empty array give {from} "RangeError" and {to} "clamp bounds
// with lo <= hi and neither NaN".
//
// `console.log` writes guest text unfiltered; the caller's program ignores
// SIGPIPE, or a closed standard output ends it.

#include <quickjs.h>

#include <expected>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins::simd {

// Installs `console` and the vector-math object. The context must carry class
// probes (a guest session's context does). A failure returns the engine's
// error; what was assigned before it stays.
[[nodiscard]] std::expected<void, GuestError> register_simd_intrinsics(JSContext* ctx);

}  // namespace velmora::plugins::simd
