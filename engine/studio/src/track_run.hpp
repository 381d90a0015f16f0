#pragma once

// What one request works out for one track, once. A stage runs the stages it
// is made from first, and they report again, so inside one request the same
// definition, voice-folder fingerprint, scores, keys and cache rows are wanted
// several times over: the first use works each out, later uses take it from
// here. A run lives for one request (its fingerprints for one mix at most),
// so a changed voice folder or cache row is seen by the next request. Only a
// committed definition and what it alone determines outlive a request, kept
// by the digest of the text they were read from.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio::detail {

// Voice-folder fingerprints of one request, by resolved folder text.
using FingerprintMemo = std::map<std::string, std::string, std::less<>>;

// What a definition alone determines, worked out on first use; and its
// timed score and that score's frame count over the timing artifact last
// read or rendered, by that artifact's id, which is the digest of the
// artifact's content: the same id is the same labels over the same label
// score, so what was made of them stands without reading them again.
struct DefinitionFacts {
    std::optional<score::Score> label_score;
    std::optional<std::string> phone_plan_key;
    std::optional<std::string> engine_score_key;
    std::optional<std::pair<std::string, std::uint64_t>> timed_frames;
    std::optional<std::pair<std::string, std::shared_ptr<const score::Score>>> timed_score;
};

// A committed definition as the engine last read it: the digest the row
// holds of its text (`definition_hash`, which the store writes with the
// text), the folder as written there and the repair the reading logged, the
// prepared definition and its facts. The engine reads a row's text afresh
// only when its digest differs from `definition_hash` or the written folder
// now resolves elsewhere, so what is kept here is a function of what is read
// each time.
struct CommittedTrack {
    std::string definition_hash;
    std::string written_model_path;
    std::optional<PhonePlanRepair> repair;
    velmora::track::VocalTrackDefinition definition;
    DefinitionFacts facts;
};

class TrackRun {
  public:
    // Over a definition the caller holds, reading the project through
    // `store`; `fingerprints` outlives the run, and without it the run keeps
    // its own.
    TrackRun(const velmora::store::ProjectStore& store, const velmora::studio::Request& request,
             std::string_view track_id, const velmora::track::VocalTrackDefinition& definition,
             const progress::CancellationToken& cancel, const EventSink& sink,
             FingerprintMemo* fingerprints = nullptr)
        : store(store),
          request(request),
          track_id(track_id),
          definition(definition),
          cancel(cancel),
          sink(sink),
          fingerprints_(fingerprints != nullptr ? *fingerprints : own_fingerprints_),
          facts_(own_facts_) {}
    // Over a committed definition, whose facts it shares.
    TrackRun(const velmora::store::ProjectStore& store, const velmora::studio::Request& request,
             std::string_view track_id, std::shared_ptr<CommittedTrack> committed,
             const progress::CancellationToken& cancel, const EventSink& sink,
             FingerprintMemo* fingerprints = nullptr)
        : store(store),
          request(request),
          track_id(track_id),
          definition(committed->definition),
          cancel(cancel),
          sink(sink),
          committed_(std::move(committed)),
          fingerprints_(fingerprints != nullptr ? *fingerprints : own_fingerprints_),
          facts_(committed_->facts) {}
    TrackRun(const TrackRun&) = delete;
    TrackRun& operator=(const TrackRun&) = delete;

    const velmora::store::ProjectStore& store;
    const velmora::studio::Request& request;
    const std::string_view track_id;
    const velmora::track::VocalTrackDefinition& definition;
    const progress::CancellationToken& cancel;
    const EventSink& sink;

