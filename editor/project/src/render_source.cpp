/*
 * Builds what is needed to render one channel's voice: a checked track definition and its phone
 * events. The work runs in two stages. voice_inputs gathers the cast, the language module, the
 * channel's own copy of the score, the model folder and the plugin layers; plan_voice then
 * compiles the score and fills the definition from those inputs and the render settings alone. The
 * entry points differ in whether they load the plugin registry themselves or take one from the
 * caller. Failures come back as ProjectError values, and the first one ends the work.
 */
#include "velmora/project/render_source.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "folder_metadata.hpp"
#include "pitch_expression_payload.hpp"
#include "render_source_with_registry.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins/store/package_loader.hpp"
#include "velmora/project/render_phone_events.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/store/error.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "voice_layers.hpp"

namespace velmora::project {

namespace fs = std::filesystem;

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

ProjectError planning(const surface::PlanError& error) {
    return ProjectError::Planning{error.display()};
}

float clamp_unit(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

struct PitchInfluence {
    bool enabled = false;
    float amount = 0.0f;
};

// The cast's own policy decides alone; otherwise an amount of its own, then
// the older tone weight, stand for the amount.
PitchInfluence resolve_pitch_influence(const score::VocalCast& cast) {
    // With the policy set, the older tone weight is not consulted at all; an amount of 1.4 is
    // taken as 1.0.
    if (cast.pitch_influence_policy) {
        return {cast.pitch_influence_enabled, clamp_unit(cast.pitch_influence_amount)};
    }
    // Without the policy, a nonzero tone weight also switches the influence on: amount 0.3, flag
    // off and weight 0.5 give enabled with 0.3. The test uses the absolute value, so a negative
    // amount enters here too and is clamped to 0.
    if (std::abs(cast.pitch_influence_amount) > kEpsilon) {
        return {cast.pitch_influence_enabled || std::abs(cast.vietnamese_tone_weight) > kEpsilon,
                clamp_unit(cast.pitch_influence_amount)};
    }
    // Only the tone weight is set, so it serves as the amount and the flag is ignored.
    if (std::abs(cast.vietnamese_tone_weight) > kEpsilon) {
        return {true, clamp_unit(cast.vietnamese_tone_weight)};
    }
    return {cast.pitch_influence_enabled, 0.0f};
}

}  // namespace

// The cast's own model path wins; failing that, the model id held in the cast id is looked up
// under the models folder. An empty path means that no model was found, which voice_without_model
// relies on.
fs::path cast_model_folder(const score::VocalCast& cast) {
    fs::path folder = canonical_model_path(cast.model_path);
    if (!folder.empty()) {
        return folder;
    }
    const std::optional<std::string> model_id = score::voices::model_id_from_cast_id(cast.cast_id);
    // The id is joined to the models folder only if it is a single path component, so that it
    // names a direct child of that folder.
    if (!model_id || !score::voices::is_single_path_component(*model_id)) {
        return {};
    }
    return canonical_model_path((paths::AppPaths::discover().models_dir() / *model_id).string());
}

// Gives a message for the first listed track that has notes but no model folder, or nullopt if
// there is none. Ids that do not name a voice track are skipped, not reported.
std::optional<std::string> voice_without_model(const score::ScoreDocument& doc,
                                               std::span<const std::string> track_ids) {
    constexpr std::string_view prefix = "voice-";
    for (const std::string& track_id : track_ids) {
        unsigned number = 0;
        const char* end = track_id.data() + track_id.size();
        // The number must run to the end of the id: "voice-12" gives 12, while "voice-1a" stops at
        // the letter and is skipped. For "voice-" or a number too large for unsigned, from_chars
        // leaves number at 0, which the range test rejects.
        if (!track_id.starts_with(prefix) ||
            std::from_chars(track_id.data() + prefix.size(), end, number).ptr != end ||
            number < 1 || number > 16) {  // the sixteen MIDI channels
            continue;
        }
        // Track numbers count from 1 and channels from 0, so "voice-1" is channel 0.
        const score::MidiChannel channel{static_cast<std::uint8_t>(number - 1)};
        if (std::ranges::none_of(
                doc.notes, [&](const score::Note& note) { return note.channel == channel; })) {
            continue;  // nothing to sing: the render finds no definition
        }
        const score::VocalCast cast = channel_cast(doc, channel);
        if (cast_model_folder(cast).empty()) {
            return fmt::format(
                "{} has no voice model: choose one in the Casts dialog (View › Casts…)",
                cast.display_name(channel));
        }
    }
    return std::nullopt;
}

namespace {

// One edited note is enough to make plan_voice leave the cast's timing edits aside.
bool has_note_timing_edits(const score::ScoreDocument& channel_doc) {
    return std::ranges::any_of(channel_doc.notes,
                               [](const score::Note& note) { return note.has_timing_edits(); });
}

}  // namespace

std::expected<VocalRenderSource, ProjectError> vocal_render_source(const score::ScoreDocument& doc,
                                                                   score::MidiChannel channel,
                                                                   std::size_t threads) {
    return vocal_render_source_with_settings(doc, channel, VocalRenderSettings::cpu(threads));
}

plugins::store::PluginRegistry load_plugin_registry() {
    // Made once, on the first call, and shared by later loads, so describe answers outlast the
    // registry they were obtained for.
    static plugins::store::DescribeMemo describe_memo;
    plugins::store::LoadOptions options;
    options.describe_memo = &describe_memo;
    return plugins::store::load_registry(paths::AppPaths::discover().plugins_dir(), options);
}

std::expected<VocalRenderSource, ProjectError> vocal_render_source_with_settings(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings) {
    // The registry is declared before the modules, which keep a reference to it, and so is
    // destroyed after them.
    const plugins::store::PluginRegistry registry = load_plugin_registry();
    LanguageModules modules(registry);
    return render_source_with_registry(doc, channel, settings, registry, modules);
}

std::expected<VocalRenderSource, ProjectError> render_source_with_registry(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings, const plugins::store::PluginRegistry& registry,
    LanguageModules& modules) {
    VELMORA_TRY(const VoiceInputs inputs, voice_inputs(doc, channel, registry, modules));
    return plan_voice(inputs, settings);
}

// Channel 5 of a document with two casts gets cast 0. The result is a copy, so it does not depend
// on the document's lifetime.
score::VocalCast channel_cast(const score::ScoreDocument& doc, score::MidiChannel channel) {
    if (channel.value < doc.casts.size()) {
        return doc.casts[channel.value];
    }
    return doc.casts.empty() ? score::VocalCast{} : doc.casts.front();
}

std::expected<VoiceInputs, ProjectError> voice_inputs(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const plugins::store::PluginRegistry& registry, LanguageModules& modules) {
    return voice_inputs(doc, channel, registry, modules.find(channel_cast(doc, channel)));
}

std::expected<VoiceInputs, ProjectError> voice_inputs(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const plugins::store::PluginRegistry& registry, const FoundModule& found) {
    VoiceInputs inputs;
    inputs.channel = channel;
    inputs.track_id = score::voice_track_id(channel);
    inputs.cast = channel_cast(doc, channel);
    const score::VocalCast& cast = inputs.cast;

    // A failed discovery is stored in found, so each channel that shares the module reports the
    // same planning error.
    if (!found.nozzle) {
        return std::unexpected(planning(found.nozzle.error()));
    }
    // A copy: the voice's parameters are its own.
    inputs.nozzle = *found.nozzle;
    inputs.module_identity = found.identity;
    surface::SorvaneNozzle& nozzle = inputs.nozzle;
    // Parameters already on the nozzle are dropped first, so the voice gets the cast's entry for
    // this plugin id or none. A nozzle without a plugin id keeps an empty set.
    nozzle.parameters.clear();
    if (!nozzle.plugin_id.empty()) {
        if (const auto entry = cast.plugin_parameters.find(nozzle.plugin_id);
            entry != cast.plugin_parameters.end()) {
            nozzle.parameters = entry->second;
        }
    }

    score::ScoreDocument& channel_doc = inputs.channel_doc;
    // The whole document is copied and then narrowed, which carries over the timing fields;
    // erase_if keeps the remaining notes in order. The fields reset below would otherwise make the
    // inputs differ with edits that do not concern this voice.
    channel_doc = doc;
    std::erase_if(channel_doc.notes,
                  [&](const score::Note& note) { return note.channel != channel; });
    const score::ScoreDocument fresh;
    channel_doc.name = fresh.name;
    channel_doc.active_channel = fresh.active_channel;
    channel_doc.meta = fresh.meta;
    channel_doc.next_id = fresh.next_id;
    // The list must reach the channel's own index: with 4 casts and channel 9 it grows to 10, and
    // the cast goes to index 9 even if channel_cast fell back to the first one.
    channel_doc.casts.assign(std::max<std::size_t>(doc.casts.size(), channel.value + 1),
                             score::VocalCast{});
    channel_doc.casts[channel.value] = cast;

    // The folder's metadata is read at this stage because plan_voice takes it from the inputs and
    // does not go back to the folder.
    inputs.model_folder = cast_model_folder(cast);
    inputs.metadata = read_folder_metadata(inputs.model_folder);
    inputs.layers = voice_layers(cast, nozzle.plugin_id, registry);
    return inputs;
}

std::expected<VocalRenderSource, ProjectError> plan_voice(const VoiceInputs& inputs,
                                                          const VocalRenderSettings& settings) {
    const score::ScoreDocument& channel_doc = inputs.channel_doc;
    const score::VocalCast& cast = inputs.cast;
    const surface::SorvaneNozzle& nozzle = inputs.nozzle;
    const bool from_package = !nozzle.plugin_id.empty();

    std::expected<surface::CompiledTrack, surface::PlanError> compiled =
        nozzle.compile_score(channel_doc, inputs.channel);
    if (!compiled) {
        return std::unexpected(planning(compiled.error()));
    }
    // Edits on the notes take precedence: the cast's list applies only when no note has any.
    // finalize then makes a new engine score from the same plan, replacing the compiled one, and
    // the edits are recorded with it.
    if (!has_note_timing_edits(channel_doc) && !cast.timing_edits.empty()) {
        std::expected<language::EngineScore, surface::PlanError> finalized =
            nozzle.finalize(compiled->plan, cast.timing_edits);
        if (!finalized) {
            return std::unexpected(planning(finalized.error()));
        }
        compiled->timing_edits = cast.timing_edits;
        compiled->engine_score = std::move(*finalized);
    }

    FolderMetadata metadata = inputs.metadata;
    // Must run before compiled->plan is moved into the definition below, since the events are read
    // from the plan.
    std::vector<sinsy::PhoneEvent> events = render_phone_events(channel_doc, compiled->plan);
    const PitchInfluence influence = resolve_pitch_influence(cast);

    track::VocalTrackDefinition definition = track::VocalTrackDefinition::defaults();
    definition.authored_track = std::move(compiled->track);
    definition.phone_plan = std::move(compiled->plan);
    definition.engine_score = std::move(compiled->engine_score);
    definition.timing_edits = std::move(compiled->timing_edits);
    definition.model_path = inputs.model_folder.string();
    // Settings need not come from VocalRenderSettings::cpu, so the minimum of one thread is
    // applied here as well.
    definition.threads = std::max<std::size_t>(settings.threads, 1);
    definition.provider = settings.timing_provider;
    definition.model_id = std::move(metadata.model_id);
    definition.model_version = std::move(metadata.model_version);
    definition.runtime_id = settings.runtime_id;
    definition.runtime_version = settings.runtime_version;
    definition.timing_provider = settings.timing_provider;
    definition.pitch_provider = settings.pitch_provider;
    definition.melspec_provider = settings.melspec_provider;
    definition.vocoder_provider = settings.vocoder_provider;
    // A seed above the limit becomes the limit, so all larger seeds give the same value.
    definition.pitch_seed = std::min(cast.pitch_seed, track::kMaxPitchSeed);
    definition.pitch_influence_enabled = influence.enabled;
    definition.pitch_influence_amount = influence.amount;
    definition.pitch_influence_policy = cast.pitch_influence_policy;
    // NaN is caught before the clamp, which has no meaningful result for it, and counts as no tone
    // weight.
    definition.vietnamese_tone_weight =
        std::isnan(cast.vietnamese_tone_weight) ? 0.0f : clamp_unit(cast.vietnamese_tone_weight);
    definition.vietnamese_tone_shape = cast.vietnamese_tone_shape;
    definition.pitch_expression = pitch_expression_payload(channel_doc);
    definition.selected_f0_artifact = cast.selected_f0_artifact;
    definition.language = cast.language.text;
    definition.language_fallbacks.clear();
    for (const score::LanguageId& fallback : cast.language_fallbacks) {
        definition.language_fallbacks.push_back(fallback.text);
    }
    // A module from a package is known by its plugin id; one without falls back to the id in its
    // manifest.
    definition.language_module_id = from_package ? nozzle.plugin_id : nozzle.manifest.module_id;
    definition.language_module_version = nozzle.manifest.module_version;
    definition.language_module_hash = nozzle.manifest.bundle_hash;
    definition.plugin_parameters = cast.plugin_parameters;
    definition.plugin_layers = inputs.layers;
    definition.plugin_layers_explicit = cast.plugin_layers_explicit;
    definition.gain = cast.gain;
    definition.pan = cast.pan;
    definition.mute = cast.mute;
    definition.solo = cast.solo;

    // Checked last, once every field is filled, so no source is returned with a definition that
    // fails validation.
    if (std::expected<void, track::TrackError> valid = definition.validate(); !valid) {
        return std::unexpected(ProjectError::Store{store::StoreError::from_track(valid.error())});
    }
    return VocalRenderSource{inputs.track_id, std::move(definition), std::move(events)};
}

}  // namespace velmora::project
