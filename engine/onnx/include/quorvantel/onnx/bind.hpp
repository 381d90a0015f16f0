#pragma once

// Input tensors over a run's own arrays, for the model runs of the synthesis.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/onnx/tensors.hpp"

namespace quorvantel::onnx {

// `values` as a [rows, cols] input tensor in `slot`, without copying; an
// array of another length than rows x cols is Inference for the stage.
template <class T>
std::expected<void, error::Error> bind_input(std::string_view stage, Value& slot,
                                             std::span<const T> values, std::size_t rows,
                                             std::size_t cols) {
    // A size beyond the signed range turns negative and is refused as a shape.
    const std::array<std::int64_t, 2> shape = {static_cast<std::int64_t>(rows),
                                               static_cast<std::int64_t>(cols)};
    auto tensor = tensor_ref(stage, values, shape);
    if (!tensor) {
        return std::unexpected(std::move(tensor.error()));
    }
    slot = std::move(*tensor);
    return {};
}

// Each array as a one-row input [1, its length], in order, without copying;
// the first failure is returned. Binding each array at its own length keeps
// every tensor inside its memory.
template <class... T>
std::expected<std::array<Value, sizeof...(T)>, error::Error> bind_rows(
    std::string_view stage, const std::vector<T>&... arrays) {
    std::array<Value, sizeof...(T)> slots;
    std::expected<void, error::Error> bound;
    std::size_t slot = 0;
    ((bound = bound ? bind_input<T>(stage, slots[slot], arrays, 1, arrays.size()) : bound, ++slot),
     ...);
    if (!bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return slots;
}

}  // namespace quorvantel::onnx
