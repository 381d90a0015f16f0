#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"

// Shape checks of model outputs.
namespace quorvantel::onnx {

// A shape in list notation: "[1, 3]".
std::string shape_text(std::span<const std::int64_t> dimensions);

// The actual dimensions as unsigned values when they match `expected`
// position by position (an expected -1 takes any size); otherwise
// OutputShape with both lists written as "[1, -1]".
std::expected<std::vector<std::uint64_t>, error::Error> exact_shape(
    std::string_view stage, std::span<const std::int64_t> actual,
    std::span<const std::int64_t> expected);

// exact_shape with every expected dimension fixed; an expected dimension
// beyond the signed range is ArithmeticOverflow.
std::expected<std::vector<std::uint64_t>, error::Error> require_actual_shape(
    std::string_view stage, std::span<const std::int64_t> actual,
    std::span<const std::uint64_t> expected);

}  // namespace quorvantel::onnx
