#pragma once

// Early returns over std::expected results whose error type matches the
// enclosing function's.

#include <expected>
#include <utility>

#define VELMORA_TRY_CONCAT_INNER(a, b) a##b
#define VELMORA_TRY_CONCAT(a, b) VELMORA_TRY_CONCAT_INNER(a, b)

// VELMORA_TRY(declaration, expression): evaluates a result; on failure returns
// its error from the enclosing function, else initialises the declaration.
#define VELMORA_TRY(decl, expr)                                                                \
    auto VELMORA_TRY_CONCAT(velmora_try_, __LINE__) = (expr);                                  \
    if (!VELMORA_TRY_CONCAT(velmora_try_, __LINE__)) {                                         \
        return std::unexpected(std::move(VELMORA_TRY_CONCAT(velmora_try_, __LINE__).error())); \
    }                                                                                          \
    /* `decl` is a declaration: NOLINTNEXTLINE(bugprone-macro-parentheses) */                  \
    decl = std::move(*VELMORA_TRY_CONCAT(velmora_try_, __LINE__))

// VELMORA_TRY_VOID(expression): the same for results without a value.
#define VELMORA_TRY_VOID(expr)                                           \
    do {                                                                 \
        auto velmora_try_void = (expr);                                  \
        if (!velmora_try_void) {                                         \
            return std::unexpected(std::move(velmora_try_void.error())); \
        }                                                                \
    } while (false)
