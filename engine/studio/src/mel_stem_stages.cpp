// The last two stages of a voice track: the acoustic model's mel spectrogram
// in the render cache, and the vocoder's mono stem in the audio table.

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stage_keys.hpp"
#include "quorvantel/studio/stages.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"
#include "stage_support.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;
namespace vb = velmora::base;
using detail::from_engine;
using detail::from_store;
using velmora::store::VocalTrackDefinition;

WaveformObservation waveform_observation(std::span<const float> samples) {
    WaveformObservation observation;
    double squares = 0.0;
    for (const float sample : samples) {
        const double wide = sample;
        squares += wide * wide;
        const float magnitude = std::fabs(sample);
        if (magnitude > 1.0F) {
            ++observation.clipped_samples;
        }
        if (magnitude >= 0.98F) {
            ++observation.near_full_scale_samples;
        }
        if (magnitude > observation.peak) {  // false for NaN
            observation.peak = magnitude;
        }
    }
    if (!samples.empty()) {
        observation.rms = std::sqrt(squares / static_cast<double>(samples.size()));
    }
    return observation;
}

namespace {

// Stems are mono at the vocoder's rate.
constexpr std::uint32_t kStemSampleRate = 48000;

// What the mel and stem stages work out before their lookup.
struct LateStageInputs {
    VocalTrackDefinition definition;
    std::string fingerprint;
    score::Score label_score;
    score::Score timed;
    std::uint64_t frames = 0;
    std::string selected_key;
    std::string mel_key;
};

// The definition, fingerprint, scores, T, S and M of a track whose timing
// artifact is `timing_id`.
std::expected<LateStageInputs, StudioFailure> late_stage_inputs(const StudioEngine& engine,
                                                                std::string_view track_id,
                                                                std::string_view timing_id) {
    LateStageInputs in;
    STUDIO_TRY(in.definition, engine.definition(track_id));
    STUDIO_TRY(in.fingerprint, singer_fingerprint(engine.store(), in.definition));
    STUDIO_TRY(in.label_score, score_for_definition(in.definition));
    STUDIO_TRY(in.timed, engine.cached_timed_score(timing_id, in.label_score));
    STUDIO_TRY(in.frames, from_engine(in.timed.frame_count()));
    STUDIO_TRY(in.selected_key,
               engine.selected_f0_source_key(track_id, in.definition, in.fingerprint, in.frames));
    in.mel_key = mel_source_key(in.definition, in.fingerprint, in.selected_key);
    return in;
}

}  // namespace

std::expected<std::string, StudioFailure> StudioEngine::ensure_mel(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    STUDIO_TRY(const std::string timing_id, ensure_timing(request, track_id, cancel, sink));
    STUDIO_TRY(const std::string selected_id, ensure_selected_f0(request, track_id, cancel, sink));
    STUDIO_TRY(const LateStageInputs in, late_stage_inputs(*this, track_id, timing_id));
    STUDIO_TRY(const auto cached, detail::find_stage_artifact(store_, request, track_id, Stage::Mel,
                                                              in.mel_key, sink));
    if (cached.has_value()) {
        return *cached;
    }
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::Mel, 0.0F, sink));
    STUDIO_TRY(const std::string identity,
               acquire_section(request, track_id, in.definition, in.fingerprint,
                               ModelSection::Acoustic, cancel, sink));
    auto prepared =
        [&]() -> std::expected<std::pair<std::vector<float>, std::string>, StudioFailure> {
        STUDIO_TRY(std::vector<float> f0,
                   complete_f0_artifact(track_id, selected_id, Stage::SelectedF0, in.frames));
        STUDIO_TRY(std::string device,
                   inference_device_for_section(in.definition, ModelSection::Acoustic));
        return std::pair{std::move(f0), std::move(device)};
    }();
    if (!prepared) {
        release_transient_section(identity);
        return std::unexpected(std::move(prepared.error()));
    }
    const auto& [f0, device] = *prepared;
    StudioObserver observer(device, request, track_id, cancel, sink);
    STUDIO_TRY(const synthesis::MelTrack mel,
               with_section<AcousticModel>(identity, [&](const AcousticModel& model) {
                   return model.infer(in.label_score.acoustic_labels, in.timed, f0, observer);
               }));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    const std::array<std::uint64_t, 2> shape{mel.frames(), synthesis::kMelBins};
    STUDIO_TRY(const velmora::store::CacheArtifact stored,
               from_store(store_.put_f32_cache(track_id, kMelStage, in.mel_key, kEngineOrigin,
                                               false, parents_ron({timing_id, selected_id}), shape,
                                               mel.values())));
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::Mel, 1.0F, sink));
    return stored.artifact_id;
}

