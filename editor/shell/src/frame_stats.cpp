/*
 * Keeps recent frame durations in a ring of kCapacity samples and reduces them to a mean, a 99th
 * percentile, a least and a greatest. record drops samples older than kWindowSeconds as it adds
 * one, so summary does no ageing itself. head_ marks the oldest sample and count_ the length.
 * Ageing stops at the first sample young enough, so it relies on input times that do not run
 * backwards.
 */
#include "velmora/shell/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora::shell {

float FrameMsStats::elapsed_ms(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point end) {
    if (end < start) {
        return 0.0f;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    return static_cast<float>(seconds) * 1000.0f;
}

void FrameMsStats::record(double input_time, float ms) {
    // An infinite duration would hold the mean at infinity until it aged out. NaN passes this
    // test, and summary sorts it apart.
    if (std::isinf(ms)) {
        return;
    }
    last_ = ms;
    if (count_ == kCapacity) {
        head_ = index(1);  // the oldest goes
        --count_;
    }
    ring_[index(count_)] = Sample{input_time, ms};
    ++count_;
    // The sample just added stays whatever its time, since the loop stops at a count of one.
    while (count_ > 1 && ring_[head_].time < input_time - kWindowSeconds) {
        head_ = index(1);
        --count_;
    }
}

std::optional<FrameMsSummary> FrameMsStats::summary() const {
    if (count_ == 0) {
        return std::nullopt;
    }
    float sum = 0.0f;
    float lo = std::numeric_limits<float>::infinity();
    float hi = 0.0f;
    std::vector<float> numbers;
    numbers.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const float ms = ms_at(i);
        sum += ms;
        if (!std::isnan(ms)) {
            lo = std::min(lo, ms);
            hi = std::max(hi, ms);
            numbers.push_back(ms);
        }
    }
    // The rank is rounded to the nearest index: 10 samples give 9 * 0.99 = 8.91, so index 9, the
    // greatest; 100 give 98.01, so index 98, the second greatest.
    const float at = std::round(static_cast<float>(count_ - 1) * 0.99f);
    const std::size_t index = std::min(at > 0.0f ? static_cast<std::size_t>(at) : 0, count_ - 1);
    // The element at `index` of the durations sorted ascending with every NaN
    // after every number (a strict weak order, unlike `<` with NaNs): among
    // the numbers it is their nth element; beyond them, the NaNs keep their
    // order.
    float p99 = 0.0f;
    if (index < numbers.size()) {
        const auto nth = numbers.begin() + static_cast<std::ptrdiff_t>(index);
        std::nth_element(numbers.begin(), nth, numbers.end());
        p99 = *nth;
    } else {
        std::size_t nan_index = index - numbers.size();
        for (std::size_t i = 0; i < count_; ++i) {
            const float ms = ms_at(i);
            if (std::isnan(ms) && nan_index-- == 0) {
                p99 = ms;
                break;
            }
        }
    }
    return FrameMsSummary{
        .mean = sum / static_cast<float>(count_),
        .p99 = p99,
        .min = lo,
        .max = hi,
    };
}

}  // namespace velmora::shell
