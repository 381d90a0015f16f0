/*
 * Gives guest scripts `TextEncoder` and `TextDecoder`, for UTF-8 only, where the global object has
 * no such functions. The installer adds two native constructors, and each of them builds a plain
 * object that carries its methods and settings as own properties, with no native state behind it.
 * `decode` therefore reads `fatal` and `ignoreBOM` back from the object on every call, so a script
 * that changes them changes the decoding. Callbacks report failure by leaving an exception pending
 * and returning JS_EXCEPTION, while the installer turns a pending exception into a GuestError.
 */
#include "velmora/plugins/polyfill/text_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/unicode.hpp"
#include "velmora/plugins/byte_view.hpp"
#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::polyfill {

namespace {

// Kept in lower case because construct_decoder folds the label before comparing: "UTF-8" matches
// the first entry, while a label with spaces around it matches none.
constexpr std::array<std::string_view, 3> utf8_labels = {"utf-8", "utf8", "unicode-1-1-utf-8"};
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Whether a property holds the boolean true; nullopt when reading it threw.
std::optional<bool> is_true(JSContext* ctx, JSValueConst object, const char* name) {
    JsValue value(ctx, JS_GetPropertyStr(ctx, object, name));
    if (value.is_exception()) {
        return std::nullopt;
    }
    // Nothing is converted to a boolean: 1, a non-empty string and an absent property all give
    // false. On nullopt the exception is still pending, so a caller can return JS_EXCEPTION
    // directly.
    return JS_VALUE_GET_TAG(value.get()) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(value.get()) != 0;
}

// Defines an ordinary data property, taking over `value`.
bool define(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
    // The engine consumes `value` whether or not the definition succeeds, so callers hand over a
    // fresh or released value and must not free it afterwards.
    return JS_DefinePropertyValueStr(ctx, object, name, value, JS_PROP_C_W_E) >= 0;
}

bool define_method(JSContext* ctx, JSValueConst object, const char* name, JSCFunction* function,
                   int length) {
    JSValue method = JS_NewCFunction2(ctx, function, name, length, JS_CFUNC_generic, 0);
    if (JS_IsException(method)) {
        return false;
    }
    return define(ctx, object, name, method);
}

JSValue refuse_call_without_new(JSContext* ctx, std::string_view name) {
    return throw_type_error(ctx, "Constructor " + std::string(name) + " requires 'new'");
}

// A plain object whose prototype is `new_target.prototype` (Object.prototype
// when that is not an object); an exception value when construction failed.
JsValue new_instance(JSContext* ctx, JSValueConst new_target) {
    // For `class Sub extends TextDecoder`, `new_target` is Sub, so the instance inherits from
    // Sub.prototype. The lookup may run a getter that throws; that exception value is then
    // returned as the result.
    JsValue prototype(ctx, JS_GetPropertyStr(ctx, new_target, "prototype"));
    if (prototype.is_exception()) {
        return prototype;
    }
    if (JS_IsObject(prototype.get())) {
        return JsValue(ctx, JS_NewObjectProto(ctx, prototype.get()));
    }
    return JsValue(ctx, JS_NewObject(ctx));
}

// A new Uint8Array over a new engine-allocated buffer holding `bytes`.
JSValue new_uint8_array(JSContext* ctx, std::string_view bytes) {
    JsValue buffer(ctx,
                   JS_NewArrayBufferCopy(ctx, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()));
    if (buffer.is_exception()) {
        return JS_EXCEPTION;
    }
    // The engine reads the offset and length arguments whatever argc says.
    JSValue arguments[3] = {buffer.get(), JS_NewInt32(ctx, 0), JS_UNDEFINED};
    // An undefined length makes the view run to the end of the buffer. The new array holds its own
    // reference to the buffer, so `buffer` may drop its reference on return.
    return JS_NewTypedArray(ctx, 3, arguments, JS_TYPED_ARRAY_UINT8);
}

// The UTF-16 length of the characters whose whole UTF-8 form lies within the
// first `written` bytes of `text` (which is valid UTF-8).
std::size_t code_units_within(std::string_view text, std::size_t written) {
    // For "aé😀" the characters end at bytes 1, 3 and 7. With `written` 3 the loop counts "a" and
    // "é", finds that the next end, 7, is too far and returns 2; with `written` 7 it returns 4.
    std::size_t read = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        base::decode_utf8(text, next);
        if (next > written) {
            break;
        }
        // A four-byte form encodes a character above U+FFFF, which UTF-16 stores as a surrogate
        // pair; shorter forms take one unit.
        read += next - pos == 4 ? 2 : 1;
        pos = next;
    }
    return read;
}

