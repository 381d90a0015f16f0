/*
 * Works out the named input shapes that a model stage needs for given phoneme and frame counts,
 * and turns failures into text. Both create functions return either a value or an NpuError and
 * refuse counts that a signed 64-bit dimension cannot hold. They are independent: only the
 * geometry refuses zero, so a caller that needs non-zero counts has to create one before the plan.
 * Errors have two renderings, a sentence for people and a structured debug form, and the latter
 * shares its quoting with the text of a plan's inputs.
 */
#include "quorvantel/npu/plan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

#include "velmora/base/escape.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::npu {

namespace {

// The largest count that still fits a dimension, 2^63 - 1. A greater one would turn negative in
// the cast to a signed dimension.
constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

// Joins several lambdas into one callable for std::visit. Because there is no catch-all, adding a
// kind of error without a lambda for it stops the build.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without class template argument deduction for
// aggregates (clang 16, which builds the fuzz targets and runs clang-tidy).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string q(std::string_view text) {
    return velmora::base::quoted(text);
}

std::string quoted_path(const std::filesystem::path& path) {
    return velmora::base::quoted(velmora::base::path_text(path));
}

}  // namespace

// Every lambda must return the same type for std::visit. Paths appear bare here, while the device
// list is quoted.
std::string NpuError::display() const {
    return std::visit(
        Overloaded{
            [](const InvalidGeometry& e) {
                return fmt::format("NPU {} must be non-zero, got {}", e.dimension, e.value);
            },
            [](const ShapeOverflow& e) {
                return fmt::format("NPU {} {} exceeds OpenVINO shape limits", e.dimension, e.value);
            },
            [](const DynamicGraph& e) {
                return fmt::format("NPU {} graph {} remains dynamic after fixing phrase geometry",
                                   e.stage, velmora::base::path_text(e.path));
            },
            [](const Native& e) {
                return fmt::format("NPU {} graph {}: {}", e.stage, velmora::base::path_text(e.path),
                                   e.message);
            },
            [](const WrongExecutionDevice& e) {
                return fmt::format("NPU {} graph {} compiled for {}, not NPU", e.stage,
                                   velmora::base::path_text(e.path),
                                   velmora::base::quoted(e.execution_devices));
            },
        },
        kind_);
}

// Doubled braces in a format string print as single ones. All text and paths are quoted and
// escaped, so a quote or line break in a message cannot blur where a field ends.
std::string NpuError::debug() const {
    return std::visit(
        Overloaded{
            [](const InvalidGeometry& e) {
                return fmt::format("InvalidGeometry {{ dimension: {}, value: {} }}", q(e.dimension),
                                   e.value);
            },
            [](const ShapeOverflow& e) {
                return fmt::format("ShapeOverflow {{ dimension: {}, value: {} }}", q(e.dimension),
                                   e.value);
            },
            [](const DynamicGraph& e) {
                return fmt::format("DynamicGraph {{ stage: {}, path: {} }}", q(e.stage),
                                   quoted_path(e.path));
            },
            [](const Native& e) {
                return fmt::format("Native {{ stage: {}, path: {}, message: {} }}", q(e.stage),
                                   quoted_path(e.path), q(e.message));
            },
            [](const WrongExecutionDevice& e) {
                return fmt::format(
                    "WrongExecutionDevice {{ stage: {}, path: {}, execution_devices: {} }}",
                    q(e.stage), quoted_path(e.path), q(e.execution_devices));
            },
        },
        kind_);
}

std::string debug_text(std::span<const NpuInputShape> inputs) {
    std::string out = "[";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The separator goes before every entry but the first, so an empty list gives "[]" and no
        // comma trails.
        out += fmt::format("{}NpuInputShape {{ name: {}, dimensions: [{}] }}", i == 0 ? "" : ", ",
                           q(inputs[i].name), fmt::join(inputs[i].dimensions, ", "));
    }
    out += "]";
    return out;
}

std::expected<NpuPhraseGeometry, NpuError> NpuPhraseGeometry::create(std::size_t phonemes,
                                                                     std::size_t frames) {
    if (phonemes == 0) {
        return std::unexpected(InvalidGeometry{"phonemes", 0});
    }
    // Both zero checks come before the range checks, so 2^63 phonemes with 0 frames reports the
    // zero frames, not the overflow.
    if (frames == 0) {
        return std::unexpected(InvalidGeometry{"frames", 0});
    }
    if (phonemes > kMax) {
        return std::unexpected(ShapeOverflow{"phonemes", phonemes});
    }
    if (frames > kMax) {
        return std::unexpected(ShapeOverflow{"frames", frames});
    }
    return NpuPhraseGeometry{phonemes, frames};
}

std::expected<NpuStaticPlan, NpuError> NpuStaticPlan::create(NpuStage stage, std::size_t phonemes,
                                                             std::size_t frames) {
    // Zero passes here and yields a dimension of 0.
    if (phonemes > kMax) {
        return std::unexpected(ShapeOverflow{"phonemes", phonemes});
    }
    if (frames > kMax) {
        return std::unexpected(ShapeOverflow{"frames", frames});
    }
    const auto p = static_cast<std::int64_t>(phonemes);
    const auto f = static_cast<std::int64_t>(frames);
    // The values are matched to the members by position, so reordering the struct's fields would
    // break this line.
    NpuStaticPlan plan{phonemes, frames, {}, stage};
    auto add = [&](std::string_view name, std::vector<std::int64_t> dims) {
        plan.inputs.push_back(NpuInputShape{name, std::move(dims)});
    };
    // The vocoder takes a single input by frames, for example {1, 500, 101} for 500 frames. The
    // phoneme count has no place in its shape but was still range-checked above.
    if (stage == NpuStage::Vocoder) {
        add("input", {1, f, 101});
        return plan;
    }
    // The order of the calls is the order of the model's inputs and must be kept. The names are
    // views of string literals, which live as long as the program, so a plan can be copied freely.
    for (std::string_view name : {"electron", "muon", "tau", "selectron"}) {
        add(name, {1, p});
    }
    // Inputs accumulate by stage: timing stops at four, pitch adds one by phonemes and one by
    // frames for six, and melspec adds another by frames for seven.
    if (stage != NpuStage::Timing) {
        add("smuon", {1, p});
        add("stau", {1, f});
    }
    if (stage == NpuStage::Melspec) {
        add("photon", {1, f});
    }
    return plan;
}

}  // namespace quorvantel::npu
