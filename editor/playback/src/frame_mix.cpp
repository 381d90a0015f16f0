#include "velmora/playback/frame_mix.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace velmora::playback {

namespace {

using Wide = __int128;

struct Gains {
    float left;
    float right;
};

// Adds one track's frames to out[2·from, 2·to), reading from `frame`, one
// frame every `width` samples; a mono track plays its sample on both sides.
// Returns the voice peak's bits when asked for it: the largest
// PeakMeters::frame_peak_bits of the frames' (left, right) products.
template <bool Mono, bool Peak>
std::uint32_t add_frames(const float* frame, std::size_t width, Gains gains, float* out,
                         std::size_t from, std::size_t to) {
    std::uint32_t peak = 0;
    for (std::size_t k = from; k < to; ++k, frame += width) {
        const float left = frame[0] * gains.left;
        const float right = frame[Mono ? 0 : 1] * gains.right;
        out[2 * k] += left;
        out[2 * k + 1] += right;
        if constexpr (Peak) {
            peak = std::max(peak, PeakMeters::frame_peak_bits(left, right));
        }
    }
    return peak;
}

// The bits of |x| for a finite x, else 0.
std::uint32_t finite_magnitude_bits(float x) {
    const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(x) & 0x7fffffffu;
    return magnitude < 0x7f800000u ? magnitude : 0;
}

// add_frames for a mono voice track, with the peak found from the largest
// finite sample: rounding is monotonic, so with finite gains whose products
// with that sample stay finite, |s × g| is largest for it, and a sample that
// is NaN or infinite raises nothing frame by frame either. Otherwise the peak
// is taken frame by frame.
std::uint32_t add_mono_voice(const float* frame, Gains gains, float* out, std::size_t from,
                             std::size_t to) {
    std::uint32_t largest = 0;
    const float* sample = frame;
    for (std::size_t k = from; k < to; ++k, ++sample) {
        out[2 * k] += *sample * gains.left;
        out[2 * k + 1] += *sample * gains.right;
        largest = std::max(largest, finite_magnitude_bits(*sample));
    }
    const float magnitude = std::bit_cast<float>(largest);
    const float left = magnitude * std::fabs(gains.left);
    const float right = magnitude * std::fabs(gains.right);
    if (std::isfinite(left) && std::isfinite(right)) {
        return PeakMeters::frame_peak_bits(left, right);
    }
    std::uint32_t peak = 0;
    sample = frame;
    for (std::size_t k = from; k < to; ++k, ++sample) {
        peak = std::max(peak,
                        PeakMeters::frame_peak_bits(*sample * gains.left, *sample * gains.right));
    }
    return peak;
}

template <bool Peak>
std::uint32_t add_track(const std::vector<float>& samples, std::size_t width, std::size_t offset,
                        Gains gains, float* out, std::size_t from, std::size_t to) {
    const float* frame = samples.data() + offset * width;
    if (width == 1) {
        if constexpr (Peak) {
            return add_mono_voice(frame, gains, out, from, to);
        }
        return add_frames<true, Peak>(frame, 1, gains, out, from, to);
    }
    // A last frame without its right sample plays its left on both sides.
    const std::size_t last = offset + (to - from) - 1;
    const bool partial_last = last * width + 1 >= samples.size();
    const std::size_t whole_to = partial_last ? to - 1 : to;
    std::uint32_t peak = add_frames<false, Peak>(frame, width, gains, out, from, whole_to);
    if (partial_last) {
        peak = std::max(peak, add_frames<true, Peak>(frame + (whole_to - from) * width, width,
                                                     gains, out, whole_to, to));
    }
    return peak;
}

}  // namespace

void mix_frames(bool playing, std::uint64_t first_frame, const SharedAudio& audio, bool any_solo,
                PeakMeters* meters, std::span<float> stereo) {
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    const std::size_t count = stereo.size() / 2;
    if (!playing || count == 0) {
        return;
    }
    // Frame arithmetic is done in 128 bits, where no timeline frame, track
    // start or sample index can overflow.
    const Wide block_begin = first_frame;
    const Wide block_end = block_begin + static_cast<Wide>(count);
    for (const TrackRoute& route : audio.routes()) {
        const TrackMix* mix = route.mix;
        if (mix == nullptr || mix->muted || (any_solo && !mix->solo)) {
            continue;
        }
        const TrackBuffer& track = *route.track;
        if (!track.samples || track.samples->empty()) {
            continue;
        }
        const std::vector<float>& samples = *track.samples;
        const std::size_t width = track.frame_width();
        // Frames whose first sample exists, a last partial frame included.
        const std::size_t reach = samples.size() / width + (samples.size() % width != 0 ? 1 : 0);
        const Wide track_begin = track.start_frame;
        const Wide track_end = track_begin + static_cast<Wide>(reach);
        const Wide begin = std::max(block_begin, track_begin);
        const Wide end = std::min(block_end, track_end);
        if (begin >= end) {
            continue;
        }
        const auto from = static_cast<std::size_t>(begin - block_begin);
        const auto to = static_cast<std::size_t>(end - block_begin);
        const auto offset = static_cast<std::size_t>(begin - track_begin);
        const Gains gains{mix->gain_left, mix->gain_right};
        if (route.voice != 0 && meters != nullptr) {
            const std::uint32_t peak =
                add_track<true>(samples, width, offset, gains, stereo.data(), from, to);
            meters->raise(route.voice - 1u, std::bit_cast<float>(peak));
        } else {
            add_track<false>(samples, width, offset, gains, stereo.data(), from, to);
        }
    }
}

std::pair<float, float> mix_output_frame(bool playing, std::uint64_t frame,
                                         const SharedAudio& audio, bool any_solo,
                                         PeakMeters* meters) {
    std::array<float, 2> out{};
    mix_frames(playing, frame, audio, any_solo, meters, out);
    return {out[0], out[1]};
}

}  // namespace velmora::playback
