// The vocoder loop's own work around the model runs over a 30,000-frame
// track (five minutes) cut into 100 phrases of 300 frames: per phrase the
// frame-major vocoder input is assembled from the mel and F0 tracks, the join
// rule runs over the phrase's samples and the samples are placed into the
// complete waveform. The reference copies the same bytes with memcpy: the mel
// and F0 values of each phrase into one buffer and its samples into the
// waveform. Target: at most 2 times the reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"

namespace {

namespace qs = quorvantel::score;
namespace qy = quorvantel::synthesis;

constexpr std::uint64_t kFrames = 30'000;
constexpr std::uint64_t kPhraseFrames = 300;
constexpr std::size_t kBins = qy::kMelBins;
constexpr std::size_t kSamples = qy::kSamplesPerFrame;

struct Tracks {
    std::vector<float> mel;
    std::vector<float> f0;
    std::vector<float> run_output;  // what one phrase's run gives
    std::vector<float> waveform;

    Tracks()
        : mel(kFrames * kBins),
          f0(kFrames),
          run_output(kPhraseFrames * kSamples),
          waveform(kFrames * kSamples) {
        for (std::size_t i = 0; i < mel.size(); ++i) {
            mel[i] = -7.0F + static_cast<float>(i % 800) / 100.0F;
        }
        for (std::size_t i = 0; i < f0.size(); ++i) {
            f0[i] = 180.0F + static_cast<float>(i % 50);
        }
        for (std::size_t i = 0; i < run_output.size(); ++i) {
            run_output[i] = static_cast<float>(i % 97) / 97.0F - 0.5F;
        }
    }
};

void BM_VocoderPath(benchmark::State& state) {
    Tracks t;
    std::vector<float> samples = t.run_output;
    for (auto _ : state) {
        for (std::uint64_t start = 0; start < kFrames; start += kPhraseFrames) {
            const std::span<const float> mel(t.mel.data() + start * kBins, kPhraseFrames * kBins);
            const std::span<const float> f0(t.f0.data() + start, kPhraseFrames);
            auto input = qy::vocoder_input(kPhraseFrames, mel, f0);
            benchmark::DoNotOptimize(input->data());
            qy::apply_join_rule(samples);
            auto placed = qy::place_phrase(t.waveform, qs::FrameRange{start, start + kPhraseFrames},
                                           kSamples, samples, "placing waveform phrase");
            benchmark::DoNotOptimize(placed);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames *
                            (kBins + 1 + kSamples) * sizeof(float));
}
BENCHMARK(BM_VocoderPath)->Unit(benchmark::kMillisecond);

void BM_MemcpyReference(benchmark::State& state) {
    Tracks t;
    std::vector<float> buffer(kPhraseFrames * (kBins + 1));
    for (auto _ : state) {
        for (std::uint64_t start = 0; start < kFrames; start += kPhraseFrames) {
            std::memcpy(buffer.data(), t.mel.data() + start * kBins,
                        kPhraseFrames * kBins * sizeof(float));
            std::memcpy(buffer.data() + kPhraseFrames * kBins, t.f0.data() + start,
                        kPhraseFrames * sizeof(float));
            benchmark::DoNotOptimize(buffer.data());
            std::memcpy(t.waveform.data() + start * kSamples, t.run_output.data(),
                        kPhraseFrames * kSamples * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames *
                            (kBins + 1 + kSamples) * sizeof(float));
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
