/*
 * Replaces references to binary buffers in a plugin's JSON answer with the bytes themselves. The
 * tree is walked depth first; an object carrying a usable _ref and _id is looked up in the guest
 * through __getOutBuf, normalized to a Uint8Array, and overwritten in place by an array of
 * numbers. It needs the live context of the session that produced the answer, and the first
 * failure stops the walk.
 */
#include "velmora/im_export/plugin_call/out_buffer.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "velmora/base/try.hpp"
#include "velmora/plugins/byte_view.hpp"
#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::im_export::plugin_call {

namespace {

using plugins::GuestError;
using plugins::JsValue;

// An existing Uint8Array passes through untouched, while an ArrayBuffer gets a view over the same
// memory, so neither case copies bytes inside the guest. JS_Eval needs a terminating zero after
// the given length, which this literal supplies.
constexpr std::string_view kNormalizer =
    "(function (b) { if (b instanceof Uint8Array) return b; return new Uint8Array(b); })";

IoError failed(std::string_view what, const GuestError& error) {
    return IoError::failed(fmt::format("{}: {}", what, error.detail()));
}

// Ids up to 2147483647 become int32 values; larger ones become doubles, which are exact only up to
// 2^53.
JSValue id_number(JSContext* ctx, std::uint64_t id) {
    if (id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return JS_NewInt32(ctx, static_cast<std::int32_t>(id));
    }
    return JS_NewFloat64(ctx, static_cast<double>(id));
}

// JS_Call borrows the function and argument and returns a new reference, so only the result is
// wrapped for release here.
JsValue call(JSContext* ctx, const JsValue& function, JSValueConst argument) {
    return JsValue(ctx, JS_Call(ctx, function.get(), JS_UNDEFINED, 1, &argument));
}

}  // namespace

std::expected<json::Value, IoError> fetch_out_buffer(JSContext* ctx, std::uint64_t id,
                                                     std::string_view ref) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    JsValue get_out_buf(ctx, JS_GetPropertyStr(ctx, global.get(), "__getOutBuf"));
    if (get_out_buf.is_exception()) {
        return std::unexpected(failed("missing __getOutBuf", plugins::take_exception(ctx)));
    }
    // Reading an absent global yields undefined rather than an exception, so the check above does
    // not catch it.
    if (!JS_IsFunction(ctx, get_out_buf.get())) {
        return std::unexpected(
            failed("missing __getOutBuf",
                   GuestError::conversion(std::string(plugins::kind_name(ctx, get_out_buf.get())),
                                          "function")));
    }

    JsValue id_value(ctx, id_number(ctx, id));
    JsValue buffer = call(ctx, get_out_buf, id_value.get());
    if (buffer.is_exception()) {
        return std::unexpected(
            failed(fmt::format("__getOutBuf({})", id), plugins::take_exception(ctx)));
    }

    JsValue normalizer(ctx, JS_Eval(ctx, kNormalizer.data(), kNormalizer.size(), "eval_script",
                                    JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (normalizer.is_exception()) {
        return std::unexpected(failed("eval byte normalizer", plugins::take_exception(ctx)));
    }
    JsValue bytes = call(ctx, normalizer, buffer.get());
    if (bytes.is_exception()) {
        return std::unexpected(failed("normalize out buffer", plugins::take_exception(ctx)));
    }

    // The instanceof in the normalizer follows the prototype chain, which script can shape, so the
    // value is checked again here before its memory is read.
    if (!plugins::is_uint8_array(ctx, bytes.get())) {
        return std::unexpected(
            failed(fmt::format("resolve {} out buffer", ref),
                   GuestError::conversion(std::string(plugins::kind_name(ctx, bytes.get())),
                                          "Uint8Array")));
    }
    const std::optional<plugins::ByteView> view = plugins::uint8_view(ctx, bytes.get());
    if (!view) {
        return std::unexpected(IoError::failed("detached out buffer"));
    }
    // Each byte is copied into a JSON number, so the result no longer depends on the guest buffer,
    // which is released on return.
    json::Array out;
    out.reserve(view->size);
    for (std::size_t i = 0; i < view->size; ++i) {
        out.emplace_back(view->data[i]);
    }
    return json::Value(std::move(out));
}

namespace {

// The id and kind of an out-buffer reference, when `object` is one.
template <class Members>
std::optional<std::pair<std::uint64_t, std::string>> reference_of(const Members& object) {
    // A template serves both the plain and the ordered object. Other keys are ignored, so extra
    // members do not stop an object from being a reference.
    const json::Value* ref = nullptr;
    const json::Value* id = nullptr;
    for (const auto& [key, value] : object) {
        if (key == "_ref") {
            ref = &value;
        } else if (key == "_id") {
            id = &value;
        }
    }
    if (ref == nullptr || id == nullptr || !ref->is_string() || !id->is_integer()) {
        return std::nullopt;
    }
    const std::string& kind = *ref->as_string();
    const std::optional<std::uint64_t> number = id->as_u64();
    // An unknown kind or an unusable id makes this an ordinary object, whose members are then
    // walked, rather than an error.
    if ((kind != "Uint8Array" && kind != "ArrayBuffer") || !number) {
        return std::nullopt;
    }
    return std::pair{*number, kind};
}

}  // namespace

std::expected<void, IoError> resolve_native_out_buffers(JSContext* ctx, json::Value& answer) {
    if (json::Array* elements = answer.as_array()) {
        for (json::Value& element : *elements) {
            VELMORA_TRY_VOID(resolve_native_out_buffers(ctx, element));
        }
        return {};
    }
    const auto walk = [&](auto& members) -> std::expected<void, IoError> {
        // The reference test comes before the descent. For example, {"_ref": "Uint8Array", "_id":
        // 2} over a three-byte buffer becomes an array such as [1, 2, 3].
        if (auto reference = reference_of(members)) {
            VELMORA_TRY(json::Value bytes,
                        fetch_out_buffer(ctx, reference->first, reference->second));
            // This assignment destroys the members being walked, so the lambda must return at
            // once. The id and kind were copied out beforehand, and members must not be touched
            // afterwards.
            answer = std::move(bytes);
            return {};
        }
        for (auto& member : members) {
            VELMORA_TRY_VOID(resolve_native_out_buffers(ctx, member.second));
        }
        return {};
    };
    if (json::Object* object = answer.as_object()) {
        return walk(*object);
    }
    if (json::OrderedObject* object = answer.as_ordered_object()) {
        return walk(*object);
    }
    // Strings, numbers, booleans and null cannot hold a reference and stay as they are.
    return {};
}

}  // namespace velmora::im_export::plugin_call
