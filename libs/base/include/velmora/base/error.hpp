#pragma once

// The base unit: results and error chains (this header, try.hpp), checked arithmetic (checked.hpp,
// decimal.hpp), UTF-8 and the Unicode tables (text.hpp, unicode.hpp), float text and string
// escapes (float_text.hpp, escape.hpp), hashing (hash.hpp), UUIDs, crash-safe files (fs.hpp),
// channels, the structured log, float samples as 16-bit PCM by the two sample rules (pcm16.hpp:
// `Clip` for stored and exported audio, `Headroom` for the engine's WAV output) and the one WAV
// writer (wav.hpp: whole in memory or streamed to a descriptor).
//
// Failures are values. A fallible operation returns std::expected<T, E>,
// where E is its component's error type; nothing is thrown across a
// component boundary.
//
// A component error type:
// - is a plain value (copyable, equality defaulted);
// - has `std::string display() const`: the one fixed text of its variant with
//   the variant's data filled in, never including the cause;
// - may have `source()` (or `append_causes(messages)`), its cause, returning any of: std::monostate
// (none),
//   std::error_code (an operating-system error; 0 is none), a pointer to an
//   error (null is none), std::optional of an error, a std::variant of these,
//   a Failure, or another error type; the cause's own cause follows in turn.
//
// ErrorVariant below is the usual base: the error is one of a fixed list of
// variant records, each with its own display() and, when it has one, its
// source().
//
// Where a failure is passed upwards with what the caller was doing, it
// becomes a Failure: a chain of messages, outermost first, displayed as
// "context: cause: root" and reported on several lines with "Caused by:".

#include <fmt/format.h>

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::base {

// A chain of failure messages, outermost first (the context the caller
// added, then each underlying cause down to the root). Never empty.
class Failure {
  public:
    explicit Failure(std::string message) { messages_.push_back(std::move(message)); }
    Failure(std::string message, Failure cause);
    // From a list of messages, outermost first; an empty list gives one empty
    // message.
    static Failure from_messages(std::vector<std::string> messages);

    // Adds `message` as the new outermost message; the chain so far becomes
    // its cause.
    Failure& context(std::string message) &;
    Failure context(std::string message) &&;

    const std::vector<std::string>& messages() const { return messages_; }
    const std::string& message() const { return messages_.front(); }
    const std::string& root_cause() const { return messages_.back(); }

    // "outer: cause: root".
    std::string display() const;

    // The outermost message; then, when there are causes, an empty line,
    // "Caused by:" and each cause on its own line indented by four spaces
    // (numbered "0: ", "1: ", ... when there are several). Lines inside a
    // message keep the indentation of the message. No final line feed.
    std::string report() const;

    bool operator==(const Failure&) const = default;

  private:
    Failure() = default;
    std::vector<std::string> messages_;
};

template <class T = void>
using Result = std::expected<T, Failure>;

// Marker base of error types that fmt formats by their display text.
struct ErrorTag {
    bool operator==(const ErrorTag&) const = default;
};

template <class T>
struct FormatsByDisplay : std::bool_constant<std::derived_from<T, ErrorTag>> {};

namespace detail {

template <class T>
concept HasDisplay = requires(const T& e) {
    { e.display() } -> std::convertible_to<std::string>;
};

template <class T>
concept HasSource = requires(const T& e) {
    e.source();
};

template <class T>
concept HasAppendCauses = requires(const T& e, std::vector<std::string>& out) {
    e.append_causes(out);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

}  // namespace detail

// Appends the messages of `error` and of its causes, outermost first.
template <class E>
void append_chain(std::vector<std::string>& out, const E& error);

template <class E>
void append_chain(std::vector<std::string>& out, const E& error) {
    using T = std::remove_cvref_t<E>;
    if constexpr (std::same_as<T, std::monostate> || std::same_as<T, std::nullopt_t>) {
        // no cause
    } else if constexpr (std::same_as<T, std::error_code>) {
        if (error) {
            out.push_back(error.message());
        }
    } else if constexpr (std::same_as<T, Failure>) {
        out.insert(out.end(), error.messages().begin(), error.messages().end());
    } else if constexpr (std::is_pointer_v<T>) {
        if (error != nullptr) {
            append_chain(out, *error);
        }
    } else if constexpr (detail::IsOptional<T>::value) {
        if (error.has_value()) {
            append_chain(out, *error);
        }
    } else if constexpr (detail::IsVariant<T>::value) {
        std::visit([&out](const auto& alternative) { append_chain(out, alternative); }, error);
    } else {
        static_assert(detail::HasDisplay<T>, "an error type needs display()");
        out.push_back(std::string(error.display()));
        if constexpr (detail::HasAppendCauses<T>) {
            error.append_causes(out);
        } else if constexpr (detail::HasSource<T>) {
            append_chain(out, error.source());
        }
    }
}

// The failure chain of an error: its display text, then its causes.
template <class E>
Failure to_failure(const E& error) {
    std::vector<std::string> messages;
    append_chain(messages, error);
    return Failure::from_messages(std::move(messages));
}

// `context` as the outermost message over the error's chain.
template <class E>
Failure with_context(std::string context, const E& error) {
    std::vector<std::string> messages;
    messages.push_back(std::move(context));
    append_chain(messages, error);
    return Failure::from_messages(std::move(messages));
}

// A result whose error, if any, becomes a failure chain under `context`.
template <class T, class E>
Result<T> with_context(std::expected<T, E> result, std::string_view context) {
    if (result.has_value()) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*result);
        }
    }
    return std::unexpected(with_context(std::string(context), result.error()));
}

