#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "quorvantel/progress/observer.hpp"

namespace {

using namespace quorvantel::progress;
using std::chrono::nanoseconds;

// Needs a constant expression, so the answer is known at compile time and a loop's cancellation
// branch can vanish.
static_assert(!NoopObserver::is_cancelled());
static_assert(RenderObserver<NoopObserver>);
static_assert(!RenderObserver<int>);

// Observes like the studio does: counts what it is told and answers
// cancellation from a token.
struct CountingObserver {
    // Copies share one flag, so a test can cancel this observer through a copy it took earlier.
    CancellationToken token;
    std::vector<PhraseProgressUpdate> updates;
    std::vector<PhraseInferenceMetric> metrics;

    void progress(const PhraseProgressUpdate& update) { updates.push_back(update); }
    void inference_metric(const PhraseInferenceMetric& metric) { metrics.push_back(metric); }
    bool is_cancelled() const { return token.is_cancelled(); }
};
static_assert(RenderObserver<CountingObserver>);

// A per-phrase loop shaped like the inference loops: a cancellation test, a
// start report, the "model run", a metric and an end report per phrase.
struct Phrase {
    std::uint64_t frame_start;
    std::uint64_t frame_end;
};

// Returns nothing when cancelled and drops the frames made so far; `model_runs` is a reference so
// that the caller can still read how many runs took place.
template <RenderObserver O>
std::optional<std::vector<double>> render(const std::vector<Phrase>& phrases, O& observer,
                                          int& model_runs) {
    std::vector<double> out;
    // Takes the last phrase's end as the track length, so the phrases must be in time order;
    // back() may not be called on an empty list.
    const std::uint64_t total = phrases.empty() ? 0 : phrases.back().frame_end;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        // Tested once per phrase, before its first report: a cancellation during a phrase takes
        // effect at the next one, and during the last phrase it comes too late to discard the
        // result.
        if (observer.is_cancelled()) {
            return std::nullopt;
        }
        PhraseProgressUpdate update{
            i,     phrases.size(),      phrases[i].frame_start, phrases[i].frame_start,
            total, RenderPhase::Vocoder};
        observer.progress(update);
        ++model_runs;
        for (auto f = phrases[i].frame_start; f < phrases[i].frame_end; ++f) {
            // Depends on the frame number alone, so two runs can differ only if the observer
            // changed the loop.
            out.push_back(static_cast<double>(f) * 0.5);
        }
        observer.inference_metric(PhraseInferenceMetric{
            std::chrono::nanoseconds{0}, 0, phrases[i].frame_end - phrases[i].frame_start, 1,
            RenderPhase::Vocoder});
        // The end report reuses the start report, so the two differ in frame_end only.
        update.frame_end = phrases[i].frame_end;
        observer.progress(update);
    }
    return out;
}

TEST(RenderObserver, CopiesOfATokenShareOneCancellation) {
    CancellationToken token;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    CancellationToken copy = token;
    CancellationToken other;
    EXPECT_FALSE(token.is_cancelled());
    EXPECT_FALSE(copy.is_cancelled());

    std::thread reader([copy] { copy.cancel(); });
    // Joining orders the other thread's store before the checks below; the relaxed flag alone
    // would not promise that they see it.
    reader.join();

    EXPECT_TRUE(token.is_cancelled());
    EXPECT_TRUE(copy.is_cancelled());
    EXPECT_FALSE(other.is_cancelled());
    token.cancel();  // a second cancel changes nothing
    EXPECT_TRUE(copy.is_cancelled());
}

TEST(RenderObserver, AChildTokenFollowsItsParentButNotTheOtherWay) {
    CancellationToken parent;
    CancellationToken child = parent.child();
    CancellationToken grandchild = child.child();
    // Cancelling the middle generation shows both directions: the grandchild reads as cancelled,
    // the parent does not.
    child.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_TRUE(grandchild.is_cancelled());
    EXPECT_FALSE(parent.is_cancelled());

    CancellationToken other_child = parent.child();
    CancellationToken other_grandchild = other_child.child();
    EXPECT_FALSE(other_grandchild.is_cancelled());
    // The descendants already exist at this point; they see the change because each query walks up
    // through the parents.
    parent.cancel();
    EXPECT_TRUE(other_child.is_cancelled());
    EXPECT_TRUE(other_grandchild.is_cancelled());
}

TEST(RenderObserver, NoopAndANeverCancelledObserverGiveTheSameResult) {
    const std::vector<Phrase> phrases{{0, 3}, {3, 4}, {4, 9}};
    NoopObserver noop;
    CountingObserver counting;
    int noop_runs = 0;
    int counting_runs = 0;
    auto quiet = render(phrases, noop, noop_runs);
    auto observed = render(phrases, counting, counting_runs);
    ASSERT_TRUE(quiet.has_value());
    ASSERT_TRUE(observed.has_value());
    EXPECT_EQ(*quiet, *observed);
    EXPECT_EQ(noop_runs, 3);
    EXPECT_EQ(counting_runs, 3);
    // Three phrases with a start and an end report each. Entries 2 and 3 belong to the phrase at
    // index 1, frames [3, 4) of 9.
    ASSERT_EQ(counting.updates.size(), 6u);
    EXPECT_EQ(counting.updates[2], (PhraseProgressUpdate{1, 3, 3, 3, 9, RenderPhase::Vocoder}));
    EXPECT_EQ(counting.updates[3], (PhraseProgressUpdate{1, 3, 3, 4, 9, RenderPhase::Vocoder}));
    EXPECT_EQ(counting.metrics.size(), 3u);
}

TEST(RenderObserver, ATokenCancelledBeforeTheLoopStopsItBeforeTheFirstRun) {
    CountingObserver counting;
    CancellationToken shared = counting.token;
    shared.cancel();
    int runs = 0;
    EXPECT_FALSE(render(std::vector<Phrase>{{0, 3}}, counting, runs).has_value());
    EXPECT_EQ(runs, 0);
    // Not even a start report may come out, because the cancellation test precedes it.
    EXPECT_TRUE(counting.updates.empty());
}

TEST(RenderObserver, ElapsedTimeIsZeroWhenTheClockWentBack) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(elapsed_between(now, now - std::chrono::seconds{1}), std::chrono::nanoseconds{0});
    EXPECT_EQ(elapsed_between(now, now + std::chrono::microseconds{3}),
              std::chrono::nanoseconds{3000});
}

TEST(RenderObserver, ElapsedMillisecondsAreWholeAndSaturate) {
    struct Case {
        nanoseconds elapsed;
        std::uint64_t ms;
    };
    // Fractions are cut off, not rounded: 1,999,999 ns give 1. The largest duration is
    // 9,223,372,036 s and 854,775,807 ns, which gives 9,223,372,036,000 + 854 ms.
    const Case cases[] = {
        {nanoseconds{-5}, 0},
        {nanoseconds{0}, 0},
        {nanoseconds{999'999}, 0},
        {nanoseconds{1'999'999}, 1},
        {nanoseconds{2'500'000'000}, 2500},
        {nanoseconds::max(), 9'223'372'036'854U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        EXPECT_EQ(elapsed_ms(c.elapsed), c.ms);
    }
}

}  // namespace
