// The front of the stage chain: the phone plan and the engine score stored as
// compact JSON, the timing model's timed labels stored as label text (the
// timed score itself kept for the rest of the request), and the timed score
// read back from stored labels.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <utility>

#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stages.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
namespace vb = velmora::base;
using detail::from_engine;
using detail::from_store;
using detail::invalid_project;
using velmora::track::VocalTrackDefinition;

namespace {

// Stores a text artifact of the chain (origin "quorvantel", not pinned) with
// its parents, then reports the stage done; answers the new artifact's id.
std::expected<std::string, StudioFailure> store_text_stage(
    const velmora::store::ProjectStore& store, const vs::Request& request,
    std::string_view track_id, Stage stage, std::string_view key, std::string_view codec,
    std::string_view text, std::initializer_list<std::string_view> parents, const EventSink& sink) {
    // The parents are written as provenance text, which records the artifacts this one was made
    // from; the phone plan passes an empty list because it is the first stage.
    const std::string provenance = parents_ron(parents);
    velmora::store::NewCacheArtifact artifact;
    artifact.track_id = track_id;
    artifact.stage = stage_text(stage);
    artifact.cache_key = key;
    artifact.origin = kEngineOrigin;
    artifact.codec = codec;
    artifact.provenance_ron = provenance;
    artifact.payload = detail::text_bytes(text);
    // Progress 1.0 is sent only after the store has taken the artifact, so a failed write never
    // shows the stage as done. If sending the progress fails, the caller gets that failure
    // although the row is already stored.
    VELMORA_TRY(velmora::store::CacheArtifact stored, from_store(store.put_cache(artifact)));
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, stage, 1.0F, sink));
    return std::move(stored.artifact_id);
}

}  // namespace

std::expected<std::string, StudioFailure> StageChain::ensure_phone_plan_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    const EventSink& sink) {
    // This entry point takes no token from its caller, so a fresh one that nobody can cancel fills
    // the place the run needs.
    return over_definition(request, track_id, definition, progress::CancellationToken(), sink,
                           std::bind_front(&StageChain::phone_plan_stage, this));
}

std::expected<std::string, StudioFailure> StageChain::ensure_engine_score_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    const EventSink& sink) {
    // The engine score stage makes the phone plan first, so this call can store two artifacts, yet
    // it answers only the id of the score.
    return over_definition(request, track_id, definition, progress::CancellationToken(), sink,
                           std::bind_front(&StageChain::engine_score_stage, this));
}

// Unlike the two functions above, this one takes the caller's token, because the timing stage may
// load a model and run inference, and it checks for a cancel in between.
std::expected<std::string, StudioFailure> StageChain::ensure_timing_for_definition(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    return over_definition(request, track_id, definition, cancel, sink,
                           std::bind_front(&StageChain::timing_stage, this));
}

// The same timing stage, run over the track's committed definition instead of one the caller hands
// in.
std::expected<std::string, StudioFailure> StageChain::ensure_timing(
    const vs::Request& request, std::string_view track_id,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    return over_committed(request, track_id, cancel, sink,
                          std::bind_front(&StageChain::timing_stage, this));
}

// First link of the chain: it looks its key up, and only on a miss writes the plan out as JSON.
// The stages after it call back through this one, so asking for timing is enough to have the plan
// and the score stored as well.
std::expected<std::string, StudioFailure> StageChain::phone_plan_stage(detail::TrackRun& run) {
    const VocalTrackDefinition& definition = run.definition;
    const std::string& key = run.phone_plan_key();
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::PhonePlan, key));
    if (cached.has_value()) {
        return *cached;
    }
    // Reached only on a cache miss. A definition without a plan is refused here instead of being
    // stored as an empty artifact.
    if (!definition.phone_plan.has_value()) {
        return std::unexpected(invalid_project("v2 definition has no phone plan"));
    }
    // The language library's compact writer cannot fail, so "phone plan
    // JSON: {}" never arises here.
    const std::string json = velmora::language::to_compact_json(*definition.phone_plan);
    VELMORA_TRY(std::string id,
                store_text_stage(store_, run.request, run.track_id, Stage::PhonePlan, key,
                                 velmora::track::codec::kJson, json, {}, run.sink));
    // The new id goes back through the run, together with its stage and key, so the run knows of
    // the row that was just written.
    return run.stored(Stage::PhonePlan, key, std::move(id));
}

// Second link: it needs the phone plan's artifact id as its parent, so the plan stage runs first
// even when the score itself turns out to be cached.
std::expected<std::string, StudioFailure> StageChain::engine_score_stage(detail::TrackRun& run) {
    const VocalTrackDefinition& definition = run.definition;
    VELMORA_TRY(const std::string plan_id, phone_plan_stage(run));
    const std::string& key = run.engine_score_key();
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::EngineScore, key));
    if (cached.has_value()) {
        return *cached;
    }
    if (!definition.engine_score.has_value()) {
        return std::unexpected(invalid_project("v2 definition has no engine score"));
    }
    // The score is validated before it is written out, so one that fails the check never becomes
    // an artifact that the timing stage would name as its parent. On a cache hit this step is not
    // reached.
    if (auto valid = definition.engine_score->validate(); !valid) {
        return std::unexpected(invalid_project(valid.error().display()));
    }
    const std::string json = velmora::language::to_compact_json(*definition.engine_score);
    VELMORA_TRY(std::string id,
                store_text_stage(store_, run.request, run.track_id, Stage::EngineScore, key,
                                 velmora::track::codec::kJson, json, {plan_id}, run.sink));
    return run.stored(Stage::EngineScore, key, std::move(id));
}

