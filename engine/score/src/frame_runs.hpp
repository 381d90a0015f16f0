#pragma once

// The layout of labels over frames that frame_alignment writes out, for
// callers that want something per frame other than the label number.

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "quorvantel/error/error.hpp"

namespace quorvantel::score::detail {

inline constexpr double kFrameSeconds = 0.01;

// floor(seconds / 0.01 + 0.5), the nearest frame boundary of a time.
inline double rounded_frames(double seconds) {
    return std::floor(seconds / kFrameSeconds + 0.5);
}

// The number of frames frame_alignment lays the durations over: the given
// count, or the rounded total. Fails as frame_alignment does on durations
// that are not all positive and finite and on no frames.
std::expected<std::uint64_t, error::Error> alignment_frame_count(
    std::span<const float> durations, std::optional<std::uint64_t> frame_count);

// One value per frame, all `value`; a count the memory cannot hold fails as
// an error naming it.
template <class T>
std::expected<std::vector<T>, error::Error> frame_values(std::uint64_t frames, T value) {
    std::vector<T> values;
    try {
        if (frames > values.max_size()) {
            throw std::length_error("alignment frames");
        }
        values.assign(static_cast<std::size_t>(frames), value);
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            error::InvalidTiming{fmt::format("cannot allocate {} alignment frames", frames)});
    } catch (const std::length_error&) {
        return std::unexpected(
            error::InvalidTiming{fmt::format("cannot allocate {} alignment frames", frames)});
    }
    return values;
}

// Calls `run(first, end, number)` once per non-empty run of frames
// [first, end) of `frames` that frame_alignment gives the 1-based label
// `number`, in frame order; together the runs cover every frame. The
// durations must have passed alignment_frame_count.
template <class Run>
void for_each_label_run(std::span<const float> durations, std::size_t frames, Run&& run) {
    double accumulated = 0.0;
    std::size_t previous = 0;
    std::int64_t number = 0;
    for (const float d : durations) {
        ++number;
        accumulated += static_cast<double>(d);
        const double rounded = rounded_frames(accumulated);
        std::size_t boundary = frames;
        if (!(rounded > 0.0)) {
            boundary = 0;
        } else if (rounded < static_cast<double>(frames)) {
            boundary = static_cast<std::size_t>(rounded);
        }
        if (boundary > previous) {
            run(previous, boundary, number);
            previous = boundary;
        }
    }
    if (previous < frames) {
        run(previous, frames, number);
    }
}

}  // namespace quorvantel::score::detail
