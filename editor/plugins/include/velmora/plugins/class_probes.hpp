#pragma once

// Exact class tests for guest objects. The engine's header has no typed-array
// kind or proxy test, so the class ids of host-made objects are taken once per
// context, before any guest script runs; an object's class id cannot be
// changed by a script (`Object.setPrototypeOf` and `instanceof` can be
// spoofed, class ids cannot).

#include <quickjs.h>

#include <expected>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins {

struct ClassProbes {
    JSClassID array_buffer = JS_INVALID_CLASS_ID;
    JSClassID uint8_array = JS_INVALID_CLASS_ID;
    JSClassID float32_array = JS_INVALID_CLASS_ID;
    JSClassID proxy = JS_INVALID_CLASS_ID;
};

// Makes an ArrayBuffer, a Uint8Array, a Float32Array and `new Proxy({}, {})`
// in a fresh context and keeps their class ids.
[[nodiscard]] std::expected<ClassProbes, GuestError> take_class_probes(JSContext* ctx);

// The probes of a guest context: a guest session keeps them as the context's
// opaque pointer. Null for a context made elsewhere.
const ClassProbes* class_probes(JSContext* ctx);

// Exact class tests by the context's probes; false without probes.
bool is_array_buffer(JSContext* ctx, JSValueConst value);
bool is_uint8_array(JSContext* ctx, JSValueConst value);
bool is_float32_array(JSContext* ctx, JSValueConst value);
bool is_proxy(JSContext* ctx, JSValueConst value);

}  // namespace velmora::plugins