// Third link, and the first that needs a voice model. It makes the engine score, looks the timing
// key up, and on a miss runs the timing model over the label score and stores the result as label
// text. A hit returns before any model section is acquired.
std::expected<std::string, StudioFailure> StageChain::timing_stage(detail::TrackRun& run) {
    const VocalTrackDefinition& definition = run.definition;
    const vs::Request& request = run.request;
    const std::string_view track_id = run.track_id;
    VELMORA_TRY(const std::string score_id, engine_score_stage(run));
    // The fingerprint ties the model section acquired below to the content of the voice folder.
    VELMORA_TRY(const std::string fingerprint, run.fingerprint());
    VELMORA_TRY(const std::string key, run.timing_key());
    VELMORA_TRY(const auto cached, run.lookup_cache(Stage::Timing, key));
    if (cached.has_value()) {
        return *cached;
    }
    // Sent only on a miss, so a cached timing reports no start of work here. The matching 1.0
    // comes from store_text_stage once the labels are stored.
    VELMORA_TRY_VOID(emit_stage_progress(request, track_id, Stage::Timing, 0.0F, run.sink));

    VELMORA_TRY(const std::string identity,
                sections_.acquire(request, track_id, definition, fingerprint, ModelSection::Timing,
                                  run.cancel, run.sink));
    // Gathers the steps that can fail between acquiring the section and using it, so that a single
    // place below frees the section for all of them. A step added here that returned straight from
    // the stage instead would leave the section held.
    auto prepared = [&]() -> std::expected<std::string, StudioFailure> {
        VELMORA_TRY_VOID(run.label_score());
        return inference_device_for_section(definition, ModelSection::Timing);
    }();
    if (!prepared) {
        sections_.release_transient(identity);
        return std::unexpected(std::move(prepared.error()));
    }
    // The lambda above already made the label score and checked it for failure, so this second
    // call is read without another check.
    const score::Score& label_score = run.label_score()->get();
    StudioObserver observer(*prepared, request, track_id, run.cancel, run.sink);
    VELMORA_TRY(score::Score timed,
                sections_.with_section<TimingModel>(identity, [&](const TimingModel& model) {
                    return model.infer_with_observer(label_score, observer);
                }));
    // Checked after inference and before the labels are written, so a cancelled request stores no
    // timing artifact.
    if (run.cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    // Only the text form goes into the cache; the score itself is handed to the run below, so
    // later stages of this request need not parse the text again.
    VELMORA_TRY(const std::string lab, from_engine(output::score_to_lab(timed)));
    VELMORA_TRY(std::string id,
                store_text_stage(store_, request, track_id, Stage::Timing, key,
                                 velmora::track::codec::kUtf8, lab, {score_id}, run.sink));
    // What reading the stored labels back would give: the label score with
    // the boundaries of `timed`, which is how the timing loop made it.
    run.keep_timed(id, std::move(timed));
    return run.stored(Stage::Timing, key, std::move(id));
}

// Reads the artifact by its id, checks that it is text, and lays its boundaries over the caller's
// label score. The result has the label score's notes with the timed starts and ends. A missing
// row, another codec, bytes that are not UTF-8 and labels that do not parse each end the read with
// a failure.
std::expected<score::Score, StudioFailure> cached_timed_score(
    const velmora::store::ProjectStore& store, std::string_view timing_artifact_id,
    const score::Score& label_score) {
    VELMORA_TRY(const velmora::store::CacheArtifact artifact,
                from_store(store.cache_by_id(timing_artifact_id)));
    // The codec is compared before the payload is treated as text, so the id of a float artifact,
    // such as an F0 curve, is refused with a clear message.
    if (artifact.codec != velmora::track::codec::kUtf8) {
        return std::unexpected(invalid_project("timing artifact is not UTF-8"));
    }
    const std::string_view text = detail::payload_text(artifact);
    // The codec is only a name stored with the row, so the bytes are checked as well before they
    // reach the label parser.
    if (!vb::is_valid_utf8(text)) {
        return std::unexpected(invalid_project("timing artifact contains invalid UTF-8"));
    }
    // The timed labels lend only their boundaries: the notes come from the
    // label score, so a note that label text cannot carry (a sharp, a
    // negative octave) does not stop the read.
    VELMORA_TRY(const score::Score cached, from_engine(score::parse_timed_labels(text, "input")));
    // Can fail as well, and its failure goes to the caller like a parse error, so a score is
    // returned only when the boundaries could be applied.
    VELMORA_TRY(score::Score timed, from_engine(label_score.with_timed_boundaries(cached.labels)));
    vb::log_event(vb::LogLevel::Debug, kStudioLogTarget, "structured timing cache rehydrated",
                  {{"artifact_id", artifact.artifact_id},
                   {"engine_rows", timed.labels.size()},
                   {"inference_rows", timed.labels.size()}});
    return timed;
}

}  // namespace quorvantel::studio
