#pragma once

// The frame-time statistics of the main window: `FrameMsStats`, the build
// times of the recent frames keyed by the toolkit's input time, and their
// summary for the developer tools (`FrameMsSummary`). Pure: no ImGui call.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace velmora::shell {

struct FrameMsSummary {
    float mean = 0.0f;
    float p99 = 0.0f;
    float min = 0.0f;
    float max = 0.0f;

    friend bool operator==(const FrameMsSummary&, const FrameMsSummary&) = default;
};

// A ring of (input time, milliseconds) pairs, oldest first: at most
// kCapacity pairs and none older than kWindowSeconds before the newest.
// Recording allocates nothing.
class FrameMsStats {
  public:
    static constexpr std::size_t kCapacity = 2000;
    static constexpr double kWindowSeconds = 10.0;

    // Milliseconds from `start` to `end` as the frame measures them: the
    // seconds in double precision, then as a float times 1000; 0 when the
    // clock reads earlier than the start.
    [[nodiscard]] static float elapsed_ms(std::chrono::steady_clock::time_point start,
                                          std::chrono::steady_clock::time_point end);

    // An infinite duration is skipped. Otherwise it becomes the last one and
    // is appended: beyond kCapacity pairs the oldest goes, then every pair
    // older than `input_time` − 10 s (one exactly 10 s old stays). The pair
    // just appended always stays.
    void record(double input_time, float ms);

    // Mean (a float sum over n), the 99th percentile (the element at index
    // round((n − 1) × 0.99), capped at n − 1, of the durations in ascending
    // order with every NaN after every number), minimum and maximum (starting
    // at +∞ and 0, both ignoring NaN); nothing without samples.
    [[nodiscard]] std::optional<FrameMsSummary> summary() const;

    [[nodiscard]] std::optional<float> last() const { return last_; }
    [[nodiscard]] std::size_t size() const { return count_; }
    // The i-th pair from the oldest; i < size().
    [[nodiscard]] double time_at(std::size_t i) const { return ring_[index(i)].time; }
    [[nodiscard]] float ms_at(std::size_t i) const { return ring_[index(i)].ms; }

  private:
    struct Sample {
        double time = 0.0;
        float ms = 0.0f;
    };
    [[nodiscard]] std::size_t index(std::size_t i) const { return (head_ + i) % kCapacity; }

    std::array<Sample, kCapacity> ring_{};
    std::size_t head_ = 0;  // the oldest pair
    std::size_t count_ = 0;
    std::optional<float> last_;
};

}  // namespace velmora::shell
