/*
 * Works out one track's stage keys, and the scores, frame counts and F0 values behind them, on
 * first use and keeps them. A late key pulls in the earlier ones: stem needs mel, mel needs
 * selected F0, and these rest on the timing key and the voice fingerprint. Results live at three
 * levels: facts shared through a committed definition, a fingerprint memo that several runs can
 * share, and members of this run. Members made over a timing artifact are dropped when a call
 * names another one. A failed step is not kept, so the next call tries it again.
 */
#include "track_run.hpp"

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/stages.hpp"
#include "stage_support.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio::detail {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;

// The memo is keyed by folder, not by track, so two tracks with the same `model_path` and a shared
// memo cost one fingerprint.
std::expected<std::string, StudioFailure> TrackRun::fingerprint() {
    if (const auto found = fingerprints_.find(definition.model_path);
        found != fingerprints_.end()) {
        return found->second;
    }
    VELMORA_TRY(std::string made, singer_fingerprint(store, definition));
    fingerprints_.emplace(definition.model_path, made);
    return made;
}

// Depends on the definition alone, so it stays in the facts when the timing artifact changes.
std::expected<std::reference_wrapper<const score::Score>, StudioFailure> TrackRun::label_score() {
    if (!facts_.label_score.has_value()) {
        VELMORA_TRY(facts_.label_score, score_for_definition(definition));
    }
    return std::cref(*facts_.label_score);
}

// Must run before a member tied to the timing is read or set. A new member of that sort has to be
// reset here too, or a call for one artifact would get the value of another. `timing_key_` and
// `predicted_key_` stay because they are made without a timing id, and the timed facts stay
// because they carry their own id.
void TrackRun::use_timing(std::string_view timing_id) {
    if (timing_id_ == timing_id) {
        return;
    }
    // Everything below is made over one timing artifact.
    timing_id_ = timing_id;
    timed_ = nullptr;
    frames_.reset();
    selected_values_.reset();
    phrase_inputs_.reset();
    later_selected_key_.reset();
    mel_key_.reset();
    stem_key_.reset();
}

// Looks in this run first, then in the facts, and reads the artifact back only when neither has
// it.
std::expected<std::reference_wrapper<const score::Score>, StudioFailure> TrackRun::timed_score(
    std::string_view timing_id) {
    use_timing(timing_id);
    if (timed_ == nullptr) {
        if (facts_.timed_score.has_value() && facts_.timed_score->first == timing_id) {
            timed_ = facts_.timed_score->second;
        } else {
            VELMORA_TRY(const score::Score& label, label_score());
            VELMORA_TRY(score::Score read, cached_timed_score(store, timing_id, label));
            keep_timed(timing_id, std::move(read));
        }
    }
    return std::cref(*timed_);
}

// `use_timing` comes first: otherwise the next call with this id would see a change of artifact
// and drop the score just set. The run and the facts share one score, so replacing it in the facts
// leaves this run's pointer valid.
void TrackRun::keep_timed(std::string_view timing_id, score::Score timed) {
    use_timing(timing_id);
    timed_ = std::make_shared<const score::Score>(std::move(timed));
    facts_.timed_score.emplace(std::string(timing_id), timed_);
}

// The range is kept alongside because the reset on a new timing id does not notice a changed
// range.
void TrackRun::keep_phrase_inputs(std::string_view timing_id, onnx::SingerRange range,
                                  std::vector<synthesis::AcousticInputs> inputs) {
    use_timing(timing_id);
    phrase_inputs_.emplace(PhraseInputs{range, std::move(inputs)});
}

// Being const, this cannot reset anything and compares the timing id itself. The span points into
// this run, so it ends with the next `keep_phrase_inputs` or a change of timing id.
std::span<const synthesis::AcousticInputs> TrackRun::phrase_inputs(std::string_view timing_id,
                                                                   onnx::SingerRange range) const {
    if (timing_id_ != timing_id || !phrase_inputs_.has_value() ||
        !(phrase_inputs_->range == range)) {
        return {};
    }
    return phrase_inputs_->inputs;
}

std::expected<std::uint64_t, StudioFailure> TrackRun::frames(std::string_view timing_id) {
    use_timing(timing_id);
    if (frames_.has_value()) {
        return *frames_;
    }
    // The same artifact id is the same labels, read over the same
    // definition: the count found before stands without reading them again.
    if (facts_.timed_frames.has_value() && facts_.timed_frames->first == timing_id) {
        frames_ = facts_.timed_frames->second;
        return *frames_;
    }
    VELMORA_TRY(const score::Score& timed, timed_score(timing_id));
    // If counting fails, the call returns here and nothing is written to the facts.
    VELMORA_TRY(frames_, from_engine(timed.frame_count()));
    // The facts hold one count: after artifact a and then b, asking for a again goes back to its
    // timed score.
    facts_.timed_frames.emplace(std::string(timing_id), *frames_);
    return *frames_;
}

// Calling `frames` first also drops values made over another timing artifact. One artifact's
// values are kept, so asking for a second id ends the reference returned for the first.
std::expected<std::reference_wrapper<const std::vector<float>>, StudioFailure>
TrackRun::selected_values(std::string_view timing_id, std::string_view artifact_id) {
    VELMORA_TRY(const std::uint64_t count, frames(timing_id));
    if (!selected_values_.has_value() || selected_values_->first != artifact_id) {
        VELMORA_TRY(std::vector<float> values, complete_f0_artifact(store, track_id, artifact_id,
                                                                    vs::Stage::SelectedF0, count));
        selected_values_.emplace(std::string(artifact_id), std::move(values));
    }
    return std::cref(selected_values_->second);
}

