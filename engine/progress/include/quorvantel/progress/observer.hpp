#pragma once

// What the per-phrase inference loops report while they run, and how they learn
// that the work should stop. The loops are templates over the observer type: a
// loop compiled for NoopObserver contains neither reporting nor cancellation
// tests.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>

namespace quorvantel::progress {

// Which model a report concerns. The numbers are part of the studio protocol.
enum class RenderPhase : std::uint8_t {
    Timing = 0,   // t.bin
    Pitch = 1,    // p.bin
    Mel = 2,      // s.bin
    Vocoder = 3,  // v.bin
};

// One progress report. A report made when a phrase starts has
// frame_end == frame_start.
struct PhraseProgressUpdate {
    std::uint64_t phrase_index = 0;  // position in the whole phrase list, pauses included
    std::uint64_t phrase_count = 0;
    std::uint64_t frame_start = 0;  // 10 ms frames within the complete track
    std::uint64_t frame_end = 0;    // exclusive
    std::uint64_t total_frames = 0;
    RenderPhase phase = RenderPhase::Timing;

    bool operator==(const PhraseProgressUpdate&) const = default;
};

// One measurement of one model run.
struct PhraseInferenceMetric {
    std::chrono::nanoseconds elapsed{0};  // the model run alone; zero if the clock went back
    std::uint64_t notes = 0;              // distinct authored notes of the phrase
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    RenderPhase phase = RenderPhase::Timing;

    bool operator==(const PhraseInferenceMetric&) const = default;
};

// The time between two instants for a metric: zero when the clock went backwards.
inline std::chrono::nanoseconds elapsed_between(std::chrono::steady_clock::time_point from,
                                                std::chrono::steady_clock::time_point to) {
    if (to <= from) {
        return std::chrono::nanoseconds{0};
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from);
}

// Whole milliseconds of a duration for the `elapsed_ms` field of log events:
// seconds × 1000 plus the sub-second nanoseconds / 10^6, saturating at the
// largest unsigned 64-bit value; 0 for a negative duration.
constexpr std::uint64_t elapsed_ms(std::chrono::nanoseconds elapsed) noexcept {
    if (elapsed.count() <= 0) {
        return 0;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto sub = static_cast<std::uint64_t>((elapsed - seconds).count()) / 1'000'000U;
    std::uint64_t ms = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(seconds.count()), 1000U, &ms) ||
        __builtin_add_overflow(ms, sub, &ms)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return ms;
}

// Whole milliseconds since `start`, as elapsed_ms counts them.
inline std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept {
    return elapsed_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start));
}

// A cancellation flag shared by all copies of the token. It starts false and,
// once cancelled, stays cancelled. The flag orders no other data, so relaxed
// operations suffice.
class CancellationToken {
  public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool is_cancelled() const noexcept {
        return flag_->load(std::memory_order_relaxed) ||
               (parent_ != nullptr && parent_->is_cancelled());
    }

    // A token with a flag of its own that also reads as cancelled once this
    // one is; cancelling it leaves this one as it was.
    [[nodiscard]] CancellationToken child() const {
        CancellationToken made;
        made.parent_ = std::make_shared<const CancellationToken>(*this);
        return made;
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const CancellationToken> parent_;
};

// What a per-phrase loop needs of its observer. Reports never fail the loop:
// delivery problems are the observer's own business.
template <class O>
concept RenderObserver = requires(O& observer, const PhraseProgressUpdate& update,
                                  const PhraseInferenceMetric& metric) {
    { observer.progress(update) } -> std::same_as<void>;
    { observer.inference_metric(metric) } -> std::same_as<void>;
    { observer.is_cancelled() } -> std::convertible_to<bool>;
};

// Ignores every report and is never cancelled.
struct NoopObserver {
    constexpr void progress(const PhraseProgressUpdate&) noexcept {}
    constexpr void inference_metric(const PhraseInferenceMetric&) noexcept {}
    static constexpr bool is_cancelled() noexcept { return false; }

    bool operator==(const NoopObserver&) const = default;
};

static_assert(RenderObserver<NoopObserver>);

}  // namespace quorvantel::progress
