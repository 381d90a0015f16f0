#pragma once

// The base library's checked integer steps, failing as the engine's
// arithmetic-overflow error that names the step.

#include <expected>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "velmora/base/checked.hpp"

namespace quorvantel::score::detail {

template <class T>
std::expected<T, error::Error> as_engine_error(velmora::base::Checked<T> result) {
    if (!result) {
        return std::unexpected(error::ArithmeticOverflow{result.error().quantity});
    }
    return *result;
}

template <class T, class U>
std::expected<T, error::Error> checked_add(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_add(a, b, operation));
}

template <class T, class U>
std::expected<T, error::Error> checked_sub(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_sub(a, b, operation));
}

template <class T, class U>
std::expected<T, error::Error> checked_mul(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_mul(a, b, operation));
}

}  // namespace quorvantel::score::detail
