/*
 * Turns a guest typed array into a span over its own memory: float32_view collects offset, length
 * and base from the engine, and check_view refuses a view that leaves the buffer or is misaligned.
 */
#include "velmora/plugins/simd/float32_view.hpp"

#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::simd {

std::expected<std::span<float>, ViewFault> check_view(const RawView& raw) {
    // Subtracting the offset cannot wrap as adding the length could: in 16 bytes, offset 8 leaves
    // 8, so length 12 is refused.
    if (raw.byte_offset > raw.buffer_size || raw.byte_length > raw.buffer_size - raw.byte_offset) {
        return std::unexpected(ViewFault::Detached);
    }
    const std::size_t count = raw.byte_length / sizeof(float);
    if (count == 0) {
        return std::span<float>();
    }
    if (raw.buffer == nullptr) {
        return std::unexpected(ViewFault::Detached);
    }
    std::uint8_t* first = raw.buffer + raw.byte_offset;
    if (reinterpret_cast<std::uintptr_t>(first) % alignof(float) != 0) {
        return std::unexpected(ViewFault::Misaligned);
    }
    return std::span<float>(reinterpret_cast<float*>(first), count);
}

std::expected<std::span<float>, ViewFault> float32_view(JSContext* ctx, JSValueConst array) {
    RawView raw;
    JsValue buffer(ctx,
                   JS_GetTypedArrayBuffer(ctx, array, &raw.byte_offset, &raw.byte_length, nullptr));
    if (buffer.is_exception()) {
        JsValue dropped(ctx, JS_GetException(ctx));
        return std::unexpected(ViewFault::Detached);
    }
    raw.buffer = JS_GetArrayBuffer(ctx, &raw.buffer_size, buffer.get());
    // A null base without a pending exception goes on to check_view, which accepts it for an empty
    // view.
    if (raw.buffer == nullptr && JS_HasException(ctx)) {
        JsValue dropped(ctx, JS_GetException(ctx));
        return std::unexpected(ViewFault::Detached);
    }
    return check_view(raw);
}

}  // namespace velmora::plugins::simd
