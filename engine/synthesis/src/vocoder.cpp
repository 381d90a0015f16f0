#include "quorvantel/synthesis/vocoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantel/error/checked.hpp"

namespace quorvantel::synthesis {

void apply_join_rule(std::span<float> samples) {
    const std::size_t n = samples.size();
    const std::size_t half = n / 2;
    const std::size_t z = std::min(half, kJoinSamples);
    if (half != 0) {
        std::fill_n(samples.begin(), z, 0.0F);
        std::fill_n(samples.end() - static_cast<std::ptrdiff_t>(z), z, 0.0F);
    }
    const std::size_t m = std::min(half - z, kJoinSamples);
    const float width = static_cast<float>(m);
    for (std::size_t j = 0; j < m; ++j) {
        float gain = static_cast<float>(j) / width;
        gain *= gain;
        samples[z + j] *= gain;
        samples[n - z - 1 - j] *= gain;
    }
}

std::expected<VocoderModel, error::Error> VocoderModel::load(const std::filesystem::path& folder,
                                                             const onnx::LoadOptions& options) {
    auto session = onnx::load_vocoder_session(folder, options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return VocoderModel{std::move(*session)};
}

std::expected<std::vector<float>, error::Error> VocoderModel::infer(const onnx::Session& session,
                                                                    std::span<const float> mel,
                                                                    std::span<const float> f0) {
    const auto expected = error::checked_mul(f0.size(), kMelBins, "validating vocoder mel input");
    if (!expected) {
        return std::unexpected(expected.error());
    }
    if (mel.size() != *expected) {
        return std::unexpected(error::Error(error::ModelContract{
            "vocoder", fmt::format("mel values {} do not match {} F0 frames × {} bins", mel.size(),
                                   f0.size(), kMelBins)}));
    }
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!std::all_of(mel.begin(), mel.end(), finite) ||
        !std::all_of(f0.begin(), f0.end(), finite)) {
        return std::unexpected(error::Error(error::NonFiniteOutput{"vocoder input"}));
    }
    return onnx::ModelSet::run_vocoder(session, f0.size(), mel, f0);
}

namespace detail {

std::expected<score::FrameGeometry, error::Error> waveform_geometry(const score::Score& timed,
                                                                    std::span<const float> f0,
                                                                    const MelTrack& mel) {
    auto geometry = score::frame_geometry(timed.labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    if (f0.size() != geometry->frame_count || geometry->frame_count != mel.frames()) {
        return std::unexpected(error::Error(
            error::InvalidTiming{"waveform inputs do not cover the complete timed track"}));
    }
    return geometry;
}

}  // namespace detail

}  // namespace quorvantel::synthesis