const std::string& TrackRun::phone_plan_key() {
    if (!facts_.phone_plan_key.has_value()) {
        facts_.phone_plan_key = definition.phone_plan_cache_key();
    }
    return *facts_.phone_plan_key;
}

const std::string& TrackRun::engine_score_key() {
    if (!facts_.engine_score_key.has_value()) {
        facts_.engine_score_key = definition.engine_score_cache_key();
    }
    return *facts_.engine_score_key;
}

// Takes no timing id because this key is what the timing artifact is looked up by; the id found is
// then passed to the methods below.
std::expected<std::string, StudioFailure> TrackRun::timing_key() {
    if (!timing_key_.has_value()) {
        VELMORA_TRY(const std::string fingerprinted, fingerprint());
        timing_key_ = timing_key_over(definition, engine_score_key(), fingerprinted);
    }
    return *timing_key_;
}

std::expected<std::string, StudioFailure> TrackRun::predicted_key() {
    if (!predicted_key_.has_value()) {
        VELMORA_TRY(const std::string timing, timing_key());
        VELMORA_TRY(const std::string fingerprinted, fingerprint());
        predicted_key_ = predicted_f0_key_over(definition, timing, fingerprinted);
    }
    return *predicted_key_;
}

// The lookups are handed over as callables, so the store is read only if the key calculation calls
// them.
std::expected<std::string, StudioFailure> TrackRun::later_selected_key(std::string_view timing_id) {
    use_timing(timing_id);
    if (!later_selected_key_.has_value()) {
        VELMORA_TRY(const std::string predicted, predicted_key());
        auto find_predicted =
            [&](std::string_view key) -> std::expected<std::optional<std::string>, StudioFailure> {
            // Uses `known` rather than `lookup`, so working out a key announces no cache event.
            if (auto id = known(vs::Stage::PredictedF0, key)) {
                return id;
            }
            return from_store(
                store.find_cache_id(track_id, velmora::track::stage::kPredictedF0, key));
        };
        auto load_pinned =
            [&](std::string_view id) -> std::expected<std::vector<float>, StudioFailure> {
            VELMORA_TRY(const std::vector<float>& values, selected_values(timing_id, id));
            return values;
        };
        auto post_pitch_key = [&] {
            return hooks::post_pitch_cache_key_from_definition(definition);
        };
        VELMORA_TRY(later_selected_key_,
                    selected_f0_key_for_later_stages(definition, predicted, find_predicted,
                                                     load_pinned, post_pitch_key));
    }
    return *later_selected_key_;
}

// The selected key is fetched before `mel_key_` is tested because that call applies the timing id.
// Testing first would let a call for artifact b return the key kept for a.
std::expected<std::string, StudioFailure> TrackRun::mel_key(std::string_view timing_id) {
    VELMORA_TRY(const std::string selected, later_selected_key(timing_id));
    if (!mel_key_.has_value()) {
        VELMORA_TRY(const std::string timing, timing_key());
        VELMORA_TRY(const std::string fingerprinted, fingerprint());
        mel_key_ = mel_key_over(definition, timing, selected, fingerprinted);
    }
    return *mel_key_;
}

// The same order holds here, through `mel_key`; the later request for the selected key is then
// answered from the run.
std::expected<std::string, StudioFailure> TrackRun::stem_key(std::string_view timing_id) {
    VELMORA_TRY(const std::string mel, mel_key(timing_id));
    if (!stem_key_.has_value()) {
        VELMORA_TRY(const std::string timing, timing_key());
        VELMORA_TRY(const std::string fingerprinted, fingerprint());
        VELMORA_TRY(const std::string selected, later_selected_key(timing_id));
        stem_key_ = stem_key_over(definition, timing, selected, mel, fingerprinted);
    }
    return *stem_key_;
}

// One row is kept per stage, so its key must match too; a row noted under another key counts as
// unknown.
std::optional<std::string> TrackRun::known(vs::Stage stage, std::string_view key) const {
    const auto found = rows_.find(stage);
    if (found == rows_.end() || found->second.key != key) {
        return std::nullopt;
    }
    return found->second.id;
}

// Only hits are noted. After a miss `find` is asked again, so a row stored in the meantime can
// still be found. The lookup is announced on each successful search, repeated hits included, and a
// failing sink fails the lookup.
std::expected<std::optional<std::string>, StudioFailure> TrackRun::lookup(vs::Stage stage,
                                                                          std::string_view key,
                                                                          const Finder& find) {
    std::optional<std::string> id = known(stage, key);
    if (!id.has_value()) {
        VELMORA_TRY(id, find());
        if (id.has_value()) {
            rows_.insert_or_assign(stage, Row{std::string(key), *id});
        }
    }
    return announce_lookup(request, track_id, stage, key, std::move(id), sink);
}

std::expected<std::optional<std::string>, StudioFailure> TrackRun::lookup_cache(
    vs::Stage stage, std::string_view key) {
    return lookup(stage, key, [&] {
        return from_store(store.find_cache_id(track_id, stage_text(stage), key));
    });
}

// Writes nothing to the store; it replaces the stage's noted row, so a later lookup under `key` is
// a hit without calling `find`.
std::string TrackRun::stored(vs::Stage stage, std::string_view key, std::string id) {
    rows_.insert_or_assign(stage, Row{std::string(key), id});
    return id;
}

}  // namespace quorvantel::studio::detail
