/*
 * Turns a vocal track definition into RON text and back, checks its values, and derives the cache
 * keys of its two language stages. One enum numbers the keys and a table of names follows the same
 * numbering; reader and writer both go through them, so a new key has to be added to the enum, the
 * table, the read switch and the write list together. Reading does not validate: a caller that
 * needs the ranges kept runs validate() after from_ron_str(). The key methods only gather the
 * inputs and leave the hashing to free functions.
 */
#include "velmora/track/definition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "velmora/language/ron_form.hpp"
#include "velmora/ron/json.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::track {

namespace {

// Given to both the writer and the reader, so a change here also changes which stored texts can be
// read back.
constexpr std::string_view kRecordName = "VocalTrackDefinition";

// The keys in declared order: the order of writing and the reader's table.
enum Key : std::size_t {
    // Counts from zero, because each enumerator is used directly as an index into kFields.
    kSchema,
    kLabels,
    kAuthoredTrack,
    kPhonePlan,
    kEngineScore,
    kTimingEdits,
    kModelPath,
    kThreads,
    kProvider,
    kModelId,
    kModelVersion,
    kRuntimeId,
    kRuntimeVersion,
    kTimingProvider,
    kPitchProvider,
    kMelspecProvider,
    kVocoderProvider,
    kPitchSeed,
    kPitchInfluenceEnabled,
    kPitchInfluenceAmount,
    kPitchInfluencePolicy,
    kVietnameseToneWeight,
    kVietnameseToneShape,
    kPitchExpression,
    kSelectedF0Artifact,
    kLanguage,
    kLanguageFallbacks,
    kLanguageModuleId,
    kLanguageModuleVersion,
    kLanguageModuleHash,
    kPluginParameters,
    kPluginLayers,
    kPluginLayersExplicit,
    kGain,
    kPan,
    kMute,
    kSolo,
    // Must stay last: its value is the number of keys above it, 37, and sizes kFields.
    kKeyCount,
};

// Row and enumerator have to agree by position: kPitchSeed is 17, and row 17 is "pitch_seed".
// Swapping two rows still compiles, but then values are stored and read under each other's names.
constexpr ron::Field kFields[kKeyCount] = {
    {"schema"},
    {"labels"},
    {"authored_track"},
    {"phone_plan"},
    {"engine_score"},
    {"timing_edits"},
    {"model_path"},
    {"threads"},
    {"provider"},
    {"model_id"},
    {"model_version"},
    {"runtime_id"},
    {"runtime_version"},
    {"timing_provider"},
    {"pitch_provider"},
    {"melspec_provider"},
    {"vocoder_provider"},
    {"pitch_seed"},
    {"pitch_influence_enabled"},
    {"pitch_influence_amount"},
    {"pitch_influence_policy"},
    {"vietnamese_tone_weight"},
    {"vietnamese_tone_shape"},
    {"pitch_expression"},
    {"selected_f0_artifact"},
    {"language"},
    {"language_fallbacks"},
    {"language_module_id"},
    {"language_module_version"},
    {"language_module_hash"},
    {"plugin_parameters"},
    {"plugin_layers"},
    {"plugin_layers_explicit"},
    {"gain"},
    {"pan"},
    {"mute"},
    {"solo"},
};

// Takes a real key only; kKeyCount would index one past the end of the table.
std::string_view key_name(Key key) {
    return kFields[key].name;
}

// Both ends belong to the range, so 0 and 1 pass while 1.01, -0.1, NaN and the infinities fail.
bool unit_interval(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

// ---- the record

ron::Status read_field(ron::Reader& r, VocalTrackDefinition& d, std::size_t index) {
    // The index is the position in kFields that read_struct matched, which is why it can be cast
    // straight to a Key. The switch has no default, so a compiler that checks enum switches can
    // point out a key without a case.
    switch (static_cast<Key>(index)) {
        case kSchema:
            return r.read(d.schema);
        case kLabels:
            return r.read(d.labels);
        case kAuthoredTrack:
            // Structured values go to a read_ron overload, plain ones to the reader's own read().
            return language::read_ron(r, d.authored_track);
        case kPhonePlan:
            return language::read_ron(r, d.phone_plan);
        case kEngineScore:
            return language::read_ron(r, d.engine_score);
        case kTimingEdits:
            return language::read_ron(r, d.timing_edits);
        case kModelPath:
            return r.read(d.model_path);
        case kThreads:
            return r.read(d.threads);
        case kProvider:
            return r.read(d.provider);
        case kModelId:
            return r.read(d.model_id);
        case kModelVersion:
            return r.read(d.model_version);
        case kRuntimeId:
            return r.read(d.runtime_id);
        case kRuntimeVersion:
            return r.read(d.runtime_version);
        case kTimingProvider:
            return r.read(d.timing_provider);
        case kPitchProvider:
            return r.read(d.pitch_provider);
        case kMelspecProvider:
            return r.read(d.melspec_provider);
        case kVocoderProvider:
            return r.read(d.vocoder_provider);
        case kPitchSeed:
            return r.read(d.pitch_seed);
        case kPitchInfluenceEnabled:
            return r.read(d.pitch_influence_enabled);
        case kPitchInfluenceAmount:
            return r.read(d.pitch_influence_amount);
        case kPitchInfluencePolicy:
            return language::read_ron(r, d.pitch_influence_policy);
        case kVietnameseToneWeight:
            return r.read(d.vietnamese_tone_weight);
        case kVietnameseToneShape:
            return read_ron(r, d.vietnamese_tone_shape);
        case kPitchExpression:
            return r.read(d.pitch_expression);
        case kSelectedF0Artifact:
            return r.read(d.selected_f0_artifact);
        case kLanguage:
            return r.read(d.language);
        case kLanguageFallbacks:
            return r.read(d.language_fallbacks);
        case kLanguageModuleId:
            return r.read(d.language_module_id);
        case kLanguageModuleVersion:
            return r.read(d.language_module_version);
        case kLanguageModuleHash:
            return r.read(d.language_module_hash);
        case kPluginParameters:
            return read_ron(r, d.plugin_parameters);
        case kPluginLayers:
            return read_ron(r, d.plugin_layers);
        case kPluginLayersExplicit:
            return r.read(d.plugin_layers_explicit);
        case kGain:
            return r.read(d.gain);
        case kPan:
            return r.read(d.pan);
        case kMute:
            return r.read(d.mute);
        // The last key is read after the switch, which gives every path through the function a
        // return value; kKeyCount is listed only to complete the enum.
        case kSolo:
        case kKeyCount:
            break;
    }
    return r.read(d.solo);
}

// The name comes from kFields and not from a literal, so a key is spelled the same in writing and
// in reading.
template <class T>
void write_field(ron::Writer& w, Key key, const T& value) {
    w.field(key_name(key), value);
}

// Nested records are written by their own writers.
template <class T>
void write_record_field(ron::Writer& w, Key key, const T& value) {
    // The key has to go out before its value. The write_ron that fits T is picked by overload
    // resolution, with argument-dependent lookup adding the overloads declared beside the value's
    // own types.
    w.key(key_name(key));
    write_ron(w, value);
}

// Hands over all the keys in the order of the enum, empty optionals included. The fixed order
// matters beyond looks: DefinitionMemo recognises a definition by a digest of its text, so a
// changed order makes the same values count as a new text.
void write_definition(ron::Writer& w, const VocalTrackDefinition& d) {
    using language::write_ron;
    using track::write_ron;
    w.begin_struct(kRecordName);
    write_field(w, kSchema, d.schema);
    write_field(w, kLabels, d.labels);
    write_record_field(w, kAuthoredTrack, d.authored_track);
    write_record_field(w, kPhonePlan, d.phone_plan);
    write_record_field(w, kEngineScore, d.engine_score);
    write_record_field(w, kTimingEdits, d.timing_edits);
    write_field(w, kModelPath, d.model_path);
    write_field(w, kThreads, d.threads);
    write_field(w, kProvider, d.provider);
    write_field(w, kModelId, d.model_id);
    write_field(w, kModelVersion, d.model_version);
    write_field(w, kRuntimeId, d.runtime_id);
    write_field(w, kRuntimeVersion, d.runtime_version);
    write_field(w, kTimingProvider, d.timing_provider);
    write_field(w, kPitchProvider, d.pitch_provider);
    write_field(w, kMelspecProvider, d.melspec_provider);
    write_field(w, kVocoderProvider, d.vocoder_provider);
    write_field(w, kPitchSeed, d.pitch_seed);
    write_field(w, kPitchInfluenceEnabled, d.pitch_influence_enabled);
    write_field(w, kPitchInfluenceAmount, d.pitch_influence_amount);
    write_record_field(w, kPitchInfluencePolicy, d.pitch_influence_policy);
    write_field(w, kVietnameseToneWeight, d.vietnamese_tone_weight);
    write_record_field(w, kVietnameseToneShape, d.vietnamese_tone_shape);
    write_field(w, kPitchExpression, d.pitch_expression);
    write_field(w, kSelectedF0Artifact, d.selected_f0_artifact);
    write_field(w, kLanguage, d.language);
    write_field(w, kLanguageFallbacks, d.language_fallbacks);
    write_field(w, kLanguageModuleId, d.language_module_id);
    write_field(w, kLanguageModuleVersion, d.language_module_version);
    write_field(w, kLanguageModuleHash, d.language_module_hash);
    // Calls write_ron here and not through write_record_field: the using-declarations at the top
    // of this function are visible to this call but not inside that template.
    w.key(key_name(kPluginParameters));
    write_ron(w, d.plugin_parameters);
    write_record_field(w, kPluginLayers, d.plugin_layers);
    write_field(w, kPluginLayersExplicit, d.plugin_layers_explicit);
    write_field(w, kGain, d.gain);
    write_field(w, kPan, d.pan);
    write_field(w, kMute, d.mute);
    write_field(w, kSolo, d.solo);
    w.end_struct();
}

// Shared by the pretty and the compact form, which differ only in the config passed in. A failure
// in writing surfaces at finish(), as the error of the result.
ron::Result<std::string> write_text(const VocalTrackDefinition& d, ron::WriterConfig config) {
    ron::Writer w(std::move(config));
    write_definition(w, d);
    return w.finish();
}

// Names the key as it stands in the stored text, for example "pitch_influence_amount must be
// between 0 and 1".
TrackError range_error(Key key) {
    return TrackError::invalid(fmt::format("{} must be between 0 and 1", key_name(key)));
}

}  // namespace

// Keeps the count between 1 and 12: 0 processors give 1 worker, 8 give 8, and 32 give 12. The
// count is an argument, so the result does not depend on the machine.
std::uint32_t default_workers_for(std::uint32_t processors) {
    return processors == 0 ? 1 : std::min<std::uint32_t>(processors, 12);
}

// hardware_concurrency() may return 0 when the count cannot be found out, which is the zero case
// handled above.
std::uint32_t default_workers() {
    return default_workers_for(std::thread::hardware_concurrency());
}

// Stops at the first rule broken, so the error tells of one problem even when there are several.
// Nothing is corrected or clamped.
std::expected<void, TrackError> VocalTrackDefinition::validate() const {
    // The maximum itself is allowed; only a larger seed fails.
    if (pitch_seed > kMaxPitchSeed) {
        return std::unexpected(TrackError::invalid(
            fmt::format("pitch seed {} exceeds {}", pitch_seed, kMaxPitchSeed)));
    }
    if (!unit_interval(pitch_influence_amount)) {
        return std::unexpected(range_error(kPitchInfluenceAmount));
    }
    if (!unit_interval(vietnamese_tone_weight)) {
        return std::unexpected(range_error(kVietnameseToneWeight));
    }
    // The shape reports only yes or no, so the message has to cover all its ranges at once.
    if (!vietnamese_tone_shape.is_valid()) {
        return std::unexpected(TrackError::invalid(
            "Vietnamese tone attack, release, plateau, and easing must be finite and in range"));
    }
    // A missing policy is valid. A failing one has its own error flattened to text, because
    // callers here receive only a TrackError.
    if (pitch_influence_policy) {
        if (language::ValidationResult r = pitch_influence_policy->validate(); !r) {
            return std::unexpected(TrackError::invalid(r.error().display()));
        }
    }
    // The engine score is demanded, and checked, only under this schema; a definition with another
    // schema passes without one. The presence test has to come first, since the next check
    // dereferences the optional.
    if (schema == kTrackDefinitionSchema) {
        if (!engine_score) {
            return std::unexpected(TrackError::invalid("v2 vocal track has no engine score"));
        }
        if (language::ValidationResult r = engine_score->validate(); !r) {
            return std::unexpected(TrackError::invalid(r.error().display()));
        }
    }
    return {};
}

ron::Result<std::string> VocalTrackDefinition::to_ron_pretty() const {
    return write_text(*this, ron::WriterConfig::stored());
}

ron::Result<std::string> VocalTrackDefinition::to_ron_string() const {
    return write_text(*this, ron::WriterConfig::compact());
}

// Parses into a local definition that is returned only on success, so a caller does not see one
// filled halfway when a later key fails.
ron::Result<VocalTrackDefinition> VocalTrackDefinition::from_ron_str(std::string_view text) {
    // Built here, so missing keys take this machine's defaults.
    VocalTrackDefinition d;
    VELMORA_RON_TRY(ron::read_document(text, [&](ron::Reader& r) {
        return r.read_struct(kRecordName, kFields,
                             [&](std::size_t index) { return read_field(r, d, index); });
    }));
    return d;
}

// The result borrows from this definition: authored_track, plugin_parameters and phone_plan are
// plain pointers into it. It must not outlive the definition, nor be kept across a change to those
// members. An empty optional becomes a null pointer, which the key functions hash as a JSON null.
LanguageStageInputs VocalTrackDefinition::language_stage_inputs() const {
    return LanguageStageInputs{
        .language_module_id = language_module_id,
        .language_module_version = language_module_version,
        .language_module_hash = language_module_hash,
        .language = language,
        .language_fallbacks = language_fallbacks,
        .authored_track = authored_track ? &*authored_track : nullptr,
        .plugin_parameters = &plugin_parameters,
        .phone_plan = phone_plan ? &*phone_plan : nullptr,
        .timing_edits = timing_edits,
    };
}

std::string VocalTrackDefinition::phone_plan_cache_key() const {
    // The track:: is needed, because inside the class the bare name finds this member, which takes
    // no arguments. The temporary inputs live until the call returns, and the key is a string of
    // its own.
    return track::phone_plan_cache_key(language_stage_inputs());
}

// Covers the phone plan and the timing edits besides the inputs of the phone plan key, so an edit
// to the timing changes this key and leaves the other alone.
std::string VocalTrackDefinition::engine_score_cache_key() const {
    return track::engine_score_cache_key(language_stage_inputs());
}

}  // namespace velmora::track