std::expected<std::string, StudioFailure> StudioEngine::ensure_stem(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    STUDIO_TRY(const std::string timing_id, ensure_timing(request, track_id, cancel, sink));
    STUDIO_TRY(const std::string selected_id, ensure_selected_f0(request, track_id, cancel, sink));
    STUDIO_TRY(const std::string mel_id, ensure_mel(request, track_id, cancel, sink));
    STUDIO_TRY(const LateStageInputs in, late_stage_inputs(*this, track_id, timing_id));
    const std::string stem_key =
        stem_source_key(in.definition, in.fingerprint, in.selected_key, in.mel_key);
    STUDIO_TRY(auto found, from_store(store_.find_audio(track_id, kStemRole, stem_key)));
    STUDIO_TRY(const auto cached, detail::announce_lookup(request, track_id, Stage::Stem, stem_key,
                                                          std::move(found), sink));
    if (cached.has_value()) {
        return *cached;
    }
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::Stem, 0.0F, sink));
    STUDIO_TRY(const std::string identity,
               acquire_section(request, track_id, in.definition, in.fingerprint,
                               ModelSection::Vocoder, cancel, sink));
    struct Prepared {
        std::vector<float> f0;
        synthesis::MelTrack mel;
        std::string device;
    };
    auto prepared = [&]() -> std::expected<Prepared, StudioFailure> {
        STUDIO_TRY(std::vector<float> f0,
                   complete_f0_artifact(track_id, selected_id, Stage::SelectedF0, in.frames));
        STUDIO_TRY(std::vector<float> values, from_store(store_.decode_f32_cache(mel_id)));
        // The store checks neither dtype nor shape of a stored array: this
        // is what refuses a mel of the wrong length.
        STUDIO_TRY(synthesis::MelTrack mel,
                   from_engine(synthesis::MelTrack::create(std::move(values), f0.size())));
        STUDIO_TRY(std::string device,
                   inference_device_for_section(in.definition, ModelSection::Vocoder));
        return Prepared{std::move(f0), std::move(mel), std::move(device)};
    }();
    if (!prepared) {
        release_transient_section(identity);
        return std::unexpected(std::move(prepared.error()));
    }
    StudioObserver observer(prepared->device, request, track_id, cancel, sink);
    STUDIO_TRY(const synthesis::WaveformTrack waveform,
               with_section<VocoderModel>(identity, [&](const VocoderModel& model) {
                   return synthesis::VocoderModel::generate_waveform(
                       model.session, in.timed, prepared->f0, prepared->mel, observer);
               }));
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    const std::span<const float> samples = waveform.samples();
    const WaveformObservation observed = waveform_observation(samples);
    vb::log_event(vb::LogLevel::Info, kStudioLogTarget, "studio waveform artifact observation",
                  {{"track_id", track_id},
                   {"model_path", in.definition.model_path},
                   {"samples", samples.size()},
                   {"peak", observed.peak},
                   {"rms", observed.rms},
                   {"clipped_samples", observed.clipped_samples},
                   {"near_full_scale_samples", observed.near_full_scale_samples}});
    STUDIO_TRY(
        std::string audio_id,
        from_store(store_.put_audio(track_id, kStemRole, kStemSampleRate, 1, stem_key, samples)));
    STUDIO_TRY_VOID(emit_stage_progress(request, track_id, Stage::Stem, 1.0F, sink));
    return audio_id;
}

}  // namespace quorvantel::studio
