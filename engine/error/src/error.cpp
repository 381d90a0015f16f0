/*
 * Turns an engine error into text and exposes its cause, and implements the owning box that lets
 * one error hold another. Each of the three queries dispatches on the stored variant with one
 * lambda per case: a one-line message, a structured dump, or the underlying cause. The message
 * leaves out a wrapped error, while the dump descends into it through the box and so recurses to
 * the innermost one. Causes are handed out as pointers into the box, so they live only as long as
 * the error that was asked.
 */
#include "quorvantel/error/error.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/base/escape.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::error {

// The header's converting constructor delegates here too, so a box always starts out owning an
// error. Only moving from it leaves inner_ null.
BoxedError::BoxedError(Error inner) : inner_(std::make_unique<Error>(std::move(inner))) {}

// Deep copy: Error's own copy constructor copies any box inside it, so a chain of three errors
// yields three new ones. The source must not be a moved-from box, because its pointer is
// dereferenced.
BoxedError::BoxedError(const BoxedError& other) : inner_(std::make_unique<Error>(*other.inner_)) {}

// Defaulted here and not in the class, since there Error is only forward declared and unique_ptr
// needs the complete type to delete it. Afterwards the source box is empty and may only be
// assigned to or destroyed.
BoxedError::BoxedError(BoxedError&& other) noexcept = default;

BoxedError& BoxedError::operator=(const BoxedError& other) {
    // Saves a needless deep copy on self-assignment.
    if (this != &other) {
        // The copy is finished before the old error is released, so a throwing allocation leaves
        // this box unchanged, and assigning from a box nested inside this one's own chain still
        // reads live data.
        inner_ = std::make_unique<Error>(*other.inner_);
    }
    return *this;
}

BoxedError& BoxedError::operator=(BoxedError&& other) noexcept = default;

BoxedError::~BoxedError() = default;

bool BoxedError::operator==(const BoxedError& other) const {
    // Compares the errors and not the pointers, otherwise a copy would never equal its original.
    // Nested boxes come back here through the defaulted comparisons, so whole chains are compared.
    return *inner_ == *other.inner_;
}

namespace {

// Merges several lambdas into one callable for std::visit. The using declaration puts all their
// call operators into one overload set; without it the inherited operators would make the call
// ambiguous.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without class template argument deduction for
// aggregates (clang 16, which builds the fuzz targets and runs clang-tidy).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Paths are shown as UTF-8 text, so that a display text is always valid UTF-8.
std::string path_text(const std::filesystem::path& path) {
    return velmora::base::path_text(path);
}

// The debug form of one field value.
class DebugFields {
  public:
    // Starts with the bare variant name and no brace, so a variant without fields prints as just
    // its name, such as Cancelled.
    explicit DebugFields(std::string_view variant) : out_(variant) {}

    // Quoting keeps a comma or brace inside a value from reading as part of the surrounding
    // structure.
    DebugFields& text(std::string_view name, std::string_view value) {
        return field(name, velmora::base::quoted(value));
    }
    DebugFields& path(std::string_view name, const std::filesystem::path& value) {
        return text(name, path_text(value));
    }
    DebugFields& index(std::string_view name, std::size_t value) {
        return field(name, fmt::format("{}", value));
    }
    DebugFields& io(std::string_view name, const std::error_code& value) {
        // The doubled braces are fmt's escape for literal ones. A missing file gives: Os {
        // category: "generic", code: 2, message: "No such file or directory" }.
        return field(name, fmt::format("Os {{ category: {}, code: {}, message: {} }}",
                                       velmora::base::quoted(value.category().name()),
                                       value.value(), velmora::base::quoted(value.message())));
    }
    DebugFields& inner(std::string_view name, const BoxedError& value) {
        // Calls Error::debug() on the boxed error, which may reach this method again for a deeper
        // cause. The nested text goes in unquoted because it is already structured.
        return field(name, value->debug());
    }

    // Must be the last call of the chain, since it moves the text out of the builder.
    std::string finish() {
        // The opening brace is written by the first field, so it is closed only if there was one.
        if (count_ > 0) {
            out_ += " }";
        }
        // A member is not moved implicitly on return, so without std::move the text would be
        // copied.
        return std::move(out_);
    }

  private:
    DebugFields& field(std::string_view name, std::string_view value) {
        // With two fields the text grows from "LabelParse" to "LabelParse { location: ..." and
        // then ", message: ...", and finish() adds the closing brace.
        out_ += count_ == 0 ? " { " : ", ";
        out_ += name;
        out_ += ": ";
        out_ += value;
        ++count_;
        return *this;
    }

    std::string out_;
    int count_ = 0;
};

}  // namespace

