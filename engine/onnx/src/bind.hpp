/*
 * Wraps number arrays held by the caller as two-dimensional model inputs; the one-row form passes
 * through the general one.
 */
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "quorvantel/onnx/tensors.hpp"

namespace quorvantel::onnx::detail {

// `values` as a [rows, cols] input tensor in `slot`, without copying.
template <class T>
std::expected<void, error::Error> bind_input(std::string_view stage, Value& slot,
                                             std::span<const T> values, std::size_t rows,
                                             std::size_t cols) {
    // The view holds a pointer and a shape, so `values` must outlive the use of `slot` and hold
    // rows * cols elements.
    auto tensor = tensor_ref(stage, View2<T>{values.data(), rows, cols});
    if (!tensor) {
        return std::unexpected(std::move(tensor.error()));
    }
    // `slot` is replaced only on success.
    slot = std::move(*tensor);
    return {};
}

// A one-row input [1, size].
template <class T>
std::expected<void, error::Error> bind_row(std::string_view stage, Value& slot,
                                           std::span<const T> values) {
    return bind_input(stage, slot, values, 1, values.size());
}

}  // namespace quorvantel::onnx::detail
