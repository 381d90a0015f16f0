/*
 * Prepares a track with a fixed number of values per frame and copies phrase results into it.
 * complete_track writes the fill value outside sung phrases; in newly allocated storage it leaves
 * the sung frames without it, so they must be placed before the track is read.
 */
#include "quorvantel/synthesis/phrase_frames.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <new>

#include "quorvantel/error/checked.hpp"

namespace quorvantel::synthesis {

std::expected<TrackValues, error::Error> complete_track(
    const score::FrameGeometry& geometry, std::span<const score::InferencePhrase> phrases,
    std::size_t per_frame, float fill, std::string_view operation, TrackValues storage) {
    const auto count = error::checked_mul(geometry.frame_count, per_frame, operation);
    if (!count) {
        return std::unexpected(count.error());
    }
    // Storage that is large enough is reused and filled throughout, without looking at the
    // phrases.
    if (*count <= storage.capacity()) {
        storage.assign(static_cast<std::size_t>(*count), fill);
        return storage;
    }
    // The old buffer is dropped first so that it is not held alongside the new one.
    storage = TrackValues();
    TrackValues track;
    // Beyond max_size, resize would throw std::length_error, which the handler below does not
    // catch.
    if (*count > track.max_size()) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
    }
    try {
        track.resize(static_cast<std::size_t>(*count));
    } catch (const std::bad_alloc&) {
        return std::unexpected(error::Error(error::ArithmeticOverflow{operation}));
    }
    // Each frame before `covered` is filled or belongs to a sung phrase; the
    // walk's own test picks the phrases.
    const auto fill_frames = [&](std::uint64_t start, std::uint64_t end) {
        std::fill(track.begin() + static_cast<std::ptrdiff_t>(start * per_frame),
                  track.begin() + static_cast<std::ptrdiff_t>(end * per_frame), fill);
    };
    std::uint64_t covered = 0;
    for (const score::InferencePhrase& phrase : phrases) {
        if (!phrase.voiced) {
            continue;
        }
        const score::FrameRange frames = score::phrase_frame_range(geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        if (frames.start > covered) {
            fill_frames(covered, frames.start);
        }
        // Taking the maximum keeps covered from moving back when phrases overlap. With 10 frames
        // and one sung phrase over [2, 5), frames 0 and 1 are filled here and 5 to 9 after the
        // loop.
        covered = std::max(covered, frames.end);
    }
    if (covered < geometry.frame_count) {
        fill_frames(covered, geometry.frame_count);
    }
    return track;
}

// Frame positions are scaled to value offsets: a start of 3 with 100 values per frame writes from
// offset 300. The values must fit in the track from that offset.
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
