/*
 * Runs every trial of the study on a set of threads and returns the observations in item order.
 * The settings are checked first, then workers draw item indices from one atomic counter and
 * append results to lists of their own, which are merged after all threads have been joined. A
 * failure stores its error and raises a stop flag that workers read before taking another item, so
 * trials already running still finish. study_item depends on the earlier check, because it divides
 * by the trial count and narrows the seed to 32 bits.
 */
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "quorvantel/study/pitch_study.hpp"

namespace quorvantel::study {

namespace {

// Two timings times two kinds of randomness; study_item's block arithmetic assumes exactly these
// four.
constexpr std::uint64_t kConditions = 4;
constexpr std::uint64_t kMaxWorkers = 65535;
// The same frame size as in the chart, so a start sample selects the same frame for prediction and
// for plotting.
constexpr std::uint64_t kSamplesPerFrame = 480;

error::Error invalid_timing(std::string message) {
    return error::InvalidTiming{std::move(message)};
}

std::expected<void, error::Error> check(const score::Score& score, const score::Score& timed,
                                        const StudyConfig& config) {
    constexpr std::uint64_t kSeedMax = UINT32_MAX;
    if (config.trials == 0) {
        return std::unexpected(invalid_timing("pitch study requires at least one trial"));
    }
    if (config.jobs == 0) {
        return std::unexpected(invalid_timing("pitch study requires at least one worker"));
    }
    if (score.labels.size() != timed.labels.size()) {
        return std::unexpected(
            invalid_timing("pitch study score and timed labels have different label counts"));
    }
    // Safe from wrapping only because zero trials were rejected above. The limit that follows also
    // keeps trials × 4 far below the 64-bit maximum.
    const std::uint64_t last_trial = config.trials - 1;
    if (last_trial > kSeedMax) {
        return std::unexpected(
            error::ArithmeticOverflow{"converting pitch-study trial count to seed"});
    }
    // Both terms fit in 32 bits, so the sum cannot wrap.
    if (config.seed_base + last_trial > kSeedMax) {
        return std::unexpected(error::ArithmeticOverflow{"assigning pitch-study seeds"});
    }
    return {};
}

// Workers finish items in no fixed order, so each result carries the position it belongs to.
struct Indexed {
    std::uint64_t index;
    PitchObservation observation;
};

// What the workers share besides the read-only inputs: the next item, the
// stop flag and the slot of the first error.
struct PoolState {
    std::uint64_t items = 0;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex error_lock;
    // Written under the lock while workers run; read without it only after every thread has been
    // joined.
    std::optional<error::Error> first_error;

