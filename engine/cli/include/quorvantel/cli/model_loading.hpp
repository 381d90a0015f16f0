#pragma once

// What the command handlers share between the parsed options and the
// inference pipeline: the loading options and the raw float artefacts.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "quorvantel/cli/args.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/provider.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "velmora/base/bulk_vector.hpp"
#include "velmora/base/error.hpp"

namespace quorvantel::cli {

// The engine's provider at the same position.
onnx::ComputeProvider compute_provider(Provider provider);

// The loading options of the model options: the thread count, the providers
// and their overrides, the runtime library and the OpenVINO cache folder when
// given; everything else at the defaults of LoadOptions (the timing model
// loaded, no seed, no tone weight, no plugin settings). Never fails.
onnx::LoadOptions load_options(const ModelArgs& args);

// A headerless file of little-endian 32-bit floats, read in one piece into
// one allocation. `label` names the artefact in failures ("F0",
// "mel-spectrogram"): "read {label} {path}" over the system's error, a size
// that is not a whole number of values, or the first value with every
// exponent bit set ("contains a non-finite value"). An empty file gives no
// values. A file larger than a mel-spectrogram of the longest score the
// engine renders (kMaxF32FileBytes) is refused, whatever kind of file it is.
inline constexpr std::uintmax_t kMaxF32FileBytes =
    std::uintmax_t{score::kMaxScoreFrames} * synthesis::kMelBins * sizeof(float);
using F32Values = velmora::base::BulkVector<float>;
velmora::base::Result<F32Values> read_f32_le(const std::filesystem::path& path,
                                             std::string_view label);

}  // namespace quorvantel::cli
