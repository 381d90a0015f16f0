#pragma once

// The vocoder loop: v.bin once per sung phrase of a timed score, each
// phrase's samples silenced and faded at both ends, then placed into a
// complete waveform that is silent wherever no phrase sings.

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "quorvantel/error/checked.hpp"
#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/phrase_frames.hpp"
#include "quorvantel/synthesis/tracks.hpp"

namespace quorvantel::synthesis {

// The vocoder's input over `frames` frames, frame-major: each frame's 100 mel
// values, then its F0 in Hz. Built at its final capacity of frames x 101;
// frames beyond the shorter of the two arrays are left out.
std::expected<std::vector<float>, error::Error> vocoder_input(std::uint64_t frames,
                                                              std::span<const float> mel,
                                                              std::span<const float> f0);

// One run of v.bin over `frames` frames of mel values (frames x 100) and F0
// values, inside the span "vocoder.phrase": frames x 480 samples as the model
// gives them.
std::expected<std::vector<float>, error::Error> run_vocoder(const onnx::Session& session,
                                                            std::uint64_t frames,
                                                            std::span<const float> mel,
                                                            std::span<const float> f0);

// The same run with the samples written over `samples`, which must hold
// frames x 480 values: nothing is written unless the run succeeds. The
// model's input is built in `input`, whose memory a loop keeps from one
// phrase to the next.
std::expected<void, error::Error> run_vocoder_into(const onnx::Session& session,
                                                   std::uint64_t frames, std::span<const float> mel,
                                                   std::span<const float> f0,
                                                   std::span<float> samples,
                                                   std::vector<float>& input);

// The longest silence and the longest fade at each end of a phrase: 5 ms.
inline constexpr std::size_t kJoinSamples = 240;

// The join rule, in place on one phrase's n samples: z = min(n / 2, 240)
// samples zeroed at both ends, then m = min(n / 2 - z, 240) samples faded in
// and out by (j / m)^2 in single precision.
void apply_join_rule(std::span<float> samples);

namespace detail {

// The frame geometry of the timed labels when the F0 track and the mel track
// match it.
std::expected<score::FrameGeometry, error::Error> waveform_geometry(const score::Score& timed,
                                                                    std::span<const float> f0,
                                                                    const MelTrack& mel);

}  // namespace detail

// The vocoder of one voice as the studio keeps it resident.
struct VocoderModel {
    onnx::Session session;

    // The vocoder alone from a voice folder (onnx::load_vocoder_session).
    static std::expected<VocoderModel, error::Error> load(const std::filesystem::path& folder,
                                                          const onnx::LoadOptions& options);

    // One vocoder run over a whole mel and F0 pair (F = the F0 length) after
    // checking the mel length against F and that every value is finite.
    static std::expected<std::vector<float>, error::Error> infer(const onnx::Session& session,
                                                                 std::span<const float> mel,
                                                                 std::span<const float> f0);

    // The complete waveform of a timed score over its own labels and
    // phrases: for every sung phrase with frames, in order, a cancellation
    // check, progress at the phrase's start, one v.bin run written into the
    // phrase's place in the track, a metric (none when the session's run
    // memo answered the run), the join rule there and progress at its end. Any failure drops the
    // partial waveform. `storage` is a buffer the track may be made in (complete_track).
    template <progress::RenderObserver Observer>
    static std::expected<WaveformTrack, error::Error> generate_waveform(
        const onnx::Session& session, const score::Score& timed, std::span<const float> f0,
        const MelTrack& mel, Observer& observer, TrackValues storage = {}) {
        auto geometry = detail::waveform_geometry(timed, f0, mel);
        if (!geometry) {
            return std::unexpected(std::move(geometry.error()));
        }
        const std::uint64_t total = geometry->frame_count;
        auto waveform = complete_track(*geometry, timed.phrases, kSamplesPerFrame, 0.0F,
                                       "allocating complete waveform", std::move(storage));
        if (!waveform) {
            return std::unexpected(std::move(waveform.error()));
        }
        std::vector<float> input;
        auto walked = walk_sung_phrases(
            timed.phrases, *geometry,
            PhraseWalk{.phase = progress::RenderPhase::Vocoder,
                       .reports_progress = true,
                       .runs_frameless = false},
            observer,
            [&](std::size_t, const score::InferencePhrase& phrase,
                score::FrameRange frames) -> std::expected<void, error::Error> {
                const auto mel_start =
                    error::checked_mul(frames.start, kMelBins, "reading mel phrase");
                if (!mel_start) {
                    return std::unexpected(mel_start.error());
                }
                const auto mel_end = error::checked_mul(frames.end, kMelBins, "reading mel phrase");
                if (!mel_end) {
                    return std::unexpected(mel_end.error());
                }
                // The phrase's samples go straight into their place in the
                // track, where the join rule is then applied.
                const auto sample_start =
                    error::checked_mul(frames.start, kSamplesPerFrame, "placing waveform phrase");
                if (!sample_start) {
                    return std::unexpected(sample_start.error());
                }
                const auto sample_end =
                    error::checked_mul(frames.end, kSamplesPerFrame, "placing waveform phrase");
                if (!sample_end) {
                    return std::unexpected(sample_end.error());
                }
                const std::span<float> samples =
                    std::span<float>(*waveform).subspan(*sample_start, *sample_end - *sample_start);
                const std::uint64_t answered = onnx::memo_answers_on_this_thread();
                const auto before = std::chrono::steady_clock::now();
                auto ran = run_vocoder_into(
                    session, frames.size(), mel.values().subspan(*mel_start, *mel_end - *mel_start),
                    f0.subspan(frames.start, frames.size()), samples, input);
                const auto after = std::chrono::steady_clock::now();
                if (!ran) {
                    return std::unexpected(std::move(ran.error()));
                }
                if (onnx::memo_answers_on_this_thread() == answered) {
                    observer.inference_metric(progress::PhraseInferenceMetric{
                        progress::elapsed_between(before, after), timed.note_count(phrase),
                        frames.size(), phrase.end - phrase.start, progress::RenderPhase::Vocoder});
                }
                apply_join_rule(samples);
                return std::expected<void, error::Error>{};
            });
        if (!walked) {
            return std::unexpected(std::move(walked.error()));
        }
        return WaveformTrack::create(std::move(*waveform), total);
    }
};

}  // namespace quorvantel::synthesis
