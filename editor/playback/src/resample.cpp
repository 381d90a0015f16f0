#include "velmora/playback/resample.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

// A vector of `count` zeros. A large one is offered to the kernel for
// transparent huge pages before it is first touched: faulting a stem-sized
// buffer in 4 KiB at a time costs several times the resampling itself.
std::vector<float> output_buffer(std::size_t count) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    std::vector<float> out;
    out.reserve(count);
    float* const data = out.data();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + count * sizeof(float);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (last > first) {
        // Advice only: without huge pages the buffer works as it is.
        (void)::madvise(reinterpret_cast<char*>(data) + (first - begin), last - first,
                        MADV_HUGEPAGE);
    }
    out.resize(count);
    return out;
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
    std::vector<float> out = output_buffer(count * Width);
    // Signed 64-bit indices convert to and from double in one instruction;
    // every frame index fits, as a vector holds fewer than 2^62 floats.
    const auto last = static_cast<std::int64_t>(frames - 1);
    const double source_rate = source;
    const double target_rate = target;
    const float* in = samples.data();
    float* dst = out.data();
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(count); ++j) {
        const double p = static_cast<double>(j) * source_rate / target_rate;
        const auto whole = static_cast<std::int64_t>(p);  // p ≥ 0: truncation is floor
        const std::int64_t i0 = std::min(whole, last);
        const std::int64_t i1 = std::min(whole + 1, last);
        const auto f = static_cast<float>(p - static_cast<double>(whole));
        for (std::size_t c = 0; c < Width; ++c) {
            const float a =
                in[i0 * static_cast<std::int64_t>(Width) + static_cast<std::int64_t>(c)];
            const float b =
                in[i1 * static_cast<std::int64_t>(Width) + static_cast<std::int64_t>(c)];
            dst[j * static_cast<std::int64_t>(Width) + static_cast<std::int64_t>(c)] =
                a + (b - a) * f;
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
