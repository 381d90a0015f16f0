/*
 * Plans a voice, derives from its definition the texts, keys and row ids that staging needs, and
 * tells whether a committed definition would render the same. The finished voice is handed out as
 * a shared pointer to const and may be kept in a memo under the digest of its inputs, so later
 * calls with equal inputs skip the planning. Comparison works on definitions; a committed text is
 * first read back into one through a process-wide memo.
 */
#include "prepared_voice.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "planning_digest.hpp"
#include "velmora/base/try.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::project {

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::string_view kCacheOrigin = "velmora";

// The span borrows the string's bytes, so the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The tolerance is absolute, not scaled to the values. A NaN on either side makes the comparison
// false, and so do two equal infinities, whose difference is NaN.
bool nearly_equal(float a, float b) {
    return std::abs(a - b) < kEpsilon;
}

bool renders_alike(const track::VocalTrackDefinition& committed,
                   const track::VocalTrackDefinition& fresh) {
    if (!nearly_equal(committed.pitch_influence_amount, fresh.pitch_influence_amount) ||
        !nearly_equal(committed.vietnamese_tone_weight, fresh.vietnamese_tone_weight)) {
        return false;
    }
    // The fields that may differ are overwritten in a copy, and the rest is left to the
    // definition's own ==. A gain of 0.5 against 0.8 therefore passes, while a field added to the
    // definition counts as a difference, if its == covers it, until it is overwritten here too.
    track::VocalTrackDefinition a = committed;
    a.pitch_influence_amount = fresh.pitch_influence_amount;
    a.vietnamese_tone_weight = fresh.vietnamese_tone_weight;
    a.gain = fresh.gain;
    a.pan = fresh.pan;
    a.mute = fresh.mute;
    a.solo = fresh.solo;
    return a == fresh;
}

bool text_renders_alike(const std::filesystem::path& project, std::string_view digest,
                        std::string_view text, const track::VocalTrackDefinition& fresh) {
    const ron::Result<std::shared_ptr<const track::VocalTrackDefinition>> read =
        track::DefinitionMemo::shared().read(project, digest, text);
    // A text that cannot be read counts as rendering differently; the read error is dropped.
    return read && renders_alike(**read, fresh);
}

// The steps build on each other: the texts and keys come from the planned definition, and
// stage_rows reads the keys and JSON texts, so it must run after they are set.
std::expected<std::shared_ptr<PreparedVoice>, ProjectError> planned(
    const VoiceInputs& inputs, const VocalRenderSettings& settings) {
    auto voice = std::make_shared<PreparedVoice>();
    VELMORA_TRY(voice->source, plan_voice(inputs, settings));
    const track::VocalTrackDefinition& definition = voice->source.definition;
    ron::Result<std::string> text = definition.to_ron_pretty();
    if (!text) {
        return std::unexpected(ProjectError::Ron{text.error().to_string()});
    }
    voice->ron = std::move(*text);
    voice->definition_hash = store::definition_hash(voice->ron);
    voice->phone_plan_key = definition.phone_plan_cache_key();
    voice->engine_score_key = definition.engine_score_cache_key();
    voice->phone_plan = language::to_compact_json(definition.phone_plan);
    voice->engine_score = language::to_compact_json(definition.engine_score);
    // The provenance can be empty because the ids are made from track id, stage, cache key and
    // payload alone; they hold for whatever provenance staging passes later.
    const std::array<store::NewCacheArtifact, 2> rows = voice->stage_rows({});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        voice->stage_row_ids[i] = store::cache_artifact_id(rows[i].track_id, rows[i].stage,
                                                           rows[i].cache_key, rows[i].payload);
    }
    return voice;
}

}  // namespace

// The order here fixes the order of stage_row_ids, which planned() fills by index.
std::array<store::NewCacheArtifact, 2> PreparedVoice::stage_rows(
    std::string_view provenance) const {
    const std::string_view track_id = source.track_id;
    return {{
        {track_id, track::stage::kPhonePlan, phone_plan_key, kCacheOrigin, track::codec::kJson,
         provenance, bytes_of(phone_plan)},
        {track_id, track::stage::kEngineScore, engine_score_key, kCacheOrigin, track::codec::kJson,
         provenance, bytes_of(engine_score)},
    }};
}

bool PreparedVoice::renders_like(const track::VocalTrackDefinition& committed) const {
    return renders_alike(committed, source.definition);
}

bool PreparedVoice::renders_like(const std::filesystem::path& project,
                                 std::string_view committed_hash,
                                 std::string_view committed_ron) const {
    // Comparing the texts directly picks the path: a foreign text goes to the memo on each call,
    // the voice's own text is settled once below.
    if (committed_ron != ron) {
        return text_renders_alike(project, committed_hash, committed_ron, source.definition);
    }
    // The own text is read back rather than assumed to match, since a NaN in the definition makes
    // the answer false. call_once lets threads sharing the voice wait for one result instead of
    // racing to write it.
    std::call_once(own_text_once_, [&] {
        own_text_renders_like_ =
            text_renders_alike(project, definition_hash, ron, source.definition);
    });
    return own_text_renders_like_;
}

std::expected<std::shared_ptr<const PreparedVoice>, ProjectError> prepare_voice(
    const VoiceInputs& inputs, const VocalRenderSettings& settings, RenderSourceMemo* memo) {
    // An empty digest stands for both no memo and inputs that could not be digested, so the test
    // below also guards the use of `memo`.
    const std::optional<std::string> digest =
        memo != nullptr ? planning_digest(inputs, settings) : std::nullopt;
    if (digest) {
        if (std::shared_ptr<const PreparedVoice> kept = memo->find(*digest)) {
            return kept;
        }
    }
    // A failure returns here, before keep, so it is not remembered and the next call tries again.
    // No lock is held while planning: two threads that miss on the same digest both plan the
    // voice.
    VELMORA_TRY(std::shared_ptr<PreparedVoice> voice, planned(inputs, settings));
    if (digest) {
        memo->keep(*digest, voice);
    }
    return voice;
}

}  // namespace velmora::project
