#pragma once

// The checks and choices of the command handlers that need no model: each
// is a plain function of the parsed options and the inputs' sizes.

#include <cstdint>
#include <optional>
#include <string>

#include "quorvantel/cli/args.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "velmora/base/error.hpp"

namespace quorvantel::cli {

// The 10 ms frames [start, end) of the artefacts that `vocode` runs.
struct VocoderFrameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t frames() const { return end - start; }
    bool operator==(const VocoderFrameRange&) const = default;
};

// The mel file must hold 100 values for each F0 value; the range starts at
// `start_frame` and runs `frames` frames, or to the last F0 frame, and must
// lie inside the F0 frames without being empty. Failures, in this order:
// "mel frame count overflows", "mel file has {} values; expected {} F0
// frames × 100 bins = {}", "vocoder frame range overflows" and "vocoder
// frame range {}..{} is outside 0..{}".
velmora::base::Result<VocoderFrameRange> vocoder_frame_range(std::uint64_t f0_values,
                                                             std::uint64_t mel_values,
                                                             std::uint64_t start_frame,
                                                             std::optional<std::uint64_t> frames);

// The loading options of the default render: those of its model options and
// no timing model with --skip-timing.
onnx::LoadOptions render_load_options(const RenderArgs& args);

// The post-pitch settings of the default render: the Vietnamese tone weight
// min(weight / 100, 1) when the weight is above 0 (zero, negative and NaN
// weights leave the tone pass off), nothing else.
hooks::PostPitchConfig render_post_pitch(const RenderArgs& args);

// The name the default render's files share: --stem when given, else the
// label's file name without its extension, else "output" (no file name, "."
// or "..", or a name that is not UTF-8).
std::string render_stem(const RenderArgs& args);

}  // namespace quorvantel::cli
