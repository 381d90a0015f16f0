#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/label.hpp"

namespace quorvantel::score {

// One phrase of a label list: labels [start, end). Phrases cover their list
// in order without gaps or overlaps, and none is empty.
struct InferencePhrase {
    std::size_t start = 0;
    std::size_t end = 0;
    bool voiced = false;  // sung phones; false for a run of silences and breaths

    bool operator==(const InferencePhrase&) const = default;
};

// Label i owns the frames [boundaries[i], boundaries[i + 1]).
struct FrameGeometry {
    std::vector<std::uint64_t> boundaries;  // one more entry than labels; entry 0 is 0
    std::uint64_t frame_count = 0;          // the last entry

    bool operator==(const FrameGeometry&) const = default;
};

// The frames [start, end) of a phrase within the complete track.
struct FrameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - start; }
    bool empty() const { return start >= end; }
    bool operator==(const FrameRange&) const = default;
};

// end = min(boundary[phrase end], total frames), start = min(boundary[phrase
// start], end). The phrase's label range must lie within the geometry.
inline FrameRange phrase_frame_range(const FrameGeometry& geometry, const InferencePhrase& phrase) {
    const std::uint64_t end = std::min(geometry.boundaries[phrase.end], geometry.frame_count);
    const std::uint64_t start = std::min(geometry.boundaries[phrase.start], end);
    return FrameRange{start, end};
}

// The extent of one source phone over its engine rows and their labels.
struct PhoneTiming {
    Ticks row_start = 0;
    Ticks row_end = 0;
    Ticks label_start = 0;
    Ticks label_end = 0;

    bool operator==(const PhoneTiming&) const = default;
};

// The longest score the engine renders: one hour of 10 ms frames. Every
// complete track is sized by a score's frame count, so reading a score and
// computing its frame geometry both refuse a longer one.
inline constexpr std::uint64_t kMaxScoreFrames = 360'000;

// The text of a refused length: "score is {frames} frames long; the longest
// score is 360000 frames (one hour)".
std::string score_too_long(std::uint64_t frames);

// Refuses labels whose durations add up to more than kMaxScoreFrames frames,
// rounded as frame_geometry rounds, with `LabelParse` at `location` and the
// text of score_too_long. Labels whose end is not after their start count as
// empty; their own check is elsewhere.
std::expected<void, error::Error> check_score_length(std::span<const Label> labels,
                                                     std::string_view location);

// Frame boundaries from accumulated label durations (start times are not
// used), each rounded half up to the nearest 10 ms frame. A total above
// kMaxScoreFrames fails with `InvalidTiming` (score_too_long).
std::expected<FrameGeometry, error::Error> frame_geometry(std::span<const Label> labels);

// Each label's duration in seconds.
std::expected<std::vector<float>, error::Error> label_durations(std::span<const Label> labels);

// For each frame, the 1-based number of the label it falls in. With a frame
// count, the boundaries are limited to it and the last label fills what
// remains; without one, the count is the rounded total duration.
std::expected<std::vector<std::int64_t>, error::Error> frame_alignment(
    std::span<const float> durations, std::optional<std::uint64_t> frame_count);

// Cuts a label list at its silences and breaths. Never fails.
std::vector<InferencePhrase> inference_phrases(std::span<const Label> labels);

// An engine row as phone_timings reads it.
template <class Row>
concept TimedPhoneRow = requires(const Row& row) {
    { row.source_phone_id } -> std::convertible_to<std::string_view>;
    { row.start_100ns } -> std::convertible_to<Ticks>;
    { row.end_100ns } -> std::convertible_to<Ticks>;
};

// Earliest start and latest end per source phone, over rows and labels
// paired by index up to the shorter list.
template <TimedPhoneRow Row>
std::map<std::string, PhoneTiming, std::less<>> phone_timings(std::span<const Row> rows,
                                                              std::span<const Label> labels) {
    std::map<std::string, PhoneTiming, std::less<>> timings;
    const std::size_t count = rows.size() < labels.size() ? rows.size() : labels.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        const Label& label = labels[i];
        const std::string_view key = row.source_phone_id;
        const Ticks row_start = row.start_100ns;
        const Ticks row_end = row.end_100ns;
        auto found = timings.find(key);
        if (found == timings.end()) {
            timings.emplace(std::string(key),
                            PhoneTiming{row_start, row_end, label.start, label.end});
            continue;
        }
        PhoneTiming& t = found->second;
        t.row_start = row_start < t.row_start ? row_start : t.row_start;
        t.row_end = row_end > t.row_end ? row_end : t.row_end;
        t.label_start = label.start < t.label_start ? label.start : t.label_start;
        t.label_end = label.end > t.label_end ? label.end : t.label_end;
    }
    return timings;
}

}  // namespace quorvantel::score
