// The last two stages of a voice track: the acoustic model's mel spectrogram
// in the render cache, and the vocoder's mono stem in the audio table.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stages.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/base/log.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
namespace vb = velmora::base;
using detail::from_engine;
using detail::from_store;
using velmora::track::VocalTrackDefinition;

// Measures the level in one pass: RMS, peak, and counts of samples beyond or near full scale. For
// the samples 0.5 and -0.5 the squares add up to 0.5, the mean is 0.25 and the RMS is 0.5.
WaveformObservation waveform_observation(std::span<const float> samples) {
    // Eight lanes side by side, joined at the end: one running sum over a
    // three-minute stem waits on millions of dependent additions. The counts
    // and the peak are the same in any order; the sum differs only in its
    // rounding.
    constexpr std::size_t kLanes = 8;
    std::array<double, kLanes> squares{};
    std::array<std::uint64_t, kLanes> clipped{};
    std::array<std::uint64_t, kLanes> near_full{};
    std::array<float, kLanes> peaks{};
    const auto observe = [&](std::size_t lane, float sample) {
        // Widened to double before squaring, so the square is not rounded to float.
        const double wide = sample;
        squares[lane] += wide * wide;
        const float magnitude = std::fabs(sample);
        // Exactly 1.0 is near full scale but not clipped; 1.2 counts as both. NaN counts as
        // neither, yet it enters the sum and makes the RMS NaN.
        clipped[lane] += magnitude > 1.0F ? 1 : 0;
        near_full[lane] += magnitude >= 0.98F ? 1 : 0;
        if (magnitude > peaks[lane]) {  // false for NaN
            peaks[lane] = magnitude;
        }
    };
    // Rounds down to a multiple of eight: 19 samples give 19 / 8 * 8 = 16.
    const std::size_t whole = samples.size() / kLanes * kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            observe(lane, samples[i + lane]);
        }
    }
    // The tail is shorter than eight, so each index stays inside the lanes: samples 16, 17 and 18
    // of 19 go to lanes 0, 1 and 2.
    for (std::size_t i = whole; i < samples.size(); ++i) {
        observe(i - whole, samples[i]);
    }
    WaveformObservation observation;
    double total = 0.0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        total += squares[lane];
        observation.clipped_samples += clipped[lane];
        observation.near_full_scale_samples += near_full[lane];
        observation.peak = std::max(observation.peak, peaks[lane]);
    }
    // With no samples the mean would be 0 / 0; the RMS keeps its initial value instead.
    if (!samples.empty()) {
        observation.rms = std::sqrt(total / static_cast<double>(samples.size()));
    }
    return observation;
}

namespace {

// Stems are mono at the vocoder's rate.
constexpr std::uint32_t kStemSampleRate = 48000;

}  // namespace

// bind_front ties the stage to this chain, and over_committed calls it with a TrackRun for the
// committed definition.
std::expected<std::string, StudioFailure> StageChain::ensure_mel(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    return over_committed(request, track_id, cancel, sink,
                          std::bind_front(&StageChain::mel_stage, this));
}

std::expected<std::string, StudioFailure> StageChain::ensure_stem(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    return over_committed(request, track_id, cancel, sink,
                          std::bind_front(&StageChain::stem_stage, this));
}

// Returns the id of the mel artifact, after ensuring the timing and the selected F0. The mel key
// and both scores are resolved before the cache lookup, and the acoustic section is acquired only
// on a miss.
std::expected<std::string, StudioFailure> StageChain::mel_stage(detail::TrackRun& run) {
    const VocalTrackDefinition& definition = run.definition;
    const vs::Request& request = run.request;
    const std::string_view track_id = run.track_id;
    VELMORA_TRY(const std::string timing_id, timing_stage(run));
    VELMORA_TRY(const std::string selected_id, timing_and_selected_f0(run));
    VELMORA_TRY(const std::string fingerprint, run.fingerprint());
    VELMORA_TRY(const score::Score& label_score, run.label_score());
    VELMORA_TRY(const score::Score& timed, run.timed_score(timing_id));
    VELMORA_TRY(const std::string mel_key, run.mel_key(timing_id));
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::Mel, mel_key));
    if (cached.has_value()) {
        return *cached;
    }
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::Mel, 0.0F, run.sink));
    VELMORA_TRY(const std::string identity,
                sections_.acquire(request, track_id, definition, fingerprint,
                                  ModelSection::Acoustic, run.cancel, run.sink));
    // What can still fail between taking the section and running the model is gathered in one
    // lambda, so a single exit below releases the section. The F0 is only checked here; its values
    // are fetched again afterwards.
    auto prepared = [&]() -> std::expected<std::string, StudioFailure> {
        VELMORA_TRY_VOID(run.selected_values(timing_id, selected_id));
        return inference_device_for_section(definition, ModelSection::Acoustic);
    }();
    if (!prepared) {
        sections_.release_transient(identity);
        return std::unexpected(std::move(prepared.error()));
    }
    // Dereferenced without a test because the same call with the same ids has just succeeded in
    // the lambda.
    const std::vector<float>& f0 = run.selected_values(timing_id, selected_id)->get();
    StudioObserver observer(*prepared, request, track_id, run.cancel, run.sink);
    VELMORA_TRY(const synthesis::MelTrack mel,
                sections_.with_section<AcousticModel>(identity, [&](const AcousticModel& model) {
                    // The pitch stage may have kept phrase inputs in this run under the same
                    // timing artifact; the acoustic model's own singer range is passed along to
                    // ask for them.
                    return model.infer(label_score.acoustic_labels, timed, f0, observer,
                                       run.phrase_inputs(timing_id, model.singer_range));
                }));
    // A cancelled run stores nothing, even when the model came back with a whole mel.
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // Two dimensions, frames first, where the F0 stages store one.
    const std::array<std::uint64_t, 2> shape{mel.frames(), synthesis::kMelBins};
    VELMORA_TRY(const velmora::store::CacheArtifact stored,
                from_store(store_.put_f32_cache(
                    track_id, velmora::track::stage::kMel, mel_key, kEngineOrigin, false,
                    parents_ron({timing_id, selected_id}), shape, mel.values())));
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::Mel, 1.0F, run.sink));
    return run.stored(Stage::Mel, mel_key, stored.artifact_id);
}

