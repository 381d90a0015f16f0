/*
 * Turns label times into counts of 10 ms frames and splits a score into phrases. Frame boundaries
 * come from rounding the running total of durations, not each duration alone, so rounding errors
 * do not build up along the score. This is done once in integer ticks for the geometry and once in
 * seconds for the alignment, which takes durations as floats. Only durations count, so a gap
 * between two labels adds no frames.
 */
#include "quorvantel/score/frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "checked.hpp"
#include "frame_runs.hpp"
#include "quorvantel/score/phone_table.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::InvalidTiming;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(InvalidTiming{std::move(message)}));
}

}  // namespace

std::string score_too_long(std::uint64_t frames) {
    return fmt::format("score is {} frames long; the longest score is {} frames (one hour)", frames,
                       kMaxScoreFrames);
}

// Labels that end at or before their start add nothing here instead of failing. The total is
// rounded to the nearest frame, half upwards, as the last boundary of `frame_geometry` is.
std::expected<void, Error> check_score_length(std::span<const Label> labels,
                                              std::string_view location) {
    // Wide enough for any number of 64-bit durations.
    unsigned __int128 total = 0;
    for (const Label& label : labels) {
        if (label.end > label.start) {
            // Converting before subtracting keeps the difference right even where the signed
            // subtraction would overflow.
            total +=
                static_cast<std::uint64_t>(label.end) - static_cast<std::uint64_t>(label.start);
        }
    }
    const unsigned __int128 frames = (total + kTicksPerFrame / 2) / kTicksPerFrame;
    if (frames <= kMaxScoreFrames) {
        return {};
    }
    // The message takes a 64-bit count, so a larger one is shown as the largest 64-bit value
    // rather than wrapped to a small number.
    const auto shown = frames > std::numeric_limits<std::uint64_t>::max()
                           ? std::numeric_limits<std::uint64_t>::max()
                           : static_cast<std::uint64_t>(frames);
    return std::unexpected(Error(error::LabelParse{std::string(location), score_too_long(shown)}));
}

// Gives one more boundary than there are labels: label i covers the frames from boundary i up to,
// but not including, boundary i + 1. With 100,000 ticks to a frame, three labels of 140,000 ticks
// total 140,000, 280,000 and 420,000, so the boundaries are 0, 1, 3 and 4. Rounding each label
// alone would give 3 frames, not 4. A very short label may get two equal boundaries and so no
// frame.
std::expected<FrameGeometry, Error> frame_geometry(std::span<const Label> labels) {
    const auto entries =
        detail::checked_add<std::size_t>(labels.size(), 1, "sizing cumulative duration geometry");
    if (!entries) {
        return std::unexpected(entries.error());
    }
    FrameGeometry geometry;
    try {
        // Reserving everything up front confines allocation failure to this block, where it
        // becomes an error value; the later insertions need no more memory.
        geometry.boundaries.reserve(*entries);
    } catch (const std::bad_alloc&) {
        return invalid_timing(
            fmt::format("cannot allocate {} cumulative duration values", *entries));
    } catch (const std::length_error&) {
        return invalid_timing(
            fmt::format("cannot allocate {} cumulative duration values", *entries));
    }
    geometry.boundaries.push_back(0);
    Ticks accumulated = 0;
    for (const Label& label : labels) {
        const auto duration =
            detail::checked_sub(label.end, label.start, "computing frame geometry duration");
        if (!duration) {
            return std::unexpected(duration.error());
        }
        if (*duration < 1) {
            return invalid_timing("frame geometry requires positive label durations");
        }
        const auto sum =
            detail::checked_add(accumulated, *duration, "accumulating frame geometry duration");
        if (!sum) {
            return std::unexpected(sum.error());
        }
        accumulated = *sum;
        const auto rounded =
            detail::checked_add<Ticks>(accumulated, kTicksPerFrame / 2, "rounding frame ticks");
        if (!rounded) {
            return std::unexpected(rounded.error());
        }
        geometry.boundaries.push_back(static_cast<std::uint64_t>(*rounded / kTicksPerFrame));
    }
    geometry.frame_count = geometry.boundaries.back();
    // Also reached with no labels at all, since the only boundary is then the initial 0.
    if (geometry.frame_count == 0) {
        return invalid_timing("labels produce no acoustic frames");
    }
    if (geometry.frame_count > kMaxScoreFrames) {
        return invalid_timing(score_too_long(geometry.frame_count));
    }
    return geometry;
}