    // singer_fingerprint of the definition's folder.
    std::expected<std::string, StudioFailure> fingerprint();
    // score_for_definition.
    std::expected<std::reference_wrapper<const score::Score>, StudioFailure> label_score();
    // The timed score of `timing_id`: the one the definition's facts keep
    // for that artifact (rendered by a run over the definition, or read
    // before), else cached_timed_score over the label score, then kept
    // there; and its frame count, which the facts keep for that artifact.
    std::expected<std::reference_wrapper<const score::Score>, StudioFailure> timed_score(
        std::string_view timing_id);
    std::expected<std::uint64_t, StudioFailure> frames(std::string_view timing_id);
    // Keeps the timed score the timing stage rendered and stored as
    // `timing_id` in the definition's facts, so that later stages (of this
    // request, and of later ones over the same committed definition) need
    // not read it back.
    void keep_timed(std::string_view timing_id, score::Score timed);
    // Keeps the phrase inputs the pitch loop built over `timing_id` with the
    // singer range `range`, so that the mel loop of the request need not
    // build them again.
    void keep_phrase_inputs(std::string_view timing_id, onnx::SingerRange range,
                            std::vector<synthesis::AcousticInputs> inputs);
    // Those inputs when they were built over `timing_id` for `range`; none
    // otherwise (the mel loop then builds its own).
    std::span<const synthesis::AcousticInputs> phrase_inputs(std::string_view timing_id,
                                                             onnx::SingerRange range) const;
    // complete_f0_artifact of a selected-F0 artifact over those frames.
    std::expected<std::reference_wrapper<const std::vector<float>>, StudioFailure> selected_values(
        std::string_view timing_id, std::string_view artifact_id);

    // The definition's phone-plan and engine-score keys, T and P.
    const std::string& phone_plan_key();
    const std::string& engine_score_key();
    std::expected<std::string, StudioFailure> timing_key();
    std::expected<std::string, StudioFailure> predicted_key();
    // S as the later stages see it (selected_f0_key_for_later_stages), M and
    // the stem key.
    std::expected<std::string, StudioFailure> later_selected_key(std::string_view timing_id);
    std::expected<std::string, StudioFailure> mel_key(std::string_view timing_id);
    std::expected<std::string, StudioFailure> stem_key(std::string_view timing_id);

    // The stage's lookup under `key`, announced (emit_cache): `find` asks the
    // store the first time; once a row was found or stored under that key in
    // this run, its id is answered as the hit it now is.
    using Finder = std::function<std::expected<std::optional<std::string>, StudioFailure>()>;
    std::expected<std::optional<std::string>, StudioFailure> lookup(velmora::studio::Stage stage,
                                                                    std::string_view key,
                                                                    const Finder& find);
    // The same for a render-cache row of the stage.
    std::expected<std::optional<std::string>, StudioFailure> lookup_cache(
        velmora::studio::Stage stage, std::string_view key);
    // Notes the row stored under `key`; answers its id.
    std::string stored(velmora::studio::Stage stage, std::string_view key, std::string id);
    // The id found or stored for the stage in this run, if any.
    std::optional<std::string> known(velmora::studio::Stage stage, std::string_view key) const;

  private:
    // Forgets what was made over another timing artifact than `timing_id`.
    void use_timing(std::string_view timing_id);

    struct Row {
        std::string key;
        std::string id;
    };

    std::shared_ptr<CommittedTrack> committed_;  // keeps `definition` alive
    FingerprintMemo own_fingerprints_;
    FingerprintMemo& fingerprints_;
    DefinitionFacts own_facts_;
    DefinitionFacts& facts_;
    std::string timing_id_;
    std::shared_ptr<const score::Score> timed_;
    std::optional<std::uint64_t> frames_;
    std::optional<std::pair<std::string, std::vector<float>>> selected_values_;
    struct PhraseInputs {
        onnx::SingerRange range;
        std::vector<synthesis::AcousticInputs> inputs;
    };
    std::optional<PhraseInputs> phrase_inputs_;
    std::optional<std::string> timing_key_;
    std::optional<std::string> predicted_key_;
    std::optional<std::string> later_selected_key_;
    std::optional<std::string> mel_key_;
    std::optional<std::string> stem_key_;
    std::map<velmora::studio::Stage, Row> rows_;
};

}  // namespace quorvantel::studio::detail