JSValue encode(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    return guarded(ctx, [&]() -> JSValue {
        if (!JS_IsObject(self)) {
            return throw_conversion(ctx, kind_name(ctx, self), "object");
        }
        std::string text;
        // Without an argument the text stays empty and the result is a zero-length array. A value
        // that is not a string is refused, not converted.
        if (argc >= 1) {
            if (!JS_IsString(argv[0])) {
                return throw_conversion(ctx, kind_name(ctx, argv[0]), "string");
            }
            auto read = guest_text(ctx, argv[0]);
            if (!read) {
                return JS_EXCEPTION;
            }
            text = std::move(*read);
        }
        return new_uint8_array(ctx, text);
    });
}

JSValue encode_into(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    return guarded(ctx, [&]() -> JSValue {
        if (argc < 2) {
            return throw_argument_count(ctx, argc, 2);
        }
        if (!JS_IsObject(self)) {
            return throw_conversion(ctx, kind_name(ctx, self), "object");
        }
        if (!JS_IsString(argv[0])) {
            return throw_conversion(ctx, kind_name(ctx, argv[0]), "string");
        }
        if (!JS_IsObject(argv[1])) {
            return throw_conversion(ctx, kind_name(ctx, argv[1]), "object");
        }
        // The object test above lets the error name the actual kind; from here on the value is
        // known to be an object, hence the fixed word in the message.
        if (!is_uint8_array(ctx, argv[1])) {
            return throw_conversion(ctx, "object", "Uint8Array");
        }
        auto text = guest_text(ctx, argv[0]);
        if (!text) {
            return JS_EXCEPTION;
        }
        // A detached destination has no room.
        const ByteView destination = uint8_view(ctx, argv[1]).value_or(ByteView{});
        JsValue result(ctx, JS_NewObject(ctx));
        if (result.is_exception()) {
            return JS_EXCEPTION;
        }
        const std::size_t written = std::min(destination.size, text->size());
        const std::size_t read = code_units_within(*text, written);
        // The result is completed before any byte is copied, so a failure here leaves the
        // destination untouched. Defining data properties on a plain object runs no script, so the
        // view taken above still holds at the copy.
        if (!define(ctx, result.get(), "read", JS_NewInt64(ctx, static_cast<std::int64_t>(read))) ||
            !define(ctx, result.get(), "written",
                    JS_NewInt64(ctx, static_cast<std::int64_t>(written)))) {
            return JS_EXCEPTION;
        }
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (written > 0) {
            std::memcpy(destination.data, text->data(), written);
        }
        return result.release();
    });
}

JSValue decode(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    return guarded(ctx, [&]() -> JSValue {
        if (!JS_IsObject(self)) {
            return throw_conversion(ctx, kind_name(ctx, self), "object");
        }
        static constexpr std::string_view input_kinds = "Uint8Array or ArrayBuffer";
        // The bytes are copied before anything is read from the decoder: a
        // getter on `fatal` or `ignoreBOM` may detach the input's buffer.
        std::string bytes;
        // A missing, undefined or null input leaves `bytes` empty, and the call returns an empty
        // string.
        if (argc >= 1 && !JS_IsUndefined(argv[0]) && !JS_IsNull(argv[0])) {
            std::optional<ByteView> view;
            if (is_uint8_array(ctx, argv[0])) {
                view = uint8_view(ctx, argv[0]);
            } else if (is_array_buffer(ctx, argv[0])) {
                view = buffer_view(ctx, argv[0]);
            } else {
                return throw_conversion(ctx, kind_name(ctx, argv[0]), input_kinds);
            }
            // The type was right but no view of its memory could be had, so the call fails instead
            // of decoding nothing.
            if (!view) {
                return throw_conversion(ctx, "object", input_kinds);
            }
            bytes.assign(reinterpret_cast<const char*>(view->data), view->size);
        }
        // Either read may run a getter, and one that throws ends the call with its own exception.
        // `fatal` is read first.
        const std::optional<bool> fatal = is_true(ctx, self, "fatal");
        if (!fatal) {
            return JS_EXCEPTION;
        }
        const std::optional<bool> ignore_bom = is_true(ctx, self, "ignoreBOM");
        if (!ignore_bom) {
            return JS_EXCEPTION;
        }
        // Malformed input either throws, when `fatal` is true, or is replaced by its lossy form,
        // so the text below is valid UTF-8 in both cases.
        if (!base::is_valid_utf8(bytes)) {
            if (*fatal) {
                return throw_conversion(ctx, "Uint8Array", "valid UTF-8");
            }
            bytes = base::lossy_utf8(bytes);
        }
        std::string_view text = bytes;
        // Takes off one mark at most, and only at the start. The bytes EF BB BF 41 decode to "A",
        // or with `ignoreBOM` true to U+FEFF followed by "A".
        if (!*ignore_bom && text.starts_with(byte_order_mark)) {
            text.remove_prefix(byte_order_mark.size());
        }
        // The length is passed along, so a zero byte within the text does not end the string.
        return JS_NewStringLen(ctx, text.data(), text.size());
    });
}

