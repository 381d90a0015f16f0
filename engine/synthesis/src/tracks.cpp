/*
 * Ties a flat array of values to its frame count. MelTrack::create and WaveformTrack::create both
 * go through check_track, which multiplies frames by the values per frame and compares the product
 * with the array's length, so a track made this way has whole frames only.
 */
#include "quorvantel/synthesis/tracks.hpp"

#include <fmt/format.h>

#include "quorvantel/error/checked.hpp"

namespace quorvantel::synthesis {

namespace {

// The number of values `frames` frames of `per_frame` values hold, when it
// is the length of `values`.
std::expected<void, error::Error> check_track(std::string_view model, const TrackValues& values,
                                              std::uint64_t frames, std::size_t per_frame,
                                              std::string_view operation) {
    // Plain multiplication could wrap to a wrong length: 2^62 frames of 100 bins would give 0 and
    // let an empty array pass. The checked product turns this into an error.
    const auto expected = error::checked_mul(frames, per_frame, operation);
    if (!expected) {
        return std::unexpected(expected.error());
    }
    return require_length(model, values.size(), *expected);
}

}  // namespace

std::expected<void, error::Error> require_length(std::string_view model, std::size_t actual,
                                                 std::size_t expected) {
    if (actual == expected) {
        return {};
    }
    // The expected length comes first and the actual one second, the order in which the error text
    // prints them.
    return std::unexpected(error::Error(
        error::OutputShape{model, fmt::format("{}", expected), fmt::format("{}", actual)}));
}

std::expected<MelTrack, error::Error> MelTrack::create(TrackValues values, std::uint64_t frames) {
    if (auto checked =
            check_track("melspec", values, frames, kMelBins, "validating complete mel track");
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // The values are moved only now, after the check has read their size.
    return MelTrack(std::move(values), frames);
}

std::expected<WaveformTrack, error::Error> WaveformTrack::create(TrackValues samples,
                                                                 std::uint64_t frames) {
    if (auto checked = check_track("vocoder", samples, frames, kSamplesPerFrame,
                                   "validating complete waveform");
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return WaveformTrack(std::move(samples), frames);
}

}  // namespace quorvantel::synthesis
