#include "velmora/playback/resample.hpp"

#include <algorithm>
#include <cstddef>

namespace velmora::playback {

namespace {

// floor(frames × target / source) when it and `width` samples per frame fit
// a vector; 0 otherwise.
std::size_t output_frames(std::size_t frames, std::uint32_t source, std::uint32_t target,
                          std::size_t width) {
    const unsigned __int128 count = static_cast<unsigned __int128>(frames) * target / source;
    if (count > std::vector<float>().max_size() / width) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

template <std::size_t Width>
std::vector<float> resample(std::span<const float> samples, std::uint32_t source,
                            std::uint32_t target) {
    const std::size_t frames = samples.size() / Width;
    if (source == 0 || target == 0 || frames == 0) {
        return {};
    }
    if (source == target) {
        return {samples.begin(), samples.begin() + frames * Width};
    }
    const std::size_t count = output_frames(frames, source, target, Width);
    std::vector<float> out(count * Width);
    const std::size_t last = frames - 1;
    const double step_numerator = source;
    const double step_denominator = target;
    const float* in = samples.data();
    float* dst = out.data();
    for (std::size_t j = 0; j < count; ++j) {
        const double p = static_cast<double>(j) * step_numerator / step_denominator;
        const auto whole = static_cast<std::size_t>(p);  // p ≥ 0: truncation is floor
        const std::size_t i0 = std::min(whole, last);
        const std::size_t i1 = std::min(whole + 1, last);
        const auto f = static_cast<float>(p - static_cast<double>(whole));
        for (std::size_t c = 0; c < Width; ++c) {
            const float a = in[i0 * Width + c];
            const float b = in[i1 * Width + c];
            dst[j * Width + c] = a + (b - a) * f;
        }
    }
    return out;
}

}  // namespace

std::vector<float> resample_stereo(std::span<const float> samples, std::uint32_t source_rate,
                                   std::uint32_t target_rate) {
    return resample<2>(samples, source_rate, target_rate);
}

std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t source_rate,
                                 std::uint32_t target_rate) {
    return resample<1>(samples, source_rate, target_rate);
}

}  // namespace velmora::playback
