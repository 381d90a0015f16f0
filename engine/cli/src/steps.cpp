/*
 * Works out what a command needs before it runs a network: the frames to vocode, the load options
 * and tone setting of a render, and the stem of its output files. The functions share no state and
 * can be called in any order.
 */
#include "quorvantel/cli/steps.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvantel/cli/model_loading.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;

namespace {

// run_vocode slices the mel data with synthesis::kMelBins on the strength of the check made with
// this constant, so the two must stay equal.
constexpr std::uint64_t kMelBins = 100;

}  // namespace

base::Result<VocoderFrameRange> vocoder_frame_range(std::uint64_t f0_values,
                                                    std::uint64_t mel_values,
                                                    std::uint64_t start_frame,
                                                    std::optional<std::uint64_t> frames) {
    // The checked product is also what lets run_vocode multiply frame numbers by the bin count
    // without a check of its own.
    auto expected_mel = base::checked_mul(f0_values, kMelBins, "mel frame count");
    if (!expected_mel) {
        return std::unexpected(base::to_failure(expected_mel.error()));
    }
    if (mel_values != *expected_mel) {
        return std::unexpected(base::Failure(
            fmt::format("mel file has {} values; expected {} F0 frames \u00d7 100 bins = {}",
                        mel_values, f0_values, *expected_mel)));
    }
    std::uint64_t end = f0_values;
    if (frames) {
        auto sum = base::checked_add(start_frame, *frames, "vocoder frame range");
        if (!sum) {
            return std::unexpected(base::to_failure(sum.error()));
        }
        end = *sum;
    }
    // Also refuses an empty F0 file and a count of 0, where end equals start. With 200 frames,
    // start 190 and count 20 give end 210, which is refused and not cut short.
    if (!(start_frame < f0_values && end <= f0_values && end > start_frame)) {
        return std::unexpected(base::Failure(fmt::format(
            "vocoder frame range {}..{} is outside 0..{}", start_frame, end, f0_values)));
    }
    return VocoderFrameRange{start_frame, end};
}

onnx::LoadOptions render_load_options(const RenderArgs& args) {
    onnx::LoadOptions options = load_options(args.model);
    if (args.skip_timing) {
        options.load_timing_model = false;
    }
    return options;
}

hooks::PostPitchConfig render_post_pitch(const RenderArgs& args) {
    hooks::PostPitchConfig config;
    const float weight = args.vietnamese_tone_weight;
    // A percentage becomes a fraction capped at 1, so 50 gives 0.5. Zero leaves the default
    // configuration untouched.
    if (weight > 0.0f) {
        config = config.with_tone_weight(std::min(weight / 100.0f, 1.0f));
    }
    return config;
}

std::string render_stem(const RenderArgs& args) {
    if (args.stem) {
        return *args.stem;
    }
    if (!args.label) {
        return "output";
    }
    // The stem of ".." is "..", of "." is ".", of "dir/" is empty: none of
    // them names a file.
    const std::string name = args.label->filename().native();
    if (name.empty() || name == "." || name == "..") {
        return "output";
    }
    std::string stem = args.label->stem().native();
    // A name that is not valid UTF-8 falls back to the fixed stem and does not fail the render.
    if (stem.empty() || !base::is_valid_utf8(stem)) {
        return "output";
    }
    return stem;
}

}  // namespace quorvantel::cli
