/*
 * Publishes package files to guest scripts as the global `file`, read as file[package id][file
 * name], each value an ArrayBuffer. The objects are built from the inside out: buffers go into an
 * inner object, which is frozen and put into the outer one, which is frozen and made a fixed
 * global last. Freezing fixes the names and which buffer each holds, not the bytes in a buffer; a
 * guest that writes there changes only its private copy.
 */
#include "velmora/plugins/files/guest_files.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::files {

namespace {

// Handed to the engine with each buffer, which calls it once the buffer is gone; it must match the
// malloc in file_buffer.
void free_copy(JSRuntime* /*rt*/, void* /*opaque*/, void* bytes) {
    std::free(bytes);
}

std::expected<JsValue, GuestError> eval(JSContext* ctx, std::string_view source) {
    // Literal sources: NUL-terminated as the engine requires.
    JsValue value(ctx, JS_Eval(ctx, source.data(), source.size(), "eval_script",
                               JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (value.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    return value;
}

// A private copy of the bytes as an ArrayBuffer outside the engine's heap.
JsValue file_buffer(JSContext* ctx, const std::vector<std::uint8_t>& bytes) {
    // malloc(0) may return null, which would look like exhausted memory, so an empty file asks for
    // one byte. The buffer's length is still 0.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (copy == nullptr) {
        return JsValue(ctx, JS_ThrowOutOfMemory(ctx));
    }
    if (!bytes.empty()) {
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    JsValue buffer(ctx, JS_NewArrayBuffer(ctx, copy, bytes.size(), free_copy, nullptr, false));
    if (buffer.is_exception()) {
        std::free(copy);
    }
    return buffer;
}

// Defines `object[name] = value` as an ordinary property, taking over value.
bool define(JSContext* ctx, JSValueConst object, std::string_view name, JSValue value) {
    const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) {
        // JS_DefinePropertyValue takes the value over even when it fails, so this is the one path
        // that has to free it by hand.
        JS_FreeValue(ctx, value);
        return false;
    }
    const int defined = JS_DefinePropertyValue(ctx, object, atom, value, JS_PROP_C_W_E);
    JS_FreeAtom(ctx, atom);
    return defined >= 0;
}

bool freeze(JSContext* ctx, const JsValue& freeze_function, JSValueConst object) {
    JsValue frozen(ctx, JS_Call(ctx, freeze_function.get(), JS_UNDEFINED, 1, &object));
    return !frozen.is_exception();
}

}  // namespace

std::expected<void, GuestError> install_guest_files(JSContext* ctx,
                                                    std::span<const GuestFilesEntry> entries) {
    auto freeze_function = eval(ctx, "Object.freeze");
    if (!freeze_function) {
        return std::unexpected(freeze_function.error());
    }
    // A function that takes the object as its argument, since a live value cannot be written into
    // source text.
    auto define_file = eval(ctx,
                            "(v) => Object.defineProperty(globalThis, \"file\", "
                            "{value: v, enumerable: true, writable: false, configurable: false})");
    if (!define_file) {
        return std::unexpected(define_file.error());
    }
    JsValue outer(ctx, JS_NewObject(ctx));
    if (outer.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    for (const GuestFilesEntry& entry : entries) {
        JsValue inner(ctx, JS_NewObject(ctx));
        if (inner.is_exception()) {
            return std::unexpected(take_exception(ctx));
        }
        for (const auto& [name, bytes] : entry.files) {
            static const std::vector<std::uint8_t> no_bytes;
            // A file whose bytes pointer is null appears as an empty buffer rather than as a
            // missing name.
            JsValue buffer = file_buffer(ctx, bytes ? *bytes : no_bytes);
            if (buffer.is_exception() || !define(ctx, inner.get(), name, buffer.release())) {
                return std::unexpected(take_exception(ctx));
            }
        }
        // The freeze has to come before release(), after which `inner` no longer holds the object.
        // A package id that occurs twice keeps the later entry, as the outer object is still open
        // to changes here.
        if (!freeze(ctx, *freeze_function, inner.get()) ||
            !define(ctx, outer.get(), entry.package_id, inner.release())) {
            return std::unexpected(take_exception(ctx));
        }
    }
    if (!freeze(ctx, *freeze_function, outer.get())) {
        return std::unexpected(take_exception(ctx));
    }
    // Only lent to the call: `outer` keeps its reference and frees it at the end.
    JSValue argument = outer.get();
    JsValue defined(ctx, JS_Call(ctx, define_file->get(), JS_UNDEFINED, 1, &argument));
    if (defined.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

}  // namespace velmora::plugins::files
