#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace quorvantel::error {

class Error;

template <class T, class V>
struct IsVariantOf;
template <class T, class... A>
struct IsVariantOf<T, std::variant<A...>> : std::disjunction<std::is_same<T, A>...> {};

// An owned inner error. Copying the box copies the whole error it holds, so
// an error value never shares its cause with another one.
class BoxedError {
  public:
    // Implicit, so that an inner error reads as a plain field value.
    BoxedError(Error inner);  // NOLINT
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Error> &&
             !std::is_same_v<std::remove_cvref_t<T>, BoxedError> &&
             std::is_constructible_v<Error, T&&>) BoxedError(T&& kind);  // NOLINT
    BoxedError(const BoxedError& other);
    BoxedError(BoxedError&& other) noexcept;
    BoxedError& operator=(const BoxedError& other);
    BoxedError& operator=(BoxedError&& other) noexcept;
    ~BoxedError();

    const Error& get() const { return *inner_; }
    const Error& operator*() const { return *inner_; }
    const Error* operator->() const { return inner_.get(); }

    bool operator==(const BoxedError& other) const;

  private:
    std::unique_ptr<Error> inner_;
};

// Fields named `kind`, `stage` and `operation` are texts fixed in the program.

struct LabelRead {
    std::filesystem::path path;
    std::error_code source;
    bool operator==(const LabelRead&) const = default;
};

struct OutputWrite {
    std::string_view kind;
    std::filesystem::path path;
    std::error_code source;
    bool operator==(const OutputWrite&) const = default;
};

struct LabelParse {
    std::string location;
    std::string message;
    bool operator==(const LabelParse&) const = default;
};

struct UnsupportedPhoneme {
    std::string location;
    std::string phoneme;
    bool operator==(const UnsupportedPhoneme&) const = default;
};

struct UnsupportedNote {
    std::string location;
    std::string note;
    bool operator==(const UnsupportedNote&) const = default;
};

struct InvalidTiming {
    std::string message;
    bool operator==(const InvalidTiming&) const = default;
};

struct TimingModelUnavailable {
    bool operator==(const TimingModelUnavailable&) const = default;
};

struct SingerMetadata {
    std::string message;
    bool operator==(const SingerMetadata&) const = default;
};

struct NativeRuntimeLoad {
    std::filesystem::path path;
    std::string message;
    bool operator==(const NativeRuntimeLoad&) const = default;
};

struct ModelLoad {
    std::string_view stage;
    std::filesystem::path path;
    std::string message;
    bool operator==(const ModelLoad&) const = default;
};

struct ModelContract {
    std::string_view stage;
    std::string message;
    bool operator==(const ModelContract&) const = default;
};

struct Inference {
    std::string_view stage;
    std::string message;
    bool operator==(const Inference&) const = default;
};

struct OutputShape {
    std::string_view stage;
    std::string expected;
    std::string actual;
    bool operator==(const OutputShape&) const = default;
};

struct NonFiniteOutput {
    std::string_view stage;
    bool operator==(const NonFiniteOutput&) const = default;
};

struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};

struct PhraseRender {
    std::size_t phrase_index;
    std::size_t start;
    std::size_t end;
    BoxedError source;
    bool operator==(const PhraseRender&) const = default;
};

struct TimingApplication {
    BoxedError source;
    bool operator==(const TimingApplication&) const = default;
};

struct ArithmeticOverflow {
    std::string_view operation;
    bool operator==(const ArithmeticOverflow&) const = default;
};

// What an error was caused by: nothing, an operating-system error, or an
// inner engine error (which may have a cause of its own).
using Cause = std::variant<std::monostate, std::error_code, const Error*>;

// The engine's one error type: every fallible operation of the score,
// inference, output and studio code returns its result or one of these.
class Error {
  public:
    using Kind =
        std::variant<LabelRead, OutputWrite, LabelParse, UnsupportedPhoneme, UnsupportedNote,
                     InvalidTiming, TimingModelUnavailable, SingerMetadata, NativeRuntimeLoad,
                     ModelLoad, ModelContract, Inference, OutputShape, NonFiniteOutput, Cancelled,
                     PhraseRender, TimingApplication, ArithmeticOverflow>;

    // Any one variant converts to an error.
    template <class T>
    requires IsVariantOf<std::remove_cvref_t<T>, Kind>::value Error(T&& kind)
        : kind_(std::forward<T>(kind)) {}  // NOLINT: implicit by design

    const Kind& kind() const { return kind_; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&kind_);
    }

    // The fixed text of the variant with its fields filled in. It never
    // includes the cause.
    std::string display() const;

    // The variant's name and every field by name, texts quoted.
    std::string debug() const;

    Cause source() const;

    bool operator==(const Error&) const = default;

  private:
    Kind kind_;
};

template <class T>
requires(!std::is_same_v<std::remove_cvref_t<T>, Error> &&
         !std::is_same_v<std::remove_cvref_t<T>, BoxedError> &&
         std::is_constructible_v<Error, T&&>) BoxedError::BoxedError(T&& kind)
    : BoxedError(Error(std::forward<T>(kind))) {}

}  // namespace quorvantel::error

template <>
struct fmt::formatter<quorvantel::error::Error> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const quorvantel::error::Error& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.display(), ctx);
    }
};
