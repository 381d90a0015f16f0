/*
 * Names the kinds of guest values and raises TypeErrors with fixed wording, for native functions
 * that check what a script passed them. The throw functions leave the exception pending on the
 * context and return the engine's exception marker, which a native function can return as its own
 * result.
 */
#include "velmora/plugins/guest_call.hpp"

#include <fmt/format.h>

#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins {

std::string_view kind_name(JSContext* ctx, JSValueConst value) {
    switch (JS_VALUE_GET_TAG(value)) {
        case JS_TAG_UNDEFINED:
            return "undefined";
        case JS_TAG_NULL:
            return "null";
        case JS_TAG_BOOL:
            return "bool";
        case JS_TAG_INT:
            return "int";
        case JS_TAG_FLOAT64:
            return "float";
        case JS_TAG_STRING:
        case JS_TAG_STRING_ROPE:
            return "string";
        case JS_TAG_SYMBOL:
            return "symbol";
        case JS_TAG_BIG_INT:
        case JS_TAG_SHORT_BIG_INT:
            return "big_int";
        case JS_TAG_OBJECT:
            break;
        default:
            return "undefined";
    }
    // The order of the tests decides the name. A proxy comes first because JS_IsArray looks
    // through one to its target. Constructors come before functions, so a class or a plain
    // `function` is "constructor", while an arrow function is "function".
    if (is_proxy(ctx, value)) {
        return "proxy";
    }
    if (JS_IsArray(ctx, value) > 0) {
        return "array";
    }
    if (JS_IsConstructor(ctx, value)) {
        return "constructor";
    }
    if (JS_IsFunction(ctx, value)) {
        return "function";
    }
    // The state is -1 for an object that is not a promise, hence the comparison as an int.
    if (static_cast<int>(JS_PromiseState(ctx, value)) != -1) {
        return "promise";
    }
    if (JS_IsError(ctx, value)) {
        return "exception";
    }
    return "object";
}

JSValue throw_type_error(JSContext* ctx, std::string_view text) {
    // The copy supplies the NUL that "%s" relies on, and passing the text as an argument keeps a
    // percent sign in it from being read as a format.
    const std::string owned(text);
    return JS_ThrowTypeError(ctx, "%s", owned.c_str());
}

JSValue throw_conversion(JSContext* ctx, std::string_view from, std::string_view to) {
    return throw_type_error(ctx,
                            fmt::format("Error converting from js '{}' into type '{}'", from, to));
}

JSValue throw_argument_count(JSContext* ctx, int given, int expected) {
    return throw_type_error(
        ctx, fmt::format("Error calling function with {} argument(s) while {} where expected",
                         given, expected));
}

JSValue throw_string_conversion(JSContext* ctx, const base::Utf8Error& error) {
    return throw_type_error(ctx, "Conversion from string failed: " + error.display());
}

// When this returns nullopt an exception is pending, so the caller should return at once without
// throwing another.
std::optional<std::string> guest_text(JSContext* ctx, JSValueConst string) {
    std::optional<std::string> text = string_bytes(ctx, string);
    if (!text) {
        return std::nullopt;
    }
    if (auto valid = base::validate_utf8(*text); !valid) {
        throw_string_conversion(ctx, valid.error());
        return std::nullopt;
    }
    return text;
}

}  // namespace velmora::plugins
