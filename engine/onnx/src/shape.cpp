/*
 * Compares the shape a model reports with the one expected and hands the dimensions back as
 * unsigned values. Unsigned expectations are converted to signed ones first, so both checks end in
 * the same comparison, where a negative expected dimension matches any size. A mismatch carries
 * both shapes as bracketed text.
 */
#include "quorvantel/onnx/shape.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

namespace quorvantel::onnx {

std::string shape_text(std::span<const std::int64_t> dimensions) {
    return fmt::format("[{}]", fmt::join(dimensions, ", "));
}

std::expected<std::vector<std::uint64_t>, error::Error> exact_shape(
    std::string_view stage, std::span<const std::int64_t> actual,
    std::span<const std::int64_t> expected) {
    auto mismatch = [&] {
        return std::unexpected(
            error::Error(error::OutputShape{stage, shape_text(expected), shape_text(actual)}));
    };
    if (actual.size() != expected.size()) {
        return mismatch();
    }
    std::vector<std::uint64_t> dims;
    dims.reserve(actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // A negative actual size fails even under a wildcard, so the cast below cannot wrap. With
        // expected {1, -1}, actual {1, 7} passes and {2, 7} fails.
        if (actual[i] < 0 || (expected[i] >= 0 && expected[i] != actual[i])) {
            return mismatch();
        }
        dims.push_back(static_cast<std::uint64_t>(actual[i]));
    }
    return dims;
}

std::expected<std::vector<std::uint64_t>, error::Error> require_actual_shape(
    std::string_view stage, std::span<const std::int64_t> actual,
    std::span<const std::uint64_t> expected) {
    std::vector<std::int64_t> converted;
    converted.reserve(expected.size());
    for (std::uint64_t d : expected) {
        // A larger value would turn negative in the cast and then act as a wildcard in
        // `exact_shape`.
        if (d > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(
                error::Error(error::ArithmeticOverflow{"convert expected tensor dimension"}));
        }
        converted.push_back(static_cast<std::int64_t>(d));
    }
    return exact_shape(stage, actual, converted);
}

}  // namespace quorvantel::onnx
