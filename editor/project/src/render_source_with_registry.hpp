#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "folder_metadata.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/track/records.hpp"

namespace velmora::project {

// One language module as the voices prepared together found it: the nozzle,
// or the failed discovery, and the module's identity (module_identity of the
// nozzle; empty for a failure).
struct FoundModule {
    std::expected<surface::SorvaneNozzle, surface::PlanError> nozzle;
    std::string identity;
};

// The language modules found for the voices prepared together, by what a
// cast names: its plugin id, else its language, looked up in the registry
// those voices are prepared from (resolve_for_plugin, resolve_for_language),
// so that voices naming the same module share one lookup, as they share one
// load of the plugins folder. A module is made from its resolved package as
// SorvaneNozzle::from_resolved makes it, which runs the module's describe
// call; the process keeps the modules so made by everything that call reads
// (resolved_identity), so a package whose bytes did not change is not
// described again, while every lookup still reads its entry script anew.
class LanguageModules {
  public:
    // `registry` must outlive the modules.
    explicit LanguageModules(const plugins::store::PluginRegistry& registry);

    // The module the cast names, found on first use; a failed discovery is
    // kept and given again.
    [[nodiscard]] const FoundModule& find(const score::VocalCast& cast);

  private:
    const plugins::store::PluginRegistry& registry_;
    std::map<std::pair<bool, std::string>, FoundModule> found_;
};

// Everything a channel's render source is made from, gathered before any
// planning: nothing else is read while the source is built from it
// (plan_voice), so these and the render settings decide the source.
struct VoiceInputs {
    score::MidiChannel channel;
    std::string track_id;  // "voice-{channel + 1}"
    // The document as the channel's planning sees it: the channel's notes in
    // document order, the document's timing (ppq, tempo, tempo map, meter)
    // and the channel's cast at its own index; every other cast default, and
    // the name, active channel, metadata and next id those of a new document.
    score::ScoreDocument channel_doc;
    score::VocalCast cast;  // the channel's cast (the first when fewer)
    // The cast's language module, given the cast's parameters for that
    // package, and its identity.
    surface::SorvaneNozzle nozzle;
    std::string module_identity;
    std::filesystem::path model_folder;  // cast_model_folder of the cast
    FolderMetadata metadata;             // of the model folder
    std::vector<track::PluginLayer> layers;
};

// The channel's cast: the document's cast of the channel, else its first
// (a default cast for a document without casts).
[[nodiscard]] score::VocalCast channel_cast(const score::ScoreDocument& doc,
                                            score::MidiChannel channel);

// The inputs of one channel: its notes and cast, the language module from
// `modules`, the model folder and what it says of itself, and the
// post-pitch layers chosen from `registry`. Failures: Planning (no module).
[[nodiscard]] std::expected<VoiceInputs, ProjectError> voice_inputs(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const plugins::store::PluginRegistry& registry, LanguageModules& modules);

// The same with the module already found for the channel's cast
// (LanguageModules::find). Reads `found` and `registry` only, so that the
// inputs of several channels may be gathered on several threads at once.
[[nodiscard]] std::expected<VoiceInputs, ProjectError> voice_inputs(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const plugins::store::PluginRegistry& registry, const FoundModule& found);

// The render source made from the inputs alone, as
// vocal_render_source_with_settings describes it. Failures: Planning
// (planning or finalising failed); Store (the definition fails its checks).
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> plan_voice(
    const VoiceInputs& inputs, const VocalRenderSettings& settings);

// voice_inputs then plan_voice: vocal_render_source_with_settings with the
// post-pitch layers chosen from `registry` and the language module from
// `modules`, for callers that prepare several voices from one load of the
// plugins folder.
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> render_source_with_registry(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings, const plugins::store::PluginRegistry& registry,
    LanguageModules& modules);

// The registry of the plugins folder of AppPaths::discover(), loaded anew:
// every package is read from disk, and only the describe answers of
// packages whose bytes did not change are kept, for the whole process
// (plugins::store::DescribeMemo).
plugins::store::PluginRegistry load_plugin_registry();

}  // namespace velmora::project