// Base of a component error type that is one of a fixed list of variant
// records:
//
//     struct NotFound {
//         std::string item;
//         std::string display() const { return fmt::format("artifact not found: {}", item); }
//         bool operator==(const NotFound&) const = default;
//     };
//     class StoreError : public base::ErrorVariant<Sql, Io, NotFound> {
//         using ErrorVariant::ErrorVariant;
//     };
//
// A record with `source()` gives the error its cause.
template <class... Records>
class ErrorVariant : public ErrorTag {
  public:
    using Kind = std::variant<Records...>;

    // Any one record converts to the error.
    template <class T>
    requires(std::same_as<std::remove_cvref_t<T>, Records> || ...)
        ErrorVariant(T&& record)  // NOLINT: implicit by design
        : kind_(std::forward<T>(record)) {}

    // Copied and moved out of line: inlined into a caller that moves a
    // temporary error (an early return through std::unexpected), GCC 12 at
    // -O3 takes the temporary's variant storage for uninitialised and warns
    // (-Wmaybe-uninitialized) on every component error.
    [[gnu::noinline]] ErrorVariant(const ErrorVariant& other) : kind_(other.kind_) {}
    [[gnu::noinline]] ErrorVariant(ErrorVariant&& other) noexcept(
        std::is_nothrow_move_constructible_v<Kind>)
        : kind_(std::move(other.kind_)) {}
    ErrorVariant& operator=(const ErrorVariant&) = default;
    ErrorVariant& operator=(ErrorVariant&&) noexcept(std::is_nothrow_move_assignable_v<Kind>) =
        default;
    ~ErrorVariant() = default;

    const Kind& kind() const { return kind_; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&kind_);
    }

    std::string display() const {
        return std::visit([](const auto& r) { return std::string(r.display()); }, kind_);
    }

    // The messages of the cause chain below this error (its record's source).
    void append_causes(std::vector<std::string>& out) const {
        std::visit(
            [&out](const auto& r) {
                if constexpr (detail::HasSource<std::remove_cvref_t<decltype(r)>>) {
                    append_chain(out, r.source());
                }
            },
            kind_);
    }

    bool operator==(const ErrorVariant&) const = default;

  private:
    Kind kind_;
};

}  // namespace velmora::base

template <class T>
requires velmora::base::FormatsByDisplay<T>::value struct fmt::formatter<T, char>
    : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const T& error, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};

template <>
struct fmt::formatter<velmora::base::Failure> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const velmora::base::Failure& failure, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(failure.display(), ctx);
    }
};
