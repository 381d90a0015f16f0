#include "quorvantel/synthesis/mel.hpp"

namespace quorvantel::synthesis::detail {

std::expected<score::FrameGeometry, error::Error> mel_geometry(
    std::span<const score::Label> untimed, const score::Score& timed, std::span<const float> f0) {
    auto geometry = score::frame_geometry(timed.acoustic_labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    if (f0.size() != geometry->frame_count || untimed.size() != timed.acoustic_labels.size()) {
        return std::unexpected(
            error::Error(error::InvalidTiming{"mel inputs do not cover the complete timed track"}));
    }
    return geometry;
}

}  // namespace quorvantel::synthesis::detail
