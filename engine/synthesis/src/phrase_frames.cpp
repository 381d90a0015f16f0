#include "quorvantel/synthesis/phrase_frames.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <new>

#include "quorvantel/error/checked.hpp"

namespace quorvantel::synthesis {

std::expected<std::vector<float>, error::Error> complete_track(std::uint64_t frames,
                                                               std::size_t per_frame, float fill,
                                                               std::string_view operation) {
    const auto count = error::checked_mul(frames, per_frame, operation);
    if (!count) {
        return std::unexpected(count.error());
    }
    std::vector<float> track;
    if (*count > track.max_size()) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
    }
    try {
        track.assign(static_cast<std::size_t>(*count), fill);
    } catch (const std::bad_alloc&) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
    }
    return track;
}

std::expected<void, error::Error> place_phrase(std::span<float> track, score::FrameRange range,
                                               std::size_t per_frame, std::span<const float> values,
                                               std::string_view operation) {
    const auto begin = error::checked_mul(range.start, per_frame, operation);
    if (!begin) {
        return std::unexpected(begin.error());
    }
    const auto end = error::checked_mul(range.end, per_frame, operation);
    if (!end) {
        return std::unexpected(end.error());
    }
    std::copy(values.begin(), values.end(), track.begin() + static_cast<std::ptrdiff_t>(*begin));
    return {};
}

}  // namespace quorvantel::synthesis
