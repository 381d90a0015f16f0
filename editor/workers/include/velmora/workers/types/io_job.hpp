#pragma once

// Every piece of background work as one value: the 27 job kinds with their
// inputs, in the order of the kind table.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/preset.hpp"
#include "velmora/im_export/format_hint.hpp"
#include "velmora/im_export/import_options.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/score/note.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/workers/job_kind.hpp"
#include "velmora/workers/types/job_data.hpp"
#include "velmora/workers/types/render_results.hpp"

namespace velmora::workers {

struct InstallModel {
    std::string model_id;  // the catalogue id
    std::filesystem::path models_dir;
    // The channel whose cast receives the model once it is installed.
    std::optional<score::MidiChannel> assign_channel;
};

struct InstallRuntime {
    std::string runtime_id;  // the catalogue id, such as "onnxruntime"
    std::filesystem::path runtimes_dir;
};

struct FirstRunInference {
    std::filesystem::path model_dir;
    std::filesystem::path runtime_library;
};

struct RestartEngine {};

struct ModelKeepalive {
    std::filesystem::path project_path;  // whose revision the request carries
};

struct SaveSettings {
    settings::AppSettings settings;  // a full copy, taken on the UI thread
    paths::AppPaths paths;           // where settings.ron lives
};

struct RescanPlugins {
    paths::AppPaths paths;
};

struct LoadF0FxPreset {
    f0fxp::F0FxCatalog catalog;  // what a preset is validated against
};

struct SaveF0FxPreset {
    f0fxp::F0FxPreset preset;
    std::string file_name;  // proposed by the save dialog
};

struct SetDefaultF0FxPreset {
    f0fxp::F0FxPreset preset;
    std::filesystem::path path;  // AppPaths::default_f0fxp_path
};

struct OpenProject {};

struct LoadSoundCache {
    std::filesystem::path project_path;  // whose voice stems are loaded
    std::vector<std::string> track_ids;  // "voice-{n}"
    // The channels the document casts as the reference-audio voice: only
    // theirs of the voice channels' reference clips are loaded.
    ChannelSet reference_channels = {};
    // The open project's file, whose reference clips are loaded, when it is
    // not `project_path` (the workspace's stems after an import); absent:
    // `project_path` holds both.
    std::optional<std::filesystem::path> saved_project = std::nullopt;
};

struct ChooseScore {};

struct ImportPluginFormat {
    std::string adapter_id;
    std::string label;
    std::vector<std::string> extensions;
    std::vector<im_export::PluginIoFormat> formats;
};

struct ImportScore {
    std::filesystem::path path;
    std::vector<im_export::PluginIoFormat> formats;
    im_export::ImportOptions options;  // with the format hint
    SharedBytes bytes;
};

// The identity of the user's project file as the editor last read or
// committed it: the jobs that save into that file check against it and
// record their commits; none when absent.
using SharedIdentity = std::shared_ptr<project::KnownIdentity>;

// The input of both reference voice jobs.
struct ReferenceVoiceInput {
    std::filesystem::path project;
    SharedIdentity known;  // the project file's
    std::filesystem::path workspace;
    project::VocalRenderSettings settings;
    DocumentSnapshot document;
    std::uint8_t channel = 0;
};

struct ImportReference : ReferenceVoiceInput {};

struct DeleteReferenceVoice : ReferenceVoiceInput {};

// The render-cache rows a compaction keeps.
inline constexpr std::uint64_t compact_keep_rows = 256;

struct CompactProject {
    std::filesystem::path project_path;
    std::uint64_t keep_rows = compact_keep_rows;  // render-cache rows to keep
    // The workspace, compacted after the project: its render cache keeps the
    // rows the committed definitions and `named_rows` (the last bake's) name.
    std::optional<std::filesystem::path> workspace = std::nullopt;
    std::vector<store::CacheRowKey> named_rows = {};
    // project_path's: with an identity, only the existing file that still
    // holds it is compacted; none when absent.
    SharedIdentity known = nullptr;
    // The channels whose reference clips stay in the project: those the
    // document and its undo history cast as the reference-audio voice. The
    // other voice channels' clips go; absent, no reference clip of the
    // project is touched.
    std::optional<ChannelSet> kept_references = std::nullopt;
};

struct SaveProject {
    std::string file_name;  // proposed: "{name}.velmora"
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> current_path;
    DocumentSnapshot document;
    bool save_as = false;
    SharedIdentity known;  // current_path's; a Save As is not checked
    // The channels the undo history casts as the reference-audio voice: with
    // those the document casts, their reference clips stay in the saved file
    // (or are carried into it from `current_path` by a save elsewhere), and
    // the other voice channels' clips go.
    ChannelSet kept_references = {};
};

struct ExportLabels {
    std::string name;  // the document's name
    DocumentSnapshot document;
    std::uint8_t voice_number = 1;  // the active channel, 1-based
    // The open project's file, which the export never replaces.
    std::optional<std::filesystem::path> project_path;
};

struct ExportPluginFormat {
    // The format's adapter id, or the built-in MIDI or MusicXML hint.
    im_export::FormatHint hint;
    std::string label;
    std::vector<std::string> extensions;
    std::string file_name;
    std::vector<im_export::PluginIoFormat> formats;
    DocumentSnapshot document;
    // The open project's file, which the export never replaces.
    std::optional<std::filesystem::path> project_path;
};

// The export's task name, which its failures begin with too: "Export MIDI"
// and "Export MusicXML" for the built-in formats, else "Export plugin
// format" (its failures then name the format's label after it, "Export
// plugin format (JSON score): …").
[[nodiscard]] inline std::string_view export_task_name(const ExportPluginFormat& job) {
    if (std::holds_alternative<im_export::FormatHint::Midi>(job.hint)) {
        return "Export MIDI";
    }
    if (std::holds_alternative<im_export::FormatHint::MusicXml>(job.hint)) {
        return "Export MusicXML";
    }
    return kind_info(JobKind::ExportPluginFormat).label;
}

struct PreviewThroughEngine {
    std::filesystem::path project_path;  // the workspace project
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    DocumentSnapshot document;
    std::uint64_t generation = 0;
    bool pitch = false;
    std::uint8_t channel = 0;  // 0 to 15
};

struct PreviewInProcess {
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    DocumentSnapshot document;
    std::uint64_t generation = 0;
    SharedF0 cached_raw_f0;  // an earlier in-process pitch preview's raw F0
    bool pitch = false;
    std::uint8_t channel = 0;
};

struct BakeStems {
    std::filesystem::path project_path;
    std::vector<std::string> track_ids;  // in render order
    std::string active_track;            // whose rendered F0 comes back
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    DocumentSnapshot document;
    // The voice stems the editor holds from an earlier bake or the sound
    // cache: a stem the engine answers with under the same audio id is
    // handed back as held, without reading it from the project again.
    std::vector<HeldStem> held;
    // The render-cache rows the voices' definitions named at the last bake:
    // kept by this bake's eviction, so that a return to them (one Undo)
    // finds every stage cached.
    std::vector<store::CacheRowKey> named_rows;
    // The open project's file, whose reference recordings the bake hands
    // back after the stems (the workspace holds none); none for a document
    // never saved, which has no recordings.
    std::optional<std::filesystem::path> saved_project = std::nullopt;
};

struct PrepareStemExport {
    std::filesystem::path project;  // the workspace project
    project::VocalRenderSettings settings;
    std::vector<std::string> track_ids;  // "voice-{n}", ascending
    std::vector<StemTarget> targets;     // one per track id
    std::optional<std::filesystem::path> runtime_library;
    DocumentSnapshot document;
    bool single = false;                         // one target, chosen with a save-file dialog
    std::vector<HeldStem> held;                  // handed to the render's bake
    std::vector<store::CacheRowKey> named_rows;  // likewise
    std::optional<std::filesystem::path> saved_project = std::nullopt;  // likewise
};

struct RenderStemExport {
    StemExportPlan plan;
};

struct WriteStemExport {
    StemExportPlan plan;
    StemsBaked rendered;
};

using IoJob =
    std::variant<InstallModel, InstallRuntime, FirstRunInference, RestartEngine, ModelKeepalive,
                 SaveSettings, RescanPlugins, LoadF0FxPreset, SaveF0FxPreset, SetDefaultF0FxPreset,
                 OpenProject, LoadSoundCache, ChooseScore, ImportPluginFormat, ImportScore,
                 ImportReference, DeleteReferenceVoice, CompactProject, SaveProject, ExportLabels,
                 ExportPluginFormat, PreviewThroughEngine, PreviewInProcess, BakeStems,
                 PrepareStemExport, RenderStemExport, WriteStemExport>;

static_assert(std::variant_size_v<IoJob> == job_kind_count);
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<std::size_t>(JobKind::InstallModel), IoJob>,
              InstallModel>);
static_assert(
    std::is_same_v<
        std::variant_alternative_t<static_cast<std::size_t>(JobKind::SetDefaultF0FxPreset), IoJob>,
        SetDefaultF0FxPreset>);
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<std::size_t>(JobKind::WriteStemExport), IoJob>,
              WriteStemExport>);

// The job's kind: its index in the variant.
[[nodiscard]] inline JobKind job_kind(const IoJob& job) {
    return static_cast<JobKind>(job.index());
}

}  // namespace velmora::workers
