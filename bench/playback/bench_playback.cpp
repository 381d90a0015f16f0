// The audio callback's render of one second of a full session (sixteen mono
// voice stems and two stereo references) against a plain loop adding the same
// eighteen buffers with fixed gains, and resampling a five-minute 44.1 kHz
// stereo stem to 48 kHz against one scaling pass over a buffer of the
// output's size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "velmora/playback/playback_shared.hpp"
#include "velmora/playback/resample.hpp"
#include "velmora/playback/stream_state.hpp"
#include "velmora/playback/track_mix.hpp"

namespace {

using namespace velmora::playback;

constexpr std::size_t kRate = 48000;
constexpr std::size_t kRenderFrames = kRate;  // one second
// 48,000 is not a multiple of 1,024, so one second takes 46 full buffers and a last one of 896
// frames.
constexpr std::size_t kBufferFrames = 1024;
constexpr std::size_t kVoices = 16;
constexpr std::size_t kReferences = 2;

// The seed fixes the sequence, so a given count and seed give the same samples on every run with
// the same standard library. Values stay within half of full scale.
std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> out(count);
    std::generate(out.begin(), out.end(), [&] { return value(random); });
    return out;
}

struct Session {
    std::vector<TrackBuffer> tracks;
    std::vector<TrackMix> mix;
};

// Stems a little longer than the rendered second, starting at frame 0.
const Session& session() {
    // Built on the first call and then shared, so both render benchmarks work on the same samples
    // and gains.
    static const Session made = [] {
        Session s;
        for (std::size_t v = 0; v < kVoices + kReferences; ++v) {
            // Indices 0 to 15 are the mono voices, 16 and 17 the stereo references.
            const bool voice = v < kVoices;
            const std::uint16_t channels = voice ? 1 : 2;
            const std::string id =
                voice ? "voice-" + std::to_string(v + 1) : "reference-" + std::to_string(v);
            // Samples are interleaved, so the count scales with the channels: 49,024 floats for a
            // voice, 98,048 for a reference. The index doubles as the noise seed, which makes
            // every stem different.
            s.tracks.push_back(
                {id,
                 std::make_shared<const std::vector<float>>(
                     noise((kRenderFrames + kBufferFrames) * channels, static_cast<unsigned>(v))),
                 channels, kRate, 0});
            // The second argument steps through -0.8, -0.4, 0, 0.4 and 0.8 as v % 5 runs from 0 to
            // 4, so neighbouring tracks get different positions.
            const auto [left, right] = pan_gains(0.8f, static_cast<float>(v % 5) * 0.4f - 0.8f);
            // Pushed in step with the track, under the same id. The plain sum pairs tracks and
            // gains by index, so the two vectors must keep the same order and length.
            s.mix.push_back({id, left, right, false, false});
        }
        return s;
    }();
    return made;
}

// The shared state is filled in completely (end, tracks with mix, meters, playing flag) before the
// stream is built on it, and all of that stays outside the timed loop.
void BM_RenderF32(benchmark::State& state) {
    auto shared = std::make_shared<PlaybackShared>();
    shared->end_frames = track_set_end(session().tracks);
    shared->audio.publish(std::make_shared<const SharedAudio>(
        std::make_shared<const std::vector<TrackBuffer>>(session().tracks),
        MixParams{std::make_shared<const std::vector<TrackMix>>(session().mix)}));
    shared->meters.publish(std::make_shared<PeakMeters>());
    shared->playing = true;
    StreamState stream(shared, 2);
    // Two samples per frame, matching the channel count given to the stream.
    std::vector<float> out(2 * kBufferFrames);
    for (auto _ : state) {
        // Each iteration starts again at frame 0. The stems hold just 1,024 frames beyond the
        // rendered second, so a pass carrying on from frame 48,000 would soon run out of data.
        shared->position = 0;
        for (std::size_t done = 0; done < kRenderFrames; done += kBufferFrames) {
            // Shortens the last request: with 47,104 frames done, 896 remain, and the span passed
            // on covers 1,792 samples.
            const std::size_t n = std::min(kBufferFrames, kRenderFrames - done);
            stream.render_f32(std::span(out).first(2 * n));
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRenderFrames));
}
BENCHMARK(BM_RenderF32)->Unit(benchmark::kMicrosecond);

// Reference: the same buffers summed with the same gains, track by track.
void BM_RenderReferencePlainSum(benchmark::State& state) {
    const Session& s = session();
    std::vector<float> out(2 * kBufferFrames);
    for (auto _ : state) {
        for (std::size_t done = 0; done < kRenderFrames; done += kBufferFrames) {
            const std::size_t n = std::min(kBufferFrames, kRenderFrames - done);
            // The tracks are added with +=, so the part of the buffer in use has to start at zero.
            std::fill(out.begin(), out.begin() + 2 * n, 0.0f);
            for (std::size_t t = 0; t < s.tracks.size(); ++t) {
                const float* in = s.tracks[t].samples->data();
                const std::size_t width = s.tracks[t].channels;
                const float gl = s.mix[t].gain_left;
                const float gr = s.mix[t].gain_right;
                for (std::size_t i = 0; i < n; ++i) {
                    // Frame offset times width finds the interleaved frame: for done = 1024, i = 3
                    // and width 2 that is sample 2,054. With width 1, frame[0] and frame[width -
                    // 1] are the same sample, so a mono voice feeds both sides; with width 2 they
                    // are left and right.
                    const float* frame = in + (done + i) * width;
                    out[2 * i] += frame[0] * gl;
                    out[2 * i + 1] += frame[width - 1] * gr;
                }
            }
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRenderFrames));
}
BENCHMARK(BM_RenderReferencePlainSum)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kStemFrames = 300 * 44100;

const std::vector<float>& stem() {
    // 26,460,000 interleaved floats, kept for the life of the process.
    static const std::vector<float> samples = noise(2 * kStemFrames, 99);
    return samples;
}

void BM_ResampleStereo(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<float> out = resample_stereo(stem(), 44100, 48000);
        benchmark::DoNotOptimize(out.data());
    }
    // Counted in input frames, 13,230,000 per iteration. The scaling reference uses the same
    // count, so the two rates compare directly although the output has more frames.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kStemFrames));
}
BENCHMARK(BM_ResampleStereo)->Unit(benchmark::kMillisecond);

// Reference: one std::transform pass scaling a buffer the size of the output.
void BM_ResampleReferenceScale(benchmark::State& state) {
    // Five minutes at 48 kHz in stereo: 14,400,000 frames, or 28,800,000 samples.
    const std::vector<float> in = noise(2 * 300 * 48000, 7);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        std::transform(in.begin(), in.end(), out.begin(), [](float x) { return x * 0.5f; });
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kStemFrames));
}
BENCHMARK(BM_ResampleReferenceScale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
