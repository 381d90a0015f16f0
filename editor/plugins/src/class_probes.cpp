/*
 * Learns the engine's class ids by making one sample value of each kind, then recognises guest
 * values by comparing their ids with those. take_class_probes only returns the ids;
 * GuestSession::open keeps them and points the context's opaque pointer at them. As long as that
 * pointer is null, the tests answer false for whatever value they are given.
 */
#include "velmora/plugins/class_probes.hpp"

#include <string_view>

#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins {

namespace {

bool has_class(JSContext* ctx, JSValueConst value, JSClassID ClassProbes::*which) {
    const ClassProbes* probes = class_probes(ctx);
    return probes != nullptr && JS_IsObject(value) && JS_GetClassID(value) == probes->*which;
}

// Owns the sample and frees it on return; the id is a plain number and outlives it.
std::expected<JSClassID, GuestError> class_of(JSContext* ctx, JsValue value) {
    if (value.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    return JS_GetClassID(value.get());
}

std::expected<JSClassID, GuestError> typed_array_class(JSContext* ctx, JSTypedArrayEnum type) {
    JSValue length = JS_NewInt32(ctx, 0);
    return class_of(ctx, JsValue(ctx, JS_NewTypedArray(ctx, 1, &length, type)));
}

}  // namespace

std::expected<ClassProbes, GuestError> take_class_probes(JSContext* ctx) {
    ClassProbes probes;
    const std::uint8_t none = 0;
    auto buffer = class_of(ctx, JsValue(ctx, JS_NewArrayBufferCopy(ctx, &none, 0)));
    if (!buffer) {
        return std::unexpected(buffer.error());
    }
    probes.array_buffer = *buffer;
    auto uint8 = typed_array_class(ctx, JS_TYPED_ARRAY_UINT8);
    if (!uint8) {
        return std::unexpected(uint8.error());
    }
    probes.uint8_array = *uint8;
    auto float32 = typed_array_class(ctx, JS_TYPED_ARRAY_FLOAT32);
    if (!float32) {
        return std::unexpected(float32.error());
    }
    probes.float32_array = *float32;
    // There is no sample constructor to call for a proxy, so one is made by script. This needs the
    // built-in Proxy still in place, which holds in GuestSession::open because no prelude or
    // package script has run by then.
    static constexpr std::string_view proxy_source = "new Proxy({}, {})";
    auto proxy = class_of(
        ctx, JsValue(ctx, JS_Eval(ctx, proxy_source.data(), proxy_source.size(), "eval_script",
                                  JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT)));
    if (!proxy) {
        return std::unexpected(proxy.error());
    }
    probes.proxy = *proxy;
    return probes;
}

const ClassProbes* class_probes(JSContext* ctx) {
    // The cast holds only while nothing but a ClassProbes is stored as the context's opaque
    // pointer.
    return static_cast<const ClassProbes*>(JS_GetContextOpaque(ctx));
}

bool is_array_buffer(JSContext* ctx, JSValueConst value) {
    return has_class(ctx, value, &ClassProbes::array_buffer);
}

bool is_uint8_array(JSContext* ctx, JSValueConst value) {
    return has_class(ctx, value, &ClassProbes::uint8_array);
}

bool is_float32_array(JSContext* ctx, JSValueConst value) {
    return has_class(ctx, value, &ClassProbes::float32_array);
}

bool is_proxy(JSContext* ctx, JSValueConst value) {
    return has_class(ctx, value, &ClassProbes::proxy);
}

}  // namespace velmora::plugins
