/*
 * Sums audio inputs of differing rates and channel counts into one interleaved 48 kHz stereo
 * buffer, and separately exports interleaved stereo samples as a WAV file. Mixing takes a first
 * pass that picks the audible inputs and finds the total length, then a second that resamples each
 * one straight into the zeroed buffer. A last pass applies the master gain and measures the peak.
 * Size errors are returned before the buffer is allocated.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>

#include "store_internal.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

constexpr std::string_view kMixFrames = "mix frame count";

StoreError overflow(const base::OverflowError& error) {
    return StoreError::invalid(error.display());
}

// How many 48 kHz frames one input becomes.
std::expected<std::uint64_t, StoreError> resampled_frames(const MixInput& input) {
    // Both divisions here need a non-zero divisor, so the caller validates the input first.
    const std::uint64_t source_frames = input.samples.size() / input.channels;
    // The 128-bit product cannot overflow, and the division rounds down: 3 frames at 44100 Hz give
    // 144000 / 44100, so 3 frames.
    const unsigned __int128 exact =
        static_cast<unsigned __int128>(source_frames) * kMixSampleRate / input.sample_rate;
    // Two samples per frame, held in one vector.
    if (exact > std::vector<float>().max_size() / 2) {
        return std::unexpected(overflow(base::OverflowError{kMixFrames}));
    }
    return static_cast<std::uint64_t>(exact);
}

// Adds `n` frames of the input brought to 48 kHz stereo by linear
// interpolation, from its resampled frame `first` on, times the side gains,
// to the interleaved stereo frames at `out`. Each input is resampled as it is
// added, so a mix holds no more than its own buffer.
void add_resampled(const MixInput& input, std::uint64_t first, std::uint64_t n, float left_gain,
                   float right_gain, float* out) {
    const std::size_t c = input.channels;
    const float* s = input.samples.data();
    // Needs at least one source frame, or the subtraction would wrap. The caller skips inputs with
    // a frame count of 0, so none arrives here empty.
    const std::size_t last = input.samples.size() / c - 1;
    // Mono feeds channel 0 to both sides.
    const std::size_t right_channel = c == 2 ? 1 : 0;
    const float gains[2] = {left_gain, right_gain};

    if (input.sample_rate == kMixSampleRate) {
        // t = j exactly, so w = 0; the formula below is kept term for term.
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t j = first + i;
            const std::size_t k1 = std::min(j + 1, last);
            for (std::size_t side = 0; side < 2; ++side) {
                const std::size_t channel = side == 0 ? 0 : right_channel;
                const float s0 = s[j * c + channel];
                const float s1 = s[k1 * c + channel];
                const float value = s0 + (s1 - s0) * 0.0f;
                out[2 * i + side] += value * gains[side];
            }
        }
        return;
    }
    const double rate = input.sample_rate;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = first + i;
        // Computed afresh from j rather than by adding a step, so rounding error does not build up
        // along the input. At 24000 Hz, j = 3 gives t = 1.5: k = 1, w = 0.5, halfway between
        // source frames 1 and 2.
        const double t = static_cast<double>(j) * rate / static_cast<double>(kMixSampleRate);
        const double floor_t = std::floor(t);
        const auto k = static_cast<std::uint64_t>(floor_t);
        const std::size_t k0 = static_cast<std::size_t>(std::min<std::uint64_t>(k, last));
        // Past the final source frame there is no neighbour, so the last sample is held instead of
        // reading beyond the data.
        const std::size_t k1 = static_cast<std::size_t>(std::min<std::uint64_t>(k + 1, last));
        const auto w = static_cast<float>(t - floor_t);
        for (std::size_t side = 0; side < 2; ++side) {
            const std::size_t channel = side == 0 ? 0 : right_channel;
            const float s0 = s[k0 * c + channel];
            const float s1 = s[k1 * c + channel];
            const float value = s0 + (s1 - s0) * w;
            out[2 * i + side] += value * gains[side];
        }
    }
}

}  // namespace

std::expected<StereoMix, StoreError> mix_stereo(std::span<const MixInput> inputs,
                                                float master_gain) {
    // A muted input's solo does not count.
    const bool has_solo = std::any_of(inputs.begin(), inputs.end(),
                                      [](const MixInput& in) { return in.solo && !in.mute; });

    struct Part {
        // Points into the caller's span, so it is valid only during this call.
        const MixInput* input;
        std::uint64_t frames;  // at 48 kHz
    };
    std::vector<Part> parts;
    std::uint64_t length = 0;
    for (const MixInput& input : inputs) {
        // Skipped before validation, so bad audio in an unheard input does not fail the mix.
        if (input.mute || (has_solo && !input.solo)) {
            continue;
        }
        VELMORA_TRY_VOID(validate_audio(input.sample_rate, input.channels, input.samples));
        VELMORA_TRY(const std::uint64_t count, resampled_frames(input));
        // A negative offset is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned value.
        const auto end = base::checked_add(
            count, static_cast<std::uint64_t>(std::max<std::int64_t>(input.offset_frames, 0)),
            kMixFrames);
        if (!end) {
            return std::unexpected(overflow(end.error()));
        }
        length = std::max(length, *end);
        parts.push_back(Part{&input, count});
    }
    // Offsets can push the end far beyond any one input's size, so the total is checked again
    // before it is doubled below.
    if (length > std::vector<float>().max_size() / 2) {
        return std::unexpected(overflow(base::OverflowError{kMixFrames}));
    }

    StereoMix mix;
    mix.samples.assign(2 * static_cast<std::size_t>(length), 0.0f);
    for (const Part& part : parts) {
        const auto [left_gain, right_gain] = pan_gains(part.input->gain, part.input->pan);
        const std::uint64_t count = part.frames;
        const std::int64_t offset = part.input->offset_frames;
        std::uint64_t source = 0;
        std::uint64_t target = 0;
        if (offset >= 0) {
            target = static_cast<std::uint64_t>(offset);
        } else {
            // Unsigned subtraction gives the magnitude even for the lowest int64 value, whose
            // signed negation would overflow. An offset of -30 starts at resampled frame 30 and
            // writes from target frame 0.
            source = 0 - static_cast<std::uint64_t>(offset);
        }
        // Catches an input that ends before the mix starts, and keeps count - source from
        // wrapping.
        if (source >= count || target >= length) {
            continue;
        }
        const std::uint64_t n = std::min(count - source, length - target);
        add_resampled(*part.input, source, n, left_gain, right_gain,
                      mix.samples.data() + 2 * target);
    }

    float peak = 0.0f;
    // The peak is taken after the master gain, and samples are not clipped: 0.8 + 0.7 at gain 0.5
    // peaks at 0.75, while at gain 1 it stays 1.5 and sets the flag.
    for (float& sample : mix.samples) {
        sample *= master_gain;
        const float magnitude = std::fabs(sample);
        if (magnitude > peak) {
            peak = magnitude;
        }
    }
    mix.peak = peak;
    mix.exceeds_full_scale = peak > 1.0f;
    return mix;
}

std::expected<void, StoreError> export_stereo_wav(const std::filesystem::path& path,
                                                  std::span<const float> samples,
                                                  const std::filesystem::path& project) {
    if (samples.size() % 2 != 0) {
        return std::unexpected(StoreError::invalid("stereo export has an odd sample count"));
    }
    // Must come before the write, which would otherwise replace the open project with audio.
    if (is_project_file(path, project)) {
        return std::unexpected(StoreError::io(
            std::make_error_code(std::errc::file_exists),
            fmt::format("export destination {} is the open project's own file", path.string())));
    }
    return write_pcm_wav(path, samples, 2);
}

}  // namespace velmora::store
