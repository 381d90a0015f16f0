#pragma once

// A guest Float32Array's memory as a kernel view. The memory is reached only
// through the engine's typed-array and array-buffer accessors, and only after
// our own check that the view lies inside its buffer and starts on a 4-byte
// boundary.

#include <quickjs.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace velmora::plugins::simd {

enum class ViewFault {
    Detached,    // detached, or reaching outside its buffer
    Misaligned,  // first element off a 4-byte boundary
};

// What the engine reports of a typed array and its buffer.
struct RawView {
    std::uint8_t* buffer = nullptr;
    std::size_t buffer_size = 0;
    std::size_t byte_offset = 0;
    std::size_t byte_length = 0;
};

// The view's floats: byte_length / 4 of them from buffer + byte_offset, when
// byte_offset + byte_length <= buffer_size (without overflow) and the first
// element is 4-byte aligned. An empty view inside its buffer is accepted.
[[nodiscard]] std::expected<std::span<float>, ViewFault> check_view(const RawView& raw);

// The memory of a value the caller has found to be a Float32Array (by class
// id). A detached buffer leaves no exception pending.
[[nodiscard]] std::expected<std::span<float>, ViewFault> float32_view(JSContext* ctx,
                                                                      JSValueConst array);

}  // namespace velmora::plugins::simd