    // Keeps the error unless one is already kept or another worker is
    // keeping one right now, and stops the pool.
    void fail(error::Error error) {
        std::unique_lock lock(error_lock, std::try_to_lock);
        if (lock.owns_lock() && !first_error) {
            first_error = std::move(error);
        }
        stop.store(true);
    }
};

// One trial, with anything it throws turned into a failure of the pitch
// run, so that no fault of a trial ends the process from a worker thread.
std::expected<std::vector<float>, error::Error> guarded_trial(const StudyTrial& trial,
                                                              const StudyItem& item,
                                                              const TrialContext& context) {
    try {
        return trial(item, context);
    } catch (const std::exception& thrown) {
        // The number reported is the index over all conditions, not the trial within one: with 10
        // trials, item 25 is trial 5 of timed/seeded.
        return std::unexpected(error::Inference{
            "pitch", fmt::format("unexpected failure in trial {}: {}", item.index, thrown.what())});
    } catch (...) {
        return std::unexpected(
            error::Inference{"pitch", fmt::format("unexpected failure in trial {}", item.index)});
    }
}

void work(PoolState& pool, const StudyConfig& config, const StudyTrial& trial,
          const TrialContext& context, std::vector<Indexed>& results) {
    while (!pool.stop.load()) {
        // The atomic increment gives each index to exactly one worker. The counter runs past the
        // item count, since each worker that finds no work left has also advanced it.
        const std::uint64_t index = pool.next.fetch_add(1);
        if (index >= pool.items) {
            return;
        }
        const StudyItem item = study_item(index, config);
        auto track = guarded_trial(trial, item, context);
        if (!track) {
            pool.fail(std::move(track.error()));
            return;
        }
        try {
            // No lock is needed, because this list belongs to this worker alone until the join.
            results.push_back({index,
                               {.seed = item.seed,
                                .f0 = std::move(*track),
                                .trial = item.trial,
                                .timing = item.timing,
                                .randomness = item.randomness}});
        } catch (const std::bad_alloc&) {
            // An exception leaving a thread's function would end the whole process, so a failed
            // allocation is turned into an ordinary pool error.
            pool.fail(error::ArithmeticOverflow{"allocating pitch-study observations"});
            return;
        }
    }
}

// Every worker's observations placed at their item's position. On success
// each index below the item count was run exactly once.
std::expected<std::vector<PitchObservation>, error::Error> collect(
    std::vector<std::vector<Indexed>>& per_worker, std::uint64_t items) {
    try {
        // All slots are created up front, so results can be placed by index in whatever order the
        // workers' lists are read, without sorting.
        std::vector<PitchObservation> observations(items);
        for (auto& results : per_worker) {
            for (Indexed& result : results) {
                observations[result.index] = std::move(result.observation);
            }
            results = {};
        }
        return observations;
    } catch (const std::bad_alloc&) {
        return std::unexpected(error::ArithmeticOverflow{"allocating pitch-study observations"});
    } catch (const std::length_error&) {
        return std::unexpected(error::ArithmeticOverflow{"allocating pitch-study observations"});
    }
}

}  // namespace

// These words also serve as CSS class names in the chart, so changing them means changing its
// style sheet too.
std::string_view text(StudyTiming timing) {
    return timing == StudyTiming::Timed ? "timed" : "untimed";
}

std::string_view text(StudyRandomness randomness) {
    return randomness == StudyRandomness::Default ? "default" : "seeded";
}

// The quotient selects the condition and the remainder the trial. With 10 trials and seed base
// 100, index 25 is block 2, trial 5: timed, seeded with 105. Index 35 is the untimed counterpart
// with the same seed, so the two differ only in timing. Needs a nonzero trial count.
StudyItem study_item(std::uint64_t index, const StudyConfig& config) {
    const std::uint64_t block = index / config.trials;
    const std::uint64_t trial = index % config.trials;
    const bool seeded = block >= 2;
    return {.index = index,
            .timing = block % 2 == 0 ? StudyTiming::Timed : StudyTiming::Untimed,
            .randomness = seeded ? StudyRandomness::Seeded : StudyRandomness::Default,
            .trial = trial,
            .seed = seeded ? std::optional<std::uint32_t>(
                                 static_cast<std::uint32_t>(config.seed_base + trial))
                           : std::nullopt};
}

// After the checks there is at least one job and four items, so at least one worker results; 8
// jobs for 4 items give 4.
std::uint64_t worker_count(std::uint64_t jobs, std::uint64_t items) {
    return std::min({jobs, items, kMaxWorkers});
}

std::expected<PitchStudy, error::Error> PitchStudy::run(const std::filesystem::path& model_dir,
                                                        const onnx::LoadOptions& options,
                                                        score::Score score, score::Score timed,
                                                        StudyConfig config,
                                                        const StudyTrial& trial) {
    if (auto checked = check(score, timed, config); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Holds references to this function's own parameters, so neither score may be moved away until
    // the workers have been joined. The focus frame is the start sample's frame: 48,000 / 480 =
    // 100.
    const TrialContext context{
        .model_dir = model_dir,
        .options = options,
        .score = score,
        .timed = timed,
        .focus_frame = config.sample_start
                           ? std::optional<std::uint64_t>(*config.sample_start / kSamplesPerFrame)
                           : std::nullopt};

    PoolState pool;
    pool.items = config.trials * kConditions;
    const std::uint64_t workers = worker_count(config.jobs, pool.items);
    // Sized once and never resized while threads run, because each worker keeps a reference to its
    // own element.
    std::vector<std::vector<Indexed>> per_worker(workers);
    std::vector<std::thread> threads;
    // Reserving first means that adding a thread never has to reallocate the vector while earlier
    // threads are already running.
    threads.reserve(workers);
    const auto join = [&threads] {
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (std::uint64_t w = 0; w < workers; ++w) {
            // std::thread copies its arguments by default; the reference wrappers make all workers
            // share one pool and write into the lists read here.
            threads.emplace_back(work, std::ref(pool), std::cref(config), std::cref(trial),
                                 std::cref(context), std::ref(per_worker[w]));
        }
    } catch (const std::system_error& failure) {
        // Threads already started use locals of this function, and destroying a joinable
        // std::thread terminates the process. They are therefore stopped and joined before
        // returning, which waits for any trial in progress.
        pool.stop.store(true);
        join();
        return std::unexpected(
            invalid_timing(fmt::format("create pitch-study worker pool: {}", failure.what())));
    }
    join();

    // Joining makes the workers' writes visible here. An error takes precedence over the results,
    // since some item slots may then never have been filled.
    if (pool.first_error) {
        return std::unexpected(std::move(*pool.first_error));
    }
    auto observations = collect(per_worker, pool.items);
    if (!observations) {
        return std::unexpected(std::move(observations.error()));
    }
    return PitchStudy{.score = std::move(score),
                      .timed = std::move(timed),
                      .observations = std::move(*observations)};
}

}  // namespace quorvantel::study
