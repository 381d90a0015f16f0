/*
 * Gives guest scripts a `console.log` that writes to standard output, unless the global object
 * already has a `console`. Each call builds its whole line in memory, with a text form chosen by
 * the kind of each argument, and takes the shared mutex only for the write. Formatting can run
 * guest getters, so it is kept outside the lock, where a slow or logging getter cannot block other
 * threads or lock the mutex twice.
 */
#include "simd/console.hpp"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "velmora/base/escape.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::simd {

namespace {

// One line at a time on standard output, whichever thread's guest logs.
std::mutex stdout_mutex;

// The shortest digits that read back as the same double, positional.
void append_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
    } else {
        // 5e-324 has 324 digits after the point; 1.8e308 has 309 before it.
        std::array<char, 400> digits;
        // Fixed form without a precision gives the shortest exact digits and no exponent: 0.1
        // prints as "0.1", and 1e21 as a 1 with 21 zeros.
        const auto done = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::fixed);
        // to_chars writes no terminating zero, so `done.ptr` marks the end. The longest case, a
        // negative number with 324 decimals, needs 327 characters and fits.
        out.append(digits.data(), done.ptr);
    }
}

// "{label}(0x{address})": the engine's pointer identifies the value.
void append_labelled(std::string& out, std::string_view label, JSValueConst value) {
    fmt::format_to(std::back_inserter(out), "{}(0x{:x})", label,
                   reinterpret_cast<std::uintptr_t>(JS_VALUE_GET_PTR(value)));
}

void append_part(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    out += name;
    out += ": ";
    if (text) {
        // Written as a JSON string, so line breaks in a stack appear as escapes. An absent part
        // prints as a bare `none`, distinct from the quoted text "none".
        base::append_json_string(out, *text);
    } else {
        out += "none";
    }
}

void append_argument(std::string& out, JSContext* ctx, JSValueConst value) {
    const std::string_view kind = kind_name(ctx, value);
    if (kind == "string") {
        if (std::optional<std::string> text = string_bytes(ctx, value)) {
            out += *text;
        } else {
            // A failed read leaves an exception pending. Taking it out and freeing it lets the
            // rest of the line be logged, with nothing printed for this argument.
            JsValue dropped(ctx, JS_GetException(ctx));
        }
    } else if (kind == "int") {
        // Every 32-bit integer is exact as a double, so sharing the number path loses no digits.
        append_number(out, JS_VALUE_GET_INT(value));
    } else if (kind == "float") {
        append_number(out, JS_VALUE_GET_FLOAT64(value));
    } else if (kind == "bool") {
        out += JS_VALUE_GET_BOOL(value) != 0 ? "true" : "false";
    } else if (kind == "undefined") {
        out += "Undefined\"undefined\"";
    } else if (kind == "null") {
        out += "Null\"null\"";
    } else if (kind == "big_int") {
        out += "BigInt\"BigInt\"";
    } else if (kind == "exception") {
        // message and stack may be getters; whatever they throw is dropped.
        const GuestException thrown = read_exception(ctx, value);
        out += "Exception(\n";
        append_part(out, "message", thrown.message);
        out += ", ";
        append_part(out, "stack", thrown.stack);
        out += "\n)\n";
    } else if (kind == "array") {
        append_labelled(out, "Array", value);
    } else if (kind == "function") {
        append_labelled(out, "Function", value);
    } else if (kind == "constructor") {
        append_labelled(out, "Constructor", value);
    } else if (kind == "promise") {
        append_labelled(out, "Promise", value);
    } else if (kind == "proxy") {
        append_labelled(out, "Proxy", value);
    } else if (kind == "symbol") {
        append_labelled(out, "Symbol", value);
    } else {
        append_labelled(out, "Object", value);
    }
}

JSValue log(JSContext* ctx, JSValueConst /*this_value*/, int argc, JSValueConst* argv) {
    return guarded(ctx, [&] {
        std::string line;
        // One space goes between arguments: log(1, "a") writes `1 a`, and a call without arguments
        // writes an empty line.
        for (int i = 0; i < argc; ++i) {
            if (i > 0) {
                line += ' ';
            }
            append_argument(line, ctx, argv[i]);
        }
        line += '\n';
        std::lock_guard lock(stdout_mutex);
        static_cast<void>(
            base::write_all(STDOUT_FILENO, line));  // a closed standard output loses the line
        return JS_UNDEFINED;
    });
}

}  // namespace

std::expected<void, GuestError> install_console(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    const JSAtom name = JS_NewAtom(ctx, "console");
    if (name == JS_ATOM_NULL) {
        return std::unexpected(take_exception(ctx));
    }
    // The result is negative when the lookup threw, 0 when absent and positive when present. A
    // `console` whose value is undefined still counts as present and is kept.
    const int found = JS_HasProperty(ctx, global.get(), name);
    JS_FreeAtom(ctx, name);
    if (found < 0) {
        return std::unexpected(take_exception(ctx));
    }
    if (found > 0) {
        return {};
    }
    JsValue console(ctx, JS_NewObject(ctx));
    if (console.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    JSValue function = JS_NewCFunction(ctx, log, "log", 0);
    // Setting a property consumes the value even on failure, so neither `function` nor the
    // released `console` is freed here. The method is attached before the object becomes visible
    // to scripts.
    if (JS_IsException(function) || JS_SetPropertyStr(ctx, console.get(), "log", function) < 0 ||
        JS_SetPropertyStr(ctx, global.get(), "console", console.release()) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

}  // namespace velmora::plugins::simd
