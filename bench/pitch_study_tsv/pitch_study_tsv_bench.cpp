// The pitch-study table of 64 observations of 30,000 frames each, against a
// reference loop that formats the same rows with snprintf into a reserved
// string. The table should be at least as fast; BM_TsvOverhead reports its
// time over the reference's as the counter "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvantel/study/pitch_study.hpp"

namespace {

using quorvantel::study::PitchObservation;
using quorvantel::study::StudyRandomness;
using quorvantel::study::StudyTiming;

// Generates a fixed set of observations and turns it into tab-separated text in two ways, with
// tsv_text and with a local snprintf loop. Two benchmarks time one way each, and a third checks
// that both texts are equal before timing them back to back. The input is built ahead of the timed
// loops, so its cost is not counted. These two sizes drive the generator, the reserved space and
// the item counts: 64 * 30,000 is 1,920,000 rows a pass.
constexpr std::size_t kObservations = 64;
constexpr std::size_t kFrames = 30000;

// Sixteen trials of each condition; voiced stretches with a vibrato-like
// wobble between unvoiced gaps.
std::vector<PitchObservation> observations() {
    std::vector<PitchObservation> out;
    for (std::size_t i = 0; i < kObservations; ++i) {
        // Blocks 0 to 3 are timed default, untimed default, timed seeded and untimed seeded.
        // Observation 37 falls in block 2 as trial 5, so it is timed and carries seed 6.
        const std::size_t block = i / 16;
        PitchObservation o{
            .seed = std::nullopt,
            .f0 = {},
            .trial = i % 16,
            .timing = block % 2 == 0 ? StudyTiming::Timed : StudyTiming::Untimed,
            .randomness = block < 2 ? StudyRandomness::Default : StudyRandomness::Seeded};
        if (block >= 2) {
            o.seed = static_cast<std::uint32_t>(1 + o.trial);
        }
        o.f0.resize(kFrames);
        for (std::size_t f = 0; f < kFrames; ++f) {
            // The pattern repeats every 600 frames: 0 to 449 are voiced and 450 to 599 are zero.
            const bool voiced = (f / 150) % 4 != 3;
            // The remainder stays below 9000, so voiced values run from 180 to just under 273; i *
            // 11 shifts the sequence for each observation.
            o.f0[f] = voiced ? 180.0f + static_cast<float>((f * 37 + i * 11) % 9000) / 97.0f : 0.0f;
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::string reference(const std::vector<PitchObservation>& observations) {
    std::string out;
    // The longest row these inputs give is 46 characters and the header is 54, so 48 a row plus 64
    // holds the whole text and no append has to reallocate.
    out.reserve(kObservations * kFrames * 48 + 64);
    out += "randomness\ttiming\ttrial\tseed\tframe\ttime_seconds\tf0_hz\n";
    char row[256];
    for (const PitchObservation& o : observations) {
        // An unseeded observation keeps this empty, which leaves its seed column blank but still
        // present.
        char seed[16] = "";
        if (o.seed) {
            std::snprintf(seed, sizeof seed, "%" PRIu32, *o.seed);
        }
        const char* randomness = o.randomness == StudyRandomness::Default ? "default" : "seeded";
        const char* timing = o.timing == StudyTiming::Timed ? "timed" : "untimed";
        for (std::size_t f = 0; f < o.f0.size(); ++f) {
            const int n = std::snprintf(
                row, sizeof row, "%s\t%s\t%" PRIu64 "\t%s\t%zu\t%.3f\t%.6f\n", randomness, timing,
                o.trial, seed, f, static_cast<double>(f) / 100.0, static_cast<double>(o.f0[f]));
            out.append(row, static_cast<std::size_t>(n));
        }
    }
    return out;
}

void BM_SnprintfReference(benchmark::State& state) {
    const auto input = observations();
    for (auto _ : state) {
        std::string text = reference(input);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kObservations * kFrames);
}

void BM_Tsv(benchmark::State& state) {
    const auto input = observations();
    for (auto _ : state) {
        auto text = quorvantel::study::tsv_text(input);
        if (!text) {
            state.SkipWithError(text.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(text->data());
    }
    state.SetItemsProcessed(state.iterations() * kObservations * kFrames);
}

// Both over the same observations, alternately; "ratio" is the table's time
// over the reference's. The texts must agree.
void BM_TsvOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto input = observations();
    // A failed tsv_text becomes an empty string, which can't equal the reference because that has
    // at least its header.
    if (reference(input) != quorvantel::study::tsv_text(input).value_or("")) {
        state.SkipWithError("the table differs from the reference");
        return;
    }
    Clock::duration reference_time{};
    Clock::duration table_time{};
    for (auto _ : state) {
        // Both strings live until the end of the loop body, after t2, so freeing them counts
        // towards neither time.
        const auto t0 = Clock::now();
        std::string expected = reference(input);
        benchmark::DoNotOptimize(expected.data());
        const auto t1 = Clock::now();
        auto text = quorvantel::study::tsv_text(input);
        benchmark::DoNotOptimize(text);
        const auto t2 = Clock::now();
        reference_time += t1 - t0;
        table_time += t2 - t1;
    }
    state.counters["ratio"] =
        static_cast<double>(table_time.count()) /
        static_cast<double>(reference_time.count() > 0 ? reference_time.count() : 1);
}

BENCHMARK(BM_SnprintfReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsvOverhead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