// std::visit needs the same return type from every lambda, which is why the fixed texts are
// wrapped in std::string. A variant added to Kind does not compile until it gets a lambda here and
// in debug().
std::string Error::display() const {
    return std::visit(
        Overloaded{
            [](const LabelRead& e) {
                return fmt::format("failed to read label file {}", path_text(e.path));
            },
            [](const OutputWrite& e) {
                return fmt::format("failed to write {} output {}", e.kind, path_text(e.path));
            },
            [](const LabelParse& e) {
                return fmt::format("invalid label at {}: {}", e.location, e.message);
            },
            [](const UnsupportedPhoneme& e) {
                // Quoted because the phoneme is input text: a"b is shown as "a\"b", with its
                // control characters escaped.
                return fmt::format("unsupported phoneme {} at {}", velmora::base::quoted(e.phoneme),
                                   e.location);
            },
            [](const UnsupportedNote& e) {
                return fmt::format("unsupported Sinsy note {} at {}", velmora::base::quoted(e.note),
                                   e.location);
            },
            [](const InvalidTiming& e) { return fmt::format("invalid timing: {}", e.message); },
            [](const TimingModelUnavailable&) {
                return std::string(
                    "timing model is unavailable; reload without timing only supports "
                    "TimingMode::UseScore");
            },
            [](const SingerMetadata& e) {
                return fmt::format("invalid singer metadata: {}", e.message);
            },
            [](const NativeRuntimeLoad& e) {
                return fmt::format("failed to load ONNX Runtime from {}: {}", path_text(e.path),
                                   e.message);
            },
            [](const ModelLoad& e) {
                return fmt::format("failed to load {} model {}: {}", e.stage, path_text(e.path),
                                   e.message);
            },
            [](const ModelContract& e) {
                return fmt::format("{} model contract violation: {}", e.stage, e.message);
            },
            [](const Inference& e) {
                return fmt::format("{} inference failed: {}", e.stage, e.message);
            },
            [](const OutputShape& e) {
                return fmt::format("{} output shape mismatch: expected {}, got {}", e.stage,
                                   e.expected, e.actual);
            },
            [](const NonFiniteOutput& e) {
                return fmt::format("non-finite output from {}", e.stage);
            },
            [](const Cancelled&) { return std::string("render cancelled"); },
            [](const PhraseRender& e) {
                // The index and both bounds are printed as stored, for example "failed to render
                // phrase 3 (120..245)". The reason for the failure has to be fetched through
                // source().
                return fmt::format("failed to render phrase {} ({}..{})", e.phrase_index, e.start,
                                   e.end);
            },
            [](const TimingApplication&) {
                return std::string("failed to apply song-wide timing corrections");
            },
            [](const ArithmeticOverflow& e) {
                return fmt::format("arithmetic overflow while {}", e.operation);
            },
        },
        kind_);
}

// Variant and field names are string literals, so renaming a struct or member does not change this
// text; it has to be edited by hand.
std::string Error::debug() const {
    return std::visit(
        Overloaded{
            [](const LabelRead& e) {
                return DebugFields("LabelRead")
                    .path("path", e.path)
                    .io("source", e.source)
                    .finish();
            },
            [](const OutputWrite& e) {
                return DebugFields("OutputWrite")
                    .text("kind", e.kind)
                    .path("path", e.path)
                    .io("source", e.source)
                    .finish();
            },
            [](const LabelParse& e) {
                return DebugFields("LabelParse")
                    .text("location", e.location)
                    .text("message", e.message)
                    .finish();
            },
            [](const UnsupportedPhoneme& e) {
                return DebugFields("UnsupportedPhoneme")
                    .text("location", e.location)
                    .text("phoneme", e.phoneme)
                    .finish();
            },
            [](const UnsupportedNote& e) {
                return DebugFields("UnsupportedNote")
                    .text("location", e.location)
                    .text("note", e.note)
                    .finish();
            },
            [](const InvalidTiming& e) {
                return DebugFields("InvalidTiming").text("message", e.message).finish();
            },
            [](const TimingModelUnavailable&) {
                return DebugFields("TimingModelUnavailable").finish();
            },
            [](const SingerMetadata& e) {
                return DebugFields("SingerMetadata").text("message", e.message).finish();
            },
            [](const NativeRuntimeLoad& e) {
                return DebugFields("NativeRuntimeLoad")
                    .path("path", e.path)
                    .text("message", e.message)
                    .finish();
            },
            [](const ModelLoad& e) {
                return DebugFields("ModelLoad")
                    .text("stage", e.stage)
                    .path("path", e.path)
                    .text("message", e.message)
                    .finish();
            },
            [](const ModelContract& e) {
                return DebugFields("ModelContract")
                    .text("stage", e.stage)
                    .text("message", e.message)
                    .finish();
            },
            [](const Inference& e) {
                return DebugFields("Inference")
                    .text("stage", e.stage)
                    .text("message", e.message)
                    .finish();
            },
            [](const OutputShape& e) {
                return DebugFields("OutputShape")
                    .text("stage", e.stage)
                    .text("expected", e.expected)
                    .text("actual", e.actual)
                    .finish();
            },
            [](const NonFiniteOutput& e) {
                return DebugFields("NonFiniteOutput").text("stage", e.stage).finish();
            },
            [](const Cancelled&) { return DebugFields("Cancelled").finish(); },
            [](const PhraseRender& e) {
                // The inner dump lands inside this one, as in PhraseRender { phrase_index: 3,
                // start: 120, end: 245, source: ArithmeticOverflow { operation: "rounding frame
                // ticks" } }.
                return DebugFields("PhraseRender")
                    .index("phrase_index", e.phrase_index)
                    .index("start", e.start)
                    .index("end", e.end)
                    .inner("source", e.source)
                    .finish();
            },
            [](const TimingApplication& e) {
                return DebugFields("TimingApplication").inner("source", e.source).finish();
            },
            [](const ArithmeticOverflow& e) {
                return DebugFields("ArithmeticOverflow").text("operation", e.operation).finish();
            },
        },
        kind_);
}

// An inner error is returned as a borrowed pointer, which dangles once this error is destroyed or
// assigned a new value.
Cause Error::source() const {
    // The explicit Cause return type is needed because the lambdas yield three different types.
    // The generic lambda loses to an exact match, so it takes only the variants not named above
    // it; a new variant with a cause compiles without its own lambda but then reports none.
    return std::visit(Overloaded{
                          [](const LabelRead& e) -> Cause { return e.source; },
                          [](const OutputWrite& e) -> Cause { return e.source; },
                          [](const PhraseRender& e) -> Cause { return &e.source.get(); },
                          [](const TimingApplication& e) -> Cause { return &e.source.get(); },
                          [](const auto&) -> Cause { return std::monostate{}; },
                      },
                      kind_);
}

}  // namespace quorvantel::error
