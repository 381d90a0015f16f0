#pragma once

// Static input plans for compiling a model with fixed shapes for an NPU: one
// model stage and one phrase geometry (phonemes x 10 ms frames).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvantel::npu {

struct InvalidGeometry {
    std::string_view dimension;  // "phonemes" or "frames"
    std::size_t value = 0;
    bool operator==(const InvalidGeometry&) const = default;
};
struct ShapeOverflow {
    std::string_view dimension;
    std::size_t value = 0;
    bool operator==(const ShapeOverflow&) const = default;
};
// The last three are kept for a native NPU compilation step; nothing in the
// engine produces them.
struct DynamicGraph {
    std::string_view stage;
    std::filesystem::path path;
    bool operator==(const DynamicGraph&) const = default;
};
struct Native {
    std::string_view stage;
    std::filesystem::path path;
    std::string message;
    bool operator==(const Native&) const = default;
};
struct WrongExecutionDevice {
    std::string_view stage;
    std::filesystem::path path;
    std::string execution_devices;
    bool operator==(const WrongExecutionDevice&) const = default;
};

class NpuError {
  public:
    using Kind =
        std::variant<InvalidGeometry, ShapeOverflow, DynamicGraph, Native, WrongExecutionDevice>;

    template <class T>
    requires std::is_constructible_v<Kind, T&&> NpuError(T&& kind)  // NOLINT: implicit by design
        : kind_(std::forward<T>(kind)) {}

    const Kind& kind() const { return kind_; }
    std::string display() const;
    std::string debug() const;
    bool operator==(const NpuError&) const = default;

  private:
    Kind kind_;
};

struct NpuPhraseGeometry {
    std::size_t phonemes = 0;
    std::size_t frames = 0;

    // Both counts non-zero (phonemes checked first), then both within the
    // signed 64-bit range.
    static std::expected<NpuPhraseGeometry, NpuError> create(std::size_t phonemes,
                                                             std::size_t frames);
    bool operator==(const NpuPhraseGeometry&) const = default;
};

struct NpuInputShape {
    std::string_view name;
    std::vector<std::int64_t> dimensions;
    bool operator==(const NpuInputShape&) const = default;
};

// The debug form of a plan's inputs, as its events record it:
// [NpuInputShape { name: "electron", dimensions: [1, 12] }, ...].
std::string debug_text(std::span<const NpuInputShape> inputs);

enum class NpuStage : std::uint8_t { Timing = 0, Pitch = 1, Melspec = 2, Vocoder = 3 };

struct NpuStaticPlan {
    std::size_t phonemes = 0;
    std::size_t frames = 0;
    std::vector<NpuInputShape> inputs;  // in model input order
    NpuStage stage = NpuStage::Timing;

    // The input shapes of `stage` for the counts; only counts beyond the
    // signed 64-bit range are refused.
    static std::expected<NpuStaticPlan, NpuError> create(NpuStage stage, std::size_t phonemes,
                                                         std::size_t frames);
    bool operator==(const NpuStaticPlan&) const = default;
};

}  // namespace quorvantel::npu
