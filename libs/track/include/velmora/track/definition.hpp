#pragma once

// The track unit: the plain track records every program uses: `VocalTrackDefinition` (this header:
// defaults, checks, RON form), plugin layers and parameters, the tone shape and reference settings
// (records.hpp), the language stage keys (language_keys.hpp), the one table of render-cache
// stage and codec texts (stage_texts.hpp) and the definitions this process read, kept by the digest
// of their text (`DefinitionMemo`, definition_memo.hpp); no SQLite, zstd or FLAC.
//
// The per-voice render definition: everything the engine needs to render one
// voice, built by the editor from the voice cast, the render settings, the
// voice model's metadata and the language module's results. It crosses from
// the editor to the engine only as RON text, and the definition hash and
// several cache keys are taken over that text, so both layouts are fixed to
// the byte.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"
#include "velmora/ron/error.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"
#include "velmora/track/error.hpp"
#include "velmora/track/language_keys.hpp"
#include "velmora/track/records.hpp"

namespace velmora::track {

// The schema tag of definitions this build writes; only definitions carrying
// exactly this tag must hold an engine score.
inline constexpr std::string_view kTrackDefinitionSchema = "velmora.track/v2";

// The folder, under "MODELS/", of the voice model a new definition names.
inline constexpr std::string_view kDefaultVoiceFolder = "default-voice";

// The largest pitch seed the pitch model takes (2^24 - 1).
inline constexpr std::uint32_t kMaxPitchSeed = 16777215;

// The logical processor count capped at 12; 1 when the system reports none.
std::uint32_t default_workers();
// The same rule for a given processor count.
std::uint32_t default_workers_for(std::uint32_t processors);

struct VocalTrackDefinition {
    std::string schema{kTrackDefinitionSchema};
    // Legacy full-context labels; rendered only when there is no engine score.
    std::string labels;
    std::optional<language::AuthoredTrack> authored_track;
    std::optional<language::PhonePlan> phone_plan;
    std::optional<language::EngineScore> engine_score;
    std::vector<language::TimingEdit> timing_edits;
    std::string model_path = "MODELS/" + std::string(kDefaultVoiceFolder);
    std::uint64_t threads = default_workers();
    std::string provider = "cpu";
    std::optional<std::string> model_id;
    std::optional<std::string> model_version;
    std::optional<std::string> runtime_id;
    std::optional<std::string> runtime_version;
    // Per-model execution providers; absent means `provider`.
    std::optional<std::string> timing_provider;
    std::optional<std::string> pitch_provider;
    std::optional<std::string> melspec_provider;
    std::optional<std::string> vocoder_provider;
    std::uint32_t pitch_seed = 0;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<language::PitchInfluencePolicy> pitch_influence_policy;
    float vietnamese_tone_weight = 0.0f;
    VietnameseToneShape vietnamese_tone_shape;
    std::optional<std::string> pitch_expression;  // compact JSON text
    std::optional<std::string> selected_f0_artifact;
    std::string language = "vi";
    std::vector<std::string> language_fallbacks;
    std::optional<std::string> language_module_id;
    std::optional<std::string> language_module_version;
    std::optional<std::string> language_module_hash;
    PluginParameters plugin_parameters;
    std::vector<PluginLayer> plugin_layers;
    // When set, `plugin_layers` is used as is even when empty; otherwise an
    // empty list means the plugins' defaults.
    bool plugin_layers_explicit = false;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;

    // The default definition; a default-built definition is the same.
    // `threads` is this machine's default_workers().
    static VocalTrackDefinition defaults() { return {}; }

    // The first failed check as `Invalid`, in this order: the pitch seed,
    // the influence amount, the tone weight, the tone shape, a present
    // policy, and for the current schema tag the engine score. Nothing else
    // is checked; nothing is changed.
    std::expected<void, TrackError> validate() const;

    // The stored layout: CR LF, two-space indentation to level 5, a comma
    // after every laid-out item, no final line end.
    ron::Result<std::string> to_ron_pretty() const;
    // The compact layout: the same tokens on one line without white space.
    ron::Result<std::string> to_ron_string() const;
    // Either layout (any RON of the same shape); missing keys take the
    // default definition's values at the time of reading.
    static ron::Result<VocalTrackDefinition> from_ron_str(std::string_view text);

    // What the language stage keys read; a view into this definition.
    LanguageStageInputs language_stage_inputs() const;
    std::string phone_plan_cache_key() const;
    std::string engine_score_cache_key() const;

    bool operator==(const VocalTrackDefinition&) const = default;
};

}  // namespace velmora::track
