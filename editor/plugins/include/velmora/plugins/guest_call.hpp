#pragma once

// What the host's native functions share when a guest calls them: the kind
// names of values, the three refusal texts thrown as TypeError, guest strings
// read as UTF-8, and the guard that keeps C++ exceptions out of the engine.

#include <quickjs.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/unicode.hpp"

namespace velmora::plugins {

// The kind name of a value: "undefined", "null", "bool", "int" (numbers the
// engine holds as integers), "float", "string", "symbol", "big_int", and for
// objects "proxy", "array", "constructor", "function", "promise",
// "exception" (error objects) and "object". A proxy is told by the context's
// class probes before anything else is asked of the object, so no trap runs.
std::string_view kind_name(JSContext* ctx, JSValueConst value);

// Each throws a TypeError into the guest and returns JS_EXCEPTION:
// "Error converting from js '{from}' into type '{to}'";
JSValue throw_conversion(JSContext* ctx, std::string_view from, std::string_view to);
// "Error calling function with {given} argument(s) while {expected} where expected";
JSValue throw_argument_count(JSContext* ctx, int given, int expected);
// "Conversion from string failed: " and the validator's text.
JSValue throw_string_conversion(JSContext* ctx, const base::Utf8Error& error);
// A text of the host's own, never used as a format.
JSValue throw_type_error(JSContext* ctx, std::string_view text);

// The UTF-8 text of a guest string (the caller has checked the tag). The
// engine writes an unpaired surrogate as three bytes, so such a string fails
// validation at the byte index of its first unpaired surrogate. Nullopt when
// it failed; the refusal is then pending in the context.
std::optional<std::string> guest_text(JSContext* ctx, JSValueConst string);

// Runs the body of a native function: a C++ exception never crosses an engine
// frame, it becomes a guest error ("out of memory" for a failed allocation,
// else a TypeError with its text).
template <class Body>
JSValue guarded(JSContext* ctx, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return JS_ThrowOutOfMemory(ctx);
    } catch (const std::exception& e) {
        return throw_type_error(ctx, e.what());
    } catch (...) {
        return throw_type_error(ctx, "host function failed");
    }
}

}  // namespace velmora::plugins
