#pragma once

// Helpers shared by the project store's sources.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "velmora/store/error.hpp"

#define STORE_CONCAT_INNER(a, b) a##b
#define STORE_CONCAT(a, b) STORE_CONCAT_INNER(a, b)

// STORE_TRY(declaration, expression): evaluates a result; on failure returns
// its error from the enclosing function, else initialises the declaration.
#define STORE_TRY(decl, expr)                                                          \
    auto STORE_CONCAT(store_try_, __LINE__) = (expr);                                  \
    if (!STORE_CONCAT(store_try_, __LINE__)) {                                         \
        return std::unexpected(std::move(STORE_CONCAT(store_try_, __LINE__).error())); \
    }                                                                                  \
    decl = std::move(*STORE_CONCAT(store_try_, __LINE__))

// STORE_TRY_VOID(expression): the same for results without a value.
#define STORE_TRY_VOID(expr)                                           \
    do {                                                               \
        auto store_try_void = (expr);                                  \
        if (!store_try_void) {                                         \
            return std::unexpected(std::move(store_try_void.error())); \
        }                                                              \
    } while (false)

namespace velmora::store::detail {

// Decimal digits with one optional leading "+", at most `max`; anything else
// (an empty text included) is absent.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace velmora::store::detail