// Zero and negative durations pass through here; `alignment_frame_count` is what rejects them. The
// division is done in double and narrowed once, so 150,000 ticks become the float nearest to
// 0.015.
std::expected<std::vector<float>, Error> label_durations(std::span<const Label> labels) {
    std::vector<float> durations;
    durations.reserve(labels.size());
    for (const Label& label : labels) {
        const auto duration =
            detail::checked_sub(label.end, label.start, "computing label duration");
        if (!duration) {
            return std::unexpected(duration.error());
        }
        durations.push_back(static_cast<float>(static_cast<double>(*duration) /
                                               static_cast<double>(kTicksPerSecond)));
    }
    return durations;
}

namespace detail {

std::expected<std::uint64_t, Error> alignment_frame_count(
    std::span<const float> durations, std::optional<std::uint64_t> frame_count) {
    if (durations.empty()) {
        return invalid_timing("frame alignment requires positive finite durations");
    }
    for (const float d : durations) {
        if (!std::isfinite(d) || !(d > 0.0F)) {
            return invalid_timing("frame alignment requires positive finite durations");
        }
    }
    std::uint64_t frames = 0;
    // A given count is taken as it is, without comparing it with the durations; the layout later
    // stretches or cuts the last labels to fit.
    if (frame_count) {
        frames = *frame_count;
    } else {
        double total = 0.0;
        for (const float d : durations) {
            // Summed in double and in the same order as `for_each_label_run` does, so the last
            // label's rounded end equals the frame count computed here.
            total += static_cast<double>(d);
        }
        const double scaled = total / kFrameSeconds;
        if (!std::isfinite(scaled) || scaled < 0.0) {
            return invalid_timing("frame geometry is not finite and non-negative");
        }
        // Finite durations can still add up to more frames than 64 bits hold, so the conversion
        // itself is checked.
        const auto count = as_engine_error(velmora::base::checked_from_float<std::uint64_t>(
            std::floor(scaled + 0.5), "converting frame count"));
        if (!count) {
            return std::unexpected(count.error());
        }
        frames = *count;
    }
    if (frames == 0) {
        return invalid_timing("labels produce no acoustic frames");
    }
    return frames;
}

}  // namespace detail

// Returns the 1-based label number of each frame. For durations 0.02 and 0.03 and a given count of
// 8, the boundaries fall at 2 and 5 and the last label also takes the remainder: 1, 1, then six
// times 2. With a count of 1 only label 1 appears.
std::expected<std::vector<std::int64_t>, Error> frame_alignment(
    std::span<const float> durations, std::optional<std::uint64_t> frame_count) {
    const auto frames = detail::alignment_frame_count(durations, frame_count);
    if (!frames) {
        return std::unexpected(frames.error());
    }
    // The 0 is a placeholder that does not survive, because the runs below cover every frame.
    auto alignment = detail::frame_values<std::int64_t>(*frames, 0);
    if (!alignment) {
        return alignment;
    }
    detail::for_each_label_run(
        durations, alignment->size(), [&](std::size_t first, std::size_t end, std::int64_t number) {
            std::fill(alignment->begin() + static_cast<std::ptrdiff_t>(first),
                      alignment->begin() + static_cast<std::ptrdiff_t>(end), number);
        });
    return alignment;
}

// Phrases are half-open ranges of label indices that cover all labels in order. Sung, breath,
// sung, silence, sung gives [0,2) voiced, [2,3) voiced, [3,4) unvoiced and [4,5) voiced.
std::vector<InferencePhrase> inference_phrases(std::span<const Label> labels) {
    std::vector<InferencePhrase> phrases;
    if (labels.empty()) {
        return phrases;
    }
    InferencePhrase current{0, 0, phone_class(labels[0].phone) == PhoneClass::Sung};
    bool breath_pending = false;
    // Closes the running phrase before label `at` and starts the next one there, so neighbouring
    // phrases share that index.
    const auto cut = [&](std::size_t at, bool voiced) {
        current.end = at;
        if (current.end > current.start) {
            phrases.push_back(current);
        }
        current = InferencePhrase{at, at, voiced};
    };
    for (std::size_t i = 0; i < labels.size(); ++i) {
        switch (phone_class(labels[i].phone)) {
            case PhoneClass::Breath:
                // A breath does not cut by itself. It stays in the running phrase, and the cut
                // falls at the next sung label.
                breath_pending = true;
                break;
            case PhoneClass::Silence:
                breath_pending = false;
                // Only the first silence after singing cuts; further ones extend the same unvoiced
                // phrase.
                if (current.voiced) {
                    cut(i, false);
                }
                break;
            case PhoneClass::Sung:
                if (!current.voiced || breath_pending) {
                    cut(i, true);
                }
                // Without this reset, each later sung label would start a phrase of its own after
                // a single breath.
                breath_pending = false;
                break;
        }
    }
    // Stores the phrase still running at the end; the new one it starts is discarded.
    cut(labels.size(), false);
    return phrases;
}

}  // namespace quorvantel::score
