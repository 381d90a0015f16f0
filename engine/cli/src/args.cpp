/*
 * Maps each command-line enumeration to its option texts and debug names through parallel tables
 * indexed by the enumerator's numeric value. A new enumerator therefore needs an entry at the same
 * position in both of its tables. The spans handed out here become the accepted lists of the
 * declarations in commands.cpp, and the provider default there comes from the same table, so it is
 * one of the accepted texts. The tables are constant, so views of them hold for the whole run.
 */
#include "quorvantel/cli/args.hpp"

#include <array>
#include <cstddef>
#include <string>

#include "velmora/track/definition.hpp"

namespace quorvantel::cli {

namespace {

constexpr std::array<std::string_view, 2> kLogFormatTexts = {"pretty", "json"};
constexpr std::array<std::string_view, 2> kLogFormatNames = {"Pretty", "Json"};

constexpr std::array<std::string_view, 6> kProviderTexts = {
    "cpu", "cuda", "openvino-cpu", "openvino-gpu", "openvino-npu", "openvino-auto"};
constexpr std::array<std::string_view, 6> kProviderNames = {
    "Cpu", "Cuda", "OpenvinoCpu", "OpenvinoGpu", "OpenvinoNpu", "OpenvinoAuto"};

constexpr std::array<std::string_view, 4> kNpuStageTexts = {"timing", "pitch", "melspec",
                                                            "vocoder"};
constexpr std::array<std::string_view, 4> kNpuStageNames = {"Timing", "Pitch", "Melspec",
                                                            "Vocoder"};

constexpr std::array<std::string_view, 6> kCommandNames = {"studio",      "timing", "pitch",
                                                           "pitch-study", "vocode", "npu-compile"};

template <class E, std::size_t N>
std::string_view at(const std::array<std::string_view, N>& table, E value) {
    // The index is not range-checked: `value` must be below N. Provider value 4, for example,
    // gives "openvino-npu".
    return table[static_cast<std::size_t>(value)];
}

}  // namespace

std::span<const std::string_view> log_format_texts() {
    return kLogFormatTexts;
}
std::span<const std::string_view> provider_texts() {
    return kProviderTexts;
}
std::span<const std::string_view> npu_stage_texts() {
    return kNpuStageTexts;
}

std::string_view text(LogFormat format) {
    return at(kLogFormatTexts, format);
}
std::string_view text(Provider provider) {
    return at(kProviderTexts, provider);
}
std::string_view text(NpuStageArg stage) {
    return at(kNpuStageTexts, stage);
}

std::string_view debug_name(LogFormat format) {
    return at(kLogFormatNames, format);
}
std::string_view debug_name(Provider provider) {
    return at(kProviderNames, provider);
}
std::string_view debug_name(NpuStageArg stage) {
    return at(kNpuStageNames, stage);
}

// The string is built on the first call and kept in a static, because the returned view points
// into it and must outlive the call.
std::string_view default_model_dir_text() {
    static const std::string text = "MODELS/" + std::string(velmora::track::kDefaultVoiceFolder);
    return text;
}

std::span<const std::string_view> command_names() {
    return kCommandNames;
}

}  // namespace quorvantel::cli
