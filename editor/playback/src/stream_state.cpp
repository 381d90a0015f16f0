/*
 * Fills a device buffer from the shared playback state, in blocks mixed as stereo floats and then
 * converted to the stream's sample type. The three public methods differ only in the converter
 * they hand to render. Between calls the object keeps the last output, the ramp and the position
 * it expects next. By comparing these with the shared state, render notices starts, seeks and
 * pauses and smooths the jump.
 */
#include "velmora/playback/stream_state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "velmora/playback/frame_mix.hpp"

namespace velmora::playback {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

struct ToF32 {
    float operator()(float x) const { return std::isfinite(x) ? x : 0.0f; }
};

// Scaling 1.0 gives 32768, one above the type's maximum, so the clamp must come before the cast;
// 0.5 becomes 16384.
struct ToI16 {
    std::int16_t operator()(float x) const {
        if (std::isnan(x)) {
            return 0;
        }
        return static_cast<std::int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f));
    }
};

// Shifts the signed value by half the range: 0.5 becomes 16384 + 32768 = 49152, and silence is
// 32768, not 0.
struct ToU16 {
    std::uint16_t operator()(float x) const {
        return static_cast<std::uint16_t>(ToI16{}(x) + 32768);
    }
};

}  // namespace

// Zero channels count as one, since render divides by the channel count.
StreamState::StreamState(std::shared_ptr<PlaybackShared> shared, std::uint16_t channels)
    : shared_(std::move(shared)), channels_(channels == 0 ? 1 : channels) {}

void StreamState::render_f32(std::span<float> out) noexcept {
    render(out, ToF32{});
}

void StreamState::render_i16(std::span<std::int16_t> out) noexcept {
    render(out, ToI16{});
}

void StreamState::render_u16(std::span<std::uint16_t> out) noexcept {
    render(out, ToU16{});
}

template <class Sample, class Convert>
void StreamState::render(std::span<Sample> out, Convert convert) noexcept {
    PlaybackShared& shared = *shared_;
    const bool playing = shared.playing.load(std::memory_order_acquire);
    const auto audio = shared.audio.guard();
    const auto meters = shared.meters.guard();
    const std::uint64_t s = shared.position.load(std::memory_order_acquire);
    const std::uint64_t e = shared.end_frames.load(std::memory_order_acquire);
    const bool any_solo = audio && audio->any_solo();

    // An empty last_position_ differs from every s, so it starts a ramp as a seek does. A start
    // fades from silence, a seek from the last frame sent.
    if (playing && (!was_playing_ || last_position_ != s)) {
        ramp_remaining_ = kRampFrames;
        ramp_from_ = was_playing_ ? last_output_ : std::pair{0.0f, 0.0f};
    } else if (!playing && was_playing_) {
        ramp_remaining_ = kRampFrames;
        ramp_from_ = last_output_;
    }

    const std::size_t width = channels_;
    const std::size_t frames = out.size() / width;
    const Sample silence = convert(0.0f);
    for (std::size_t block = 0; block < frames; block += kBlockFrames) {
        const std::size_t count = std::min(kBlockFrames, frames - block);
        const std::span<float> mixed(mix_.data(), 2 * count);
        if (audio) {
            mix_frames(playing, saturating_add(s, block), *audio, any_solo, meters.get(), mixed);
        } else {
            std::fill(mixed.begin(), mixed.end(), 0.0f);
        }
        std::uint32_t master = 0;
        Sample* frame = out.data() + block * width;
        for (std::size_t i = 0; i < count; ++i, frame += width) {
            float left = mixed[2 * i];
            float right = mixed[2 * i + 1];
            if (ramp_remaining_ > 0) {
                // With one frame left k is 128 / 128 = 1, so the ramp ends exactly on the mix.
                const float k =
                    static_cast<float>(129 - std::min(ramp_remaining_, kRampFrames)) / 128.0f;
                left = ramp_from_.first + k * (left - ramp_from_.first);
                right = ramp_from_.second + k * (right - ramp_from_.second);
                --ramp_remaining_;
            }
            last_output_ = {left, right};
            // Non-negative floats order like their bit patterns, so an integer maximum finds the
            // loudest frame.
            master = std::max(master, PeakMeters::frame_peak_bits(left, right));
            frame[0] = convert(left);
            if (width > 1) {
                frame[1] = convert(right);
                for (std::size_t c = 2; c < width; ++c) {
                    frame[c] = silence;
                }
            }
        }
        if (playing && meters) {
            meters->raise(PeakMeters::kMaster, std::bit_cast<float>(master));
        }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(frames * width), out.end(), silence);

    if (playing) {
        // Playback stops at the end: s = 100, e = 150 and 256 frames advance by 50.
        const std::uint64_t adv = std::min<std::uint64_t>(frames, e > s ? e - s : 0);
        if (adv > 0) {
            std::uint64_t expected = s;
            const std::uint64_t next = saturating_add(s, adv);
            // The position advances only if it is still s. A seek stored during this call wins,
            // and the reset below makes the next playing call ramp to it.
            if (shared.position.compare_exchange_strong(expected, next,
                                                        std::memory_order_acq_rel)) {
                last_position_ = next;
            } else {
                last_position_.reset();
            }
        }
    } else {
        last_position_.reset();
    }
    was_playing_ = playing;
}

}  // namespace velmora::playback
