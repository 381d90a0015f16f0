#pragma once

// The guest's UTF-8 text codec: the globals `TextEncoder` and `TextDecoder`.
//
// - `new TextEncoder()`: an object with `encoding` "utf-8", `encode(input)`
//   (length 0) giving a new Uint8Array, and `encodeInto(source, destination)`
//   (length 2) giving `{read, written}`.
// - `new TextDecoder(label, options)`: an object with `encoding` "utf-8",
//   `fatal`, `ignoreBOM` and `decode(input)` (length 0). The labels are
//   "utf-8", "utf8" and "unicode-1-1-utf-8" after ASCII lower-casing; `fatal`
//   and `ignoreBOM` count only the boolean true and are read from the decoder
//   at every `decode`. Ill-formed input becomes one U+FFFD per maximal
//   ill-formed subpart, or, with `fatal`, a TypeError; one leading byte order
//   mark is dropped unless `ignoreBOM`.
//
// The methods are new functions on every instance; the prototypes are empty
// but for `constructor`. Nothing is coerced: every argument is checked by tag
// and class, and the input bytes of `decode` are copied before the decoder's
// properties (which may be getters) are read. Results are allocated by the
// engine, so they count against the runtime's memory limit. A constructor
// called without `new` throws "Constructor {name} requires 'new'".

#include <quickjs.h>

#include <expected>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins::polyfill {

// Defines `TextEncoder`, then `TextDecoder`, as ordinary global properties. A
// global that already holds a function stays; one holding anything else than
// undefined or null stops the installation with the conversion error (its kind
// to "function"). The context must carry class probes (a guest session's
// context does).
[[nodiscard]] std::expected<void, GuestError> install_text_encoding(JSContext* ctx);

}  // namespace velmora::plugins::polyfill
