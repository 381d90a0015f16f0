/*
 * Gives native code a pointer and a length over the bytes of a guest's typed array or ArrayBuffer,
 * without copying them. Both lookups answer nullopt on failure, after taking the engine's
 * exception off the context so that none stays pending.
 */
#include "velmora/plugins/byte_view.hpp"

#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins {

namespace {

void drop_exception(JSContext* ctx) {
    JsValue dropped(ctx, JS_GetException(ctx));
}

}  // namespace

std::optional<ByteView> uint8_view(JSContext* ctx, JSValueConst array) {
    std::size_t offset = 0;
    std::size_t length = 0;
    JsValue buffer(ctx, JS_GetTypedArrayBuffer(ctx, array, &offset, &length, nullptr));
    if (buffer.is_exception()) {
        drop_exception(ctx);
        return std::nullopt;
    }
    std::size_t size = 0;
    std::uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer.get());
    if (data == nullptr) {
        drop_exception(ctx);
        return std::nullopt;
    }
    // Compared by subtraction so that offset + length cannot overflow: size 16, offset 12 and
    // length 8 give 8 > 4, refused.
    if (offset > size || length > size - offset) {
        return std::nullopt;
    }
    return ByteView{data + offset, length};
}

std::optional<ByteView> buffer_view(JSContext* ctx, JSValueConst buffer) {
    std::size_t size = 0;
    std::uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer);
    if (data == nullptr) {
        drop_exception(ctx);
        return std::nullopt;
    }
    return ByteView{data, size};
}

}  // namespace velmora::plugins
