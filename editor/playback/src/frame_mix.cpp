#include "velmora/playback/frame_mix.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velmora::playback {

namespace {

using Wide = __int128;

// |v| when finite, else 0: a voice peak ignores a NaN side, and a meter is
// never raised to infinity.
float finite_magnitude(float v) {
    const float m = std::fabs(v);
    return m <= std::numeric_limits<float>::max() ? m : 0.0f;
}

// Adds frames [from, to) of one track (indices relative to the block) whose
// first frame is the track's frame `offset`. Returns the voice peak when
// asked for it.
template <bool Mono, bool Peak>
float add_track(const float* samples, std::size_t sample_count, std::size_t width,
                std::size_t offset, float gain_left, float gain_right, float* out, std::size_t from,
                std::size_t to) {
    float peak = 0.0f;
    const float* s = samples + offset * width;
    for (std::size_t k = from; k < to; ++k, s += width) {
        float left;
        float right;
        if constexpr (Mono) {
            left = s[0] * gain_left;
            right = s[0] * gain_right;
        } else {
            const bool has_right = static_cast<std::size_t>(s - samples) + 1 < sample_count;
            left = s[0] * gain_left;
            right = (has_right ? s[1] : s[0]) * gain_right;
        }
        out[2 * k] += left;
        out[2 * k + 1] += right;
        if constexpr (Peak) {
            const float l = finite_magnitude(left);
            const float r = finite_magnitude(right);
            peak = std::max(peak, std::max(l, r));
        }
    }
    return peak;
}

template <bool Mono>
float add_track(bool peak, const float* samples, std::size_t sample_count, std::size_t width,
                std::size_t offset, float gain_left, float gain_right, float* out, std::size_t from,
                std::size_t to) {
    return peak ? add_track<Mono, true>(samples, sample_count, width, offset, gain_left, gain_right,
                                        out, from, to)
                : add_track<Mono, false>(samples, sample_count, width, offset, gain_left,
                                         gain_right, out, from, to);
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
        const std::size_t sample_count = track.samples->size();
        const std::size_t width = track.frame_width();
        // Frames whose first sample exists, a last partial frame included.
        const std::size_t reach = sample_count / width + (sample_count % width != 0 ? 1 : 0);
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
        const bool peak = route.voice != 0 && meters != nullptr;
        const float* samples = track.samples->data();
        const float value =
            width == 1 ? add_track<true>(peak, samples, sample_count, width, offset, mix->gain_left,
                                         mix->gain_right, stereo.data(), from, to)
                       : add_track<false>(peak, samples, sample_count, width, offset,
                                          mix->gain_left, mix->gain_right, stereo.data(), from, to);
        if (peak) {
            meters->raise(route.voice - 1u, value);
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