// Returns the audio id of the track's stem. The timing, the selected F0 and the mel are ensured
// before the stem is looked up, so a track with a stored stem still has its mel made if that is
// missing. On a miss the vocoder runs over the mel read back from the store.
std::expected<std::string, StudioFailure> StageChain::stem_stage(detail::TrackRun& run) {
    const VocalTrackDefinition& definition = run.definition;
    const vs::Request& request = run.request;
    const std::string_view track_id = run.track_id;
    VELMORA_TRY(const std::string timing_id, timing_stage(run));
    VELMORA_TRY(const std::string selected_id, timing_and_selected_f0(run));
    VELMORA_TRY(const std::string mel_id, mel_stage(run));
    VELMORA_TRY(const std::string fingerprint, run.fingerprint());
    VELMORA_TRY(const score::Score& timed, run.timed_score(timing_id));
    VELMORA_TRY(const std::string stem_key, run.stem_key(timing_id));
    // Stems live in the audio table rather than the f32 cache, so the run's lookup is given its
    // own finder.
    VELMORA_TRY(const auto cached, run.lookup(Stage::Stem, stem_key, [&] {
        return from_store(store_.find_audio(track_id, kStemRole, stem_key));
    }));
    if (cached.has_value()) {
        return *cached;
    }
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::Stem, 0.0F, run.sink));
    VELMORA_TRY(const std::string identity,
                sections_.acquire(request, track_id, definition, fingerprint, ModelSection::Vocoder,
                                  run.cancel, run.sink));
    // Carries both results of the preparation out of the lambda, so that they last until the
    // vocoder has run.
    struct Prepared {
        synthesis::MelTrack mel;
        std::string device;
    };
    auto prepared = [&]() -> std::expected<Prepared, StudioFailure> {
        // Needed here for its length: the mel is created against the number of F0 frames.
        VELMORA_TRY(const std::vector<float>& f0, run.selected_values(timing_id, selected_id));
        VELMORA_TRY(std::vector<float> values, from_store(store_.decode_f32_cache(mel_id)));
        // The store checks neither dtype nor shape of a stored array: this
        // is what refuses a mel of the wrong length.
        VELMORA_TRY(synthesis::MelTrack mel,
                    from_engine(synthesis::MelTrack::create(
                        synthesis::TrackValues(values.begin(), values.end()), f0.size())));
        VELMORA_TRY(std::string device,
                    inference_device_for_section(definition, ModelSection::Vocoder));
        return Prepared{std::move(mel), std::move(device)};
    }();
    if (!prepared) {
        // Covers each failure in the lambda: the F0, the stored mel and the device.
        sections_.release_transient(identity);
        return std::unexpected(std::move(prepared.error()));
    }
    const std::vector<float>& f0 = run.selected_values(timing_id, selected_id)->get();
    StudioObserver observer(prepared->device, request, track_id, run.cancel, run.sink);
    // Taken before the run: tracks of a mix may run their vocoders at once.
    synthesis::TrackValues storage = std::move(waveform_storage_);
    VELMORA_TRY(synthesis::WaveformTrack waveform,
                sections_.with_section<VocoderModel>(identity, [&](const VocoderModel& model) {
                    // The buffer goes into the vocoder and the samples come back in the waveform;
                    // the chain gets its storage back only after the audio is stored.
                    return synthesis::VocoderModel::generate_waveform(
                        model.session, timed, f0, prepared->mel, observer, std::move(storage));
                }));
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // A view into the waveform, so it must not be used after take_samples() below moves the
    // samples out.
    const std::span<const float> samples = waveform.samples();
    // Only logged: a clipped stem is stored like any other.
    const WaveformObservation observed = waveform_observation(samples);
    vb::log_event(vb::LogLevel::Info, kStudioLogTarget, "studio waveform artifact observation",
                  {{"track_id", track_id},
                   {"model_path", definition.model_path},
                   {"samples", samples.size()},
                   {"peak", observed.peak},
                   {"rms", observed.rms},
                   {"clipped_samples", observed.clipped_samples},
                   {"near_full_scale_samples", observed.near_full_scale_samples}});
    VELMORA_TRY(
        std::string audio_id,
        from_store(store_.put_audio(track_id, kStemRole, kStemSampleRate, 1, stem_key, samples)));
    waveform_storage_ = std::move(waveform).take_samples();
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::Stem, 1.0F, run.sink));
    return run.stored(Stage::Stem, stem_key, std::move(audio_id));
}

}  // namespace quorvantel::studio
