#include <gtest/gtest.h>

#include <new>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvantel/study/pitch_study.hpp"

namespace quorvantel::study {
namespace {

using score::Label;
using score::Note;
using score::Score;

// A plain score of `count` labels, 100 ms each.
Score score_of(std::size_t count) {
    std::vector<Label> labels;
    for (std::size_t i = 0; i < count; ++i) {
        // Labels lie end to end: label 1 runs from 1000000 to 2000000, so one unit is 100 ns.
        const auto start = static_cast<std::int64_t>(i) * 1000000;
        labels.push_back(
            {Note::unspecified(), "xx^xx-pau+xx=xx/E:xx]xx", start, start + 1000000, 0, 0});
    }
    return Score::from_plain_labels(std::move(labels));
}

onnx::LoadOptions options() {
    return onnx::LoadOptions(1, onnx::ComputeProvider::Cpu);
}

// A stand-in trial: a one-frame track holding the item's index, or an error
// naming the index for the items listed in `failing`. It counts its calls.
struct FakeTrial {
    std::vector<std::uint64_t> failing;
    // Held by pointer so that copies of a FakeTrial count together and the test can read the total
    // from its own; an atomic could not be copied as a plain member.
    std::shared_ptr<std::atomic<std::uint64_t>> calls =
        std::make_shared<std::atomic<std::uint64_t>>(0);

