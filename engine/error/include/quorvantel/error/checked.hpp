#pragma once

// The base library's checked integer steps, failing as the engine's
// arithmetic-overflow error that names the step.

#include <expected>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "velmora/base/checked.hpp"

namespace quorvantel::error {

template <class T>
std::expected<T, Error> as_engine_error(velmora::base::Checked<T> result) {
    if (!result) {
        return std::unexpected(ArithmeticOverflow{result.error().quantity});
    }
    return *result;
}

template <class T, class U>
std::expected<T, Error> checked_add(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_add(a, b, operation));
}

template <class T, class U>
std::expected<T, Error> checked_sub(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_sub(a, b, operation));
}

template <class T, class U>
std::expected<T, Error> checked_mul(T a, U b, std::string_view operation) {
    return as_engine_error(velmora::base::checked_mul(a, b, operation));
}

// The same value in another integer type, when it fits.
template <class To, class From>
std::expected<To, Error> checked_cast(From value, std::string_view operation) {
    return as_engine_error(velmora::base::checked_cast<To>(value, operation));
}

}  // namespace quorvantel::error