JSValue construct_encoder(JSContext* ctx, JSValueConst new_target, int /*argc*/,
                          JSValueConst* /*argv*/) {
    return guarded(ctx, [&]() -> JSValue {
        // The engine passes undefined as `new_target` when the function is called without `new`.
        // It is registered as constructor or function, so such calls arrive here and get this
        // error.
        if (JS_IsUndefined(new_target)) {
            return refuse_call_without_new(ctx, "TextEncoder");
        }
        JsValue self = new_instance(ctx, new_target);
        if (self.is_exception()) {
            return JS_EXCEPTION;
        }
        // The chain stops at the first failure with its exception pending, and `self` then frees
        // the half-built object.
        if (!define(ctx, self.get(), "encoding", JS_NewString(ctx, "utf-8")) ||
            !define_method(ctx, self.get(), "encode", encode, 0) ||
            !define_method(ctx, self.get(), "encodeInto", encode_into, 2)) {
            return JS_EXCEPTION;
        }
        // Ownership of the instance passes to the engine; without the release the wrapper would
        // free the object being returned.
        return self.release();
    });
}

JSValue construct_decoder(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return guarded(ctx, [&]() -> JSValue {
        if (JS_IsUndefined(new_target)) {
            return refuse_call_without_new(ctx, "TextDecoder");
        }
        if (argc >= 1) {
            if (!JS_IsString(argv[0])) {
                return throw_conversion(ctx, kind_name(ctx, argv[0]), "string");
            }
            auto label = guest_text(ctx, argv[0]);
            if (!label) {
                return JS_EXCEPTION;
            }
            // Folds only A to Z and does it by hand, so the result does not depend on the process
            // locale.
            std::transform(label->begin(), label->end(), label->begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            if (std::find(utf8_labels.begin(), utf8_labels.end(), *label) == utf8_labels.end()) {
                return throw_conversion(ctx, "encoding", "utf-8");
            }
        }
        bool fatal = false;
        bool ignore_bom = false;
        if (argc >= 2) {
            if (!JS_IsObject(argv[1])) {
                return throw_conversion(ctx, kind_name(ctx, argv[1]), "object");
            }
            // The flags are copied out of the options object, so changing that object later has no
            // effect on this decoder.
            const std::optional<bool> f = is_true(ctx, argv[1], "fatal");
            if (!f) {
                return JS_EXCEPTION;
            }
            const std::optional<bool> i = is_true(ctx, argv[1], "ignoreBOM");
            if (!i) {
                return JS_EXCEPTION;
            }
            fatal = *f;
            ignore_bom = *i;
        }
        JsValue self = new_instance(ctx, new_target);
        if (self.is_exception()) {
            return JS_EXCEPTION;
        }
        // `fatal` and `ignoreBOM` must be stored as real booleans under exactly these names,
        // because `decode` looks them up by name and takes any other type as false.
        if (!define(ctx, self.get(), "encoding", JS_NewString(ctx, "utf-8")) ||
            !define(ctx, self.get(), "fatal", JS_NewBool(ctx, fatal)) ||
            !define(ctx, self.get(), "ignoreBOM", JS_NewBool(ctx, ignore_bom)) ||
            !define_method(ctx, self.get(), "decode", decode, 0)) {
            return JS_EXCEPTION;
        }
        return self.release();
    });
}

std::expected<void, GuestError> install_constructor(JSContext* ctx, JSValueConst global,
                                                    const char* name, JSCFunction* construct) {
    JsValue existing(ctx, JS_GetPropertyStr(ctx, global, name));
    if (existing.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    // An existing function is kept, whether it is the engine's own or from an earlier install, so
    // installing twice does nothing the second time.
    if (JS_IsFunction(ctx, existing.get())) {
        return {};
    }
    // Some other value under the name is reported as an error and not overwritten; undefined and
    // null count as free.
    if (!JS_IsUndefined(existing.get()) && !JS_IsNull(existing.get())) {
        return std::unexpected(
            GuestError::conversion(std::string(kind_name(ctx, existing.get())), "function"));
    }
    JsValue constructor(ctx,
                        JS_NewCFunction2(ctx, construct, name, 0, JS_CFUNC_constructor_or_func, 0));
    if (constructor.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    JsValue prototype(ctx, JS_NewObject(ctx));
    if (prototype.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    // Links the two both ways: `prototype` on the function and `constructor` on the object. The
    // prototype gets no methods, since each instance carries its own.
    JS_SetConstructor(ctx, constructor.get(), prototype.get());
    // Released because `define` consumes the value; keeping it in the wrapper would free it twice.
    if (!define(ctx, global, name, constructor.release())) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

}  // namespace

std::expected<void, GuestError> install_text_encoding(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    // If this step fails the decoder is not attempted. If only the decoder fails, the encoder
    // stays on the global object.
    if (auto installed = install_constructor(ctx, global.get(), "TextEncoder", construct_encoder);
        !installed) {
        return installed;
    }
    return install_constructor(ctx, global.get(), "TextDecoder", construct_decoder);
}

}  // namespace velmora::plugins::polyfill