    std::expected<std::vector<float>, error::Error> operator()(const StudyItem& item,
                                                               const TrialContext&) const {
        // Counted before the check for failure, so a failing item counts as a call too.
        calls->fetch_add(1);
        for (const std::uint64_t index : failing) {
            if (item.index == index) {
                return std::unexpected(error::InvalidTiming{"item " + std::to_string(index)});
            }
        }
        return std::vector<float>{static_cast<float>(item.index)};
    }
};

StudyConfig config(std::uint64_t trials, std::uint64_t jobs, std::uint32_t seed_base,
                   std::optional<std::uint64_t> sample_start = std::nullopt) {
    return {.sample_start = sample_start, .trials = trials, .jobs = jobs, .seed_base = seed_base};
}

// Both scores have three labels unless a case asks for another number, which is how the mismatch
// of label counts is produced.
std::expected<PitchStudy, error::Error> run(StudyConfig config, const StudyTrial& trial,
                                            std::size_t timed_labels = 3) {
    return PitchStudy::run("voice", options(), score_of(3), score_of(timed_labels), config, trial);
}

// One configuration with the error it must give, if any, and whether any trial may have been
// called by then.
struct CheckCase {
    const char* name;
    StudyConfig config;
    std::size_t timed_labels;
    std::vector<std::uint64_t> failing;
    std::optional<std::string> error;  // nothing when the study succeeds
    bool trials_run;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class pitch_study_checks : public testing::TestWithParam<CheckCase> {};

TEST_P(pitch_study_checks, RefusedBeforeAnyTrialRuns) {
    const CheckCase& c = GetParam();
    const FakeTrial fake{.failing = c.failing};
    const auto study = run(c.config, fake, c.timed_labels);
    if (c.error) {
        ASSERT_FALSE(study.has_value());
        EXPECT_EQ(study.error().display(), *c.error);
    } else {
        ASSERT_TRUE(study.has_value()) << study.error().display();
    }
    // This separates a refusal up front, with no calls, from a trial's own failure, which needs at
    // least one.
    EXPECT_EQ(fake.calls->load() > 0, c.trials_run);
}

// Seeds are the base plus the trial and must fit 32 bits: base 4294967295 allows trial 0 but not
// trial 1. With base 0, 4294967296 trials still fit, as the last seed is 4294967295; one more
// trial is refused while the count is converted. When trials and jobs are both zero, the trials
// are reported.
INSTANTIATE_TEST_SUITE_P(
    Table, pitch_study_checks,
    testing::Values(
        CheckCase{"TrialsZero",
                  config(0, 1, 1),
                  3,
                  {},
                  "invalid timing: pitch study requires at least one trial",
                  false},
        CheckCase{"TrialsZeroBeforeJobsZero",
                  config(0, 0, 1),
                  3,
                  {},
                  "invalid timing: pitch study requires at least one trial",
                  false},
        CheckCase{"JobsZero",
                  config(1, 0, 1),
                  3,
                  {},
                  "invalid timing: pitch study requires at least one worker",
                  false},
        CheckCase{"LabelCountsDiffer",
                  config(1, 1, 1),
                  4,
                  {},
                  "invalid timing: pitch study score and timed labels have different label counts",
                  false},
        CheckCase{"LastSeedIsTheLargest", config(1, 1, 4294967295), 3, {}, std::nullopt, true},
        CheckCase{"SeedsPastTheLargest",
                  config(2, 1, 4294967295),
                  3,
                  {},
                  "arithmetic overflow while assigning pitch-study seeds",
                  false},
        CheckCase{"TrialCountBeyondSeeds",
                  config(4294967297, 1, 0),
                  3,
                  {},
                  "arithmetic overflow while converting pitch-study trial count to seed",
                  false},
        // 2^34 items: taken by index, never listed, so the failure at item 5
        // ends the study.
        CheckCase{"LargestTrialCountEndsAtAFailure",
                  config(4294967296, 4, 0),
                  3,
                  {5},
                  "invalid timing: item 5",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(pitch_study_conditions, OneTrialGivesTheFourConditionsInOrder) {
    const auto study = run(config(1, 2, 42), FakeTrial{});
    ASSERT_TRUE(study.has_value()) << study.error().display();
    // The fake track holds the item's index, so 0 to 3 in order shows each result stored in its
    // item's place. Both seeded entries have 42 + 0, and the default ones no seed.
    const std::vector<PitchObservation> expected = {
        {std::nullopt, {0.0f}, 0, StudyTiming::Timed, StudyRandomness::Default},
        {std::nullopt, {1.0f}, 0, StudyTiming::Untimed, StudyRandomness::Default},
        {42, {2.0f}, 0, StudyTiming::Timed, StudyRandomness::Seeded},
        {42, {3.0f}, 0, StudyTiming::Untimed, StudyRandomness::Seeded},
    };
    EXPECT_EQ(study->observations, expected);
    EXPECT_EQ(study->score, score_of(3));
}

TEST(pitch_study_conditions, SeededTrialsShareTheirSeedAcrossTimings) {
    const auto study = run(config(3, 1, 7), FakeTrial{});
    ASSERT_TRUE(study.has_value()) << study.error().display();
    ASSERT_EQ(study->observations.size(), 12u);
    // The trial changes fastest, then the timing, then the randomness. Item 10 is trial 10 % 3 =
    // 1, untimed as 10 / 3 = 3 is odd, and seeded with 7 + 1 = 8, the same seed as item 7, its
    // timed partner.
    for (std::size_t i = 0; i < 12; ++i) {
        const PitchObservation& o = study->observations[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(o.f0, std::vector<float>{static_cast<float>(i)});
        EXPECT_EQ(o.trial, i % 3);
        EXPECT_EQ(o.timing, (i / 3) % 2 == 0 ? StudyTiming::Timed : StudyTiming::Untimed);
        EXPECT_EQ(o.randomness, i < 6 ? StudyRandomness::Default : StudyRandomness::Seeded);
        EXPECT_EQ(o.seed, i < 6 ? std::nullopt : std::optional<std::uint32_t>(7 + i % 3));
    }
}

TEST(pitch_study_conditions, TrialsSeeTheSharedInputs) {
    Score timed = score_of(3);
    // The first label normally ends at 1000000; changing it in the timed score alone shows that
    // the two scores are not swapped.
    timed.labels[0].end = 500000;
    std::mutex lock;
    std::vector<std::optional<std::uint64_t>> focus;
    const StudyTrial trial =
        [&](const StudyItem&,
            const TrialContext& context) -> std::expected<std::vector<float>, error::Error> {
        // Two workers may call this at once, and push_back on a shared vector needs the lock.
        const std::lock_guard guard(lock);
        EXPECT_EQ(context.model_dir, "voice");
        EXPECT_EQ(context.options, options());
        EXPECT_EQ(context.score, score_of(3));
        EXPECT_EQ(context.timed.labels[0].end, 500000);
        focus.push_back(context.focus_frame);
        return std::vector<float>{};
    };
    // The focus frame is the start sample over 480, rounded down: 479 gives 0 and 961 gives 2.
    // Without a start there is no focus frame, which differs from a start of 0.
    for (const auto& [sample_start, frame] :
         std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>{
             {std::nullopt, std::nullopt}, {0, 0}, {479, 0}, {961, 2}}) {
        // The trial holds this vector by reference, so entries of the previous round must go
        // first.
        focus.clear();
        const auto study = PitchStudy::run("voice", options(), score_of(3), timed,
                                           config(1, 2, 0, sample_start), trial);
        ASSERT_TRUE(study.has_value()) << study.error().display();
        // One trial in four conditions makes four calls, and each must see the same focus frame.
        EXPECT_EQ(focus, std::vector<std::optional<std::uint64_t>>(4, frame));
    }
}

TEST(pitch_study_pool, LaterItemsFinishingFirstKeepTheOrder) {
    const StudyTrial slow_first =
        [](const StudyItem& item,
           const TrialContext&) -> std::expected<std::vector<float>, error::Error> {
        // Item 0 sleeps 24 ms and item 11 only 2 ms, so among the three workers later items tend
        // to finish first. Results kept in order of completion would then be out of place.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - item.index)));
        return std::vector<float>{static_cast<float>(item.index)};
    };
    const auto study = run(config(3, 3, 1), slow_first);
    ASSERT_TRUE(study.has_value()) << study.error().display();
    ASSERT_EQ(study->observations.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(study->observations[i].f0, std::vector<float>{static_cast<float>(i)});
    }
}

TEST(pitch_study_pool, NeverMoreThreadsThanItems) {
    std::mutex lock;
    std::set<std::thread::id> threads;
    const StudyTrial trial =
        [&](const StudyItem&,
            const TrialContext&) -> std::expected<std::vector<float>, error::Error> {
        const std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
        return std::vector<float>{};
    };
    const auto study = run(config(1, 100, 1), trial);
    ASSERT_TRUE(study.has_value()) << study.error().display();
    // One trial makes four items, so 100 jobs may use at most four threads. Fewer are allowed,
    // since a quick worker can take several items.
    EXPECT_LE(threads.size(), 4u);
    // The calling thread runs no trials itself.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));

    EXPECT_EQ(worker_count(100, 4), 4u);
    EXPECT_EQ(worker_count(3, 12), 3u);
    // Jobs and items are both larger here, so the result is the upper limit on workers.
    EXPECT_EQ(worker_count(100000, std::uint64_t{1} << 34), 65535u);
}

TEST(pitch_study_pool, OneWorkerReportsTheFirstFailureAndStartsNothingAfterIt) {
    const FakeTrial fake{.failing = {5, 7}};
    const auto study = run(config(3, 1, 1), fake);
    ASSERT_FALSE(study.has_value());
    EXPECT_EQ(study.error().display(), "invalid timing: item 5");
    // A single worker takes the items in order: 0 to 4 succeed and 5 fails, which makes six calls.
    // Item 7 would fail too but is never reached.
    EXPECT_EQ(fake.calls->load(), 6u);
}

TEST(pitch_study_pool, ATrialThatThrowsFailsTheStudyInsteadOfTheProcess) {
    const StudyTrial throwing =
        [](const StudyItem& item,
           const TrialContext&) -> std::expected<std::vector<float>, error::Error> {
        // With one trial, item 2 is the seeded timed one of trial 0; the number in the expected
        // message is the item's index, not the observation's trial.
        if (item.index == 2) {
            throw std::bad_alloc();
        }
        return std::vector<float>(4, 0.0f);
    };
    // Run with one worker and with four, since an exception that leaves a std::thread's function
    // ends the process. It has to be caught on the worker and returned as an error.
    for (std::uint64_t jobs : {1u, 4u}) {
        const auto study = run(config(1, jobs, 1), throwing);
        ASSERT_FALSE(study.has_value());
        EXPECT_EQ(study.error().display(),
                  "pitch inference failed: unexpected failure in trial 2: std::bad_alloc");
    }
}

}  // namespace
}  // namespace quorvantel::study
