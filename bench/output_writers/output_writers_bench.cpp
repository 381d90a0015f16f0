// The output builders against the least a writer of the same bytes must do:
// wav_bytes over five minutes of 48 kHz samples against a plain
// multiply-and-lrintf loop into 16-bit samples, and timing_lab_bytes over
// 5,000 labels against an fmt::format_to loop writing the same lines. Both
// should stay within 1.5 times their reference; the *Overhead benchmarks run
// each pair alternately and report the ratio as the counter "ratio".

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "quorvantel/output/output.hpp"

namespace {

namespace output = quorvantel::output;
using quorvantel::score::Label;

// 14,400,000 samples, which is 57.6 MB as floats and 28.8 MB as 16-bit output.
constexpr std::size_t kSamples = 5 * 60 * 48000;
constexpr std::size_t kLabels = 5000;

// The step of about 0.0576 radians is 2 * pi * 440 / 48000, or some 109 samples per cycle. The
// highest index stays below 2^24 = 16,777,216, so each index converts to float exactly.
std::vector<float> waveform() {
    std::vector<float> samples(kSamples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A 440 Hz tone slightly over full scale, so the ceiling is reached.
        samples[i] = 1.05f * std::sin(static_cast<float>(i) * 0.0575958653f);
    }
    return samples;
}

std::vector<Label> labels() {
    std::vector<Label> out;
    // Needs 64 bits: 5,000 labels of about 1.28 million units each end near 6.4 billion, past the
    // 32-bit range.
    std::int64_t t = 0;
    for (std::size_t i = 0; i < kLabels; ++i) {
        Label label;
        label.start = t;
        // Lengths cycle through seven values from 1,250,000 to 1,310,000. Label 0 runs from 0 to
        // 1,250,000 and label 1 from there to 2,510,000.
        label.end = t + 1'250'000 + static_cast<std::int64_t>(i % 7) * 10'000;
        // The single placeholder takes i % 8, so the E field runs from A0 to A7 and the contexts
        // all have the same length.
        label.context = fmt::format(
            "xx^pau-k+a=s@1_2/A:3_1_4/B:4_2_xx/C:2_1_3/D:xx_xx/E:A{}]xx!0_xx-xx_xx/"
            "F:xx_xx#xx_xx-xx_xx/G:2_3%xx_xx_xx/H:1_3/I:xx_xx/J:4_12",
            i % 8);
        // The next label starts where this one ends, which keeps the list in time order without
        // gaps or overlaps.
        t = label.end;
        out.push_back(std::move(label));
    }
    return out;
}

// The vector is sized first, so the loop writes by index and never grows it. lrintf rounds to the
// nearest integer, by default with ties to even: 0.5 gives 16383.5 and is stored as 16384.
std::vector<std::int16_t> plain_pcm(const std::vector<float>& samples) {
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>(std::lrintf(samples[i] * 32767.0f));
    }
    return pcm;
}

// Formats straight into the output string, without a temporary string per line. Nothing is
// reserved, so the string's growth is part of the reference time.
std::string plain_lab(const std::vector<Label>& labels) {
    std::string out;
    for (const Label& label : labels) {
        fmt::format_to(std::back_inserter(out), "{} {} {}\n", label.start, label.end,
                       label.context);
    }
    return out;
}

void BM_PlainPcm(benchmark::State& state) {
    const std::vector<float> samples = waveform();
    for (auto _ : state) {
        auto pcm = plain_pcm(samples);
        benchmark::DoNotOptimize(pcm.data());
    }
    // Items are samples here and in BM_WavBytes, so the two rates compare directly even if the
    // iteration counts differ.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}

void BM_WavBytes(benchmark::State& state) {
    const std::vector<float> samples = waveform();
    for (auto _ : state) {
        auto wav = output::wav_bytes(samples);
        benchmark::DoNotOptimize(wav);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}

void BM_FormatLab(benchmark::State& state) {
    const std::vector<Label> input = labels();
    for (auto _ : state) {
        auto text = plain_lab(input);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLabels));
}

void BM_TimingLabBytes(benchmark::State& state) {
    const std::vector<Label> input = labels();
    for (auto _ : state) {
        auto bytes = output::timing_lab_bytes(input);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLabels));
}

// Runs the reference and the measured builder alternately; "ratio" is the
// builder's time over the reference's.
template <class Reference, class Measured>
void run_overhead(benchmark::State& state, Reference reference, Measured measured) {
    using Clock = std::chrono::steady_clock;
    // The braces start both sums at zero; a plain duration would be left uninitialized.
    Clock::duration reference_time{};
    Clock::duration measured_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        reference();
        const auto t1 = Clock::now();
        // The builder reports success as a bool. On failure the loop is left before the sums are
        // updated, so a failed round never enters the ratio.
        if (!measured()) {
            state.SkipWithError("the builder failed");
            break;
        }
        const auto t2 = Clock::now();
        // The middle time stamp ends the reference and starts the builder, so neither side is
        // charged for a separate clock call between them.
        reference_time += t1 - t0;
        measured_time += t2 - t1;
    }
    // Both sums use the same clock unit, so it cancels: 30 ms over 20 ms gives 1.5. If the
    // reference sum is zero, as when the first round fails, the divisor is 1 and nothing is
    // divided by zero.
    state.counters["ratio"] =
        static_cast<double>(measured_time.count()) /
        static_cast<double>(reference_time.count() > 0 ? reference_time.count() : 1);
}

void BM_WavBytesOverhead(benchmark::State& state) {
    const std::vector<float> samples = waveform();
    // Each lambda owns its output, so freeing the buffer falls inside the timed span on both
    // sides. The samples are captured by reference and are made once, before timing.
    run_overhead(
        state,
        [&] {
            auto pcm = plain_pcm(samples);
            benchmark::DoNotOptimize(pcm.data());
        },
        [&] {
            auto wav = output::wav_bytes(samples);
            benchmark::DoNotOptimize(wav);
            return wav.has_value();
        });
}

void BM_TimingLabBytesOverhead(benchmark::State& state) {
    const std::vector<Label> input = labels();
    run_overhead(
        state,
        [&] {
            auto text = plain_lab(input);
            benchmark::DoNotOptimize(text.data());
        },
        [&] {
            // The result is kept whole for the optimizer barrier, and only its success flag is
            // passed back to run_overhead.
            auto bytes = output::timing_lab_bytes(input);
            benchmark::DoNotOptimize(bytes);
            return bytes.has_value();
        });
}

BENCHMARK(BM_PlainPcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavBytes)->Unit(benchmark::kMillisecond);
// The time shown for an overhead benchmark covers the reference and the builder together, so the
// counter is the figure to read there.
BENCHMARK(BM_WavBytesOverhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatLab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimingLabBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimingLabBytesOverhead)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
