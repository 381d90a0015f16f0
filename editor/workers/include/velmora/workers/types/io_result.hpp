#pragma once

// What one job ends with: the 27 results, in their fixed order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora/f0fxp/preset.hpp"
#include "velmora/im_export/format_hint.hpp"
#include "velmora/models/model_install.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/score/note.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/workers/types/job_data.hpp"
#include "velmora/workers/types/render_results.hpp"

namespace velmora::workers {

// A dismissed dialog, a cancel check that fired, or an engine request that
// ended cancelled.
struct Cancelled {};

struct ModelInstalled {
    models::ModelInstallOutcome outcome;
};

struct RuntimeInstalled {
    runtime::install::RuntimeInstallOutcome outcome;
};

struct EngineRestarted {};

struct FirstRunPassed {
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
};

struct ModelResidencyCleared {};

struct SettingsSaved {
    settings::AppSettings settings;  // as written
};

struct PluginsRescanned {
    plugins::store::PluginRegistry registry;
};

struct F0FxPresetLoaded {
    std::filesystem::path path;
    f0fxp::F0FxPreset preset;
};

struct F0FxPresetSaved {
    std::filesystem::path path;  // as written
    f0fxp::F0FxPreset preset;
    bool is_default = false;
};

struct ProjectOpened {
    std::filesystem::path path;  // the project file now open
    DocumentSnapshot document;
    project::ProjectIdentity identity;  // the file's, as the open left it
    bool read_only = false;             // read from a folder that cannot be written
};

struct SoundCacheLoaded {
    std::vector<playback::TrackBuffer> tracks;
    std::vector<playback::TrackMix> mixes;
    bool stems_current = false;
    // The voice stems among `tracks` with their audio ids, for the next bake.
    std::vector<HeldStem> held;
};

struct ScoreImported {
    std::filesystem::path path;
    std::vector<std::string> warnings;      // the warnings' messages, in order
    std::optional<std::string> lyric_text;  // absent without a real lyric
    DocumentSnapshot document;
    std::uint64_t note_count = 0;
    std::uint64_t lyric_count = 0;
    bool replace_channel = false;
    std::uint8_t target_channel = 0;  // meaningful with replace_channel
};

struct ScoreChosen {
    std::filesystem::path path;
    std::vector<score::MidiChannel> channels;  // distinct, ascending
    im_export::FormatHint hint;
    SharedBytes bytes;
};

struct ReferenceImported {
    std::filesystem::path path;
    DocumentSnapshot document;
    std::uint8_t channel = 0;
};

struct ReferenceDeleted {
    DocumentSnapshot document;
    std::uint8_t channel = 0;
};

struct ProjectCompacted {
    std::uint64_t rows_removed = 0;
    std::uint64_t size_before = 0;  // bytes
    std::uint64_t size_after = 0;
    std::optional<store::CacheCompaction> workspace;  // when there was one to compact
};

struct ProjectSaved {
    std::filesystem::path path;
    DocumentSnapshot document;
    // The voices saved without a render source (channels counted from 0, in
    // order) and the first one's planning failure.
    std::vector<std::uint8_t> unplanned_channels;
    std::string unplanned_error;
    // The channels the document casts as the reference-audio voice whose
    // recording the saved file does not hold, ascending.
    std::vector<std::uint8_t> missing_references = {};
    // What the save could not tidy (unused reference clips it failed to
    // delete): the save stands.
    std::vector<std::string> warnings = {};
};

struct LabelsExported {
    std::filesystem::path path;
    std::string produced_by;  // "language plugin"
    std::vector<std::string> messages;
    std::uint64_t rows = 0;
    std::uint8_t voice_number = 0;
};

struct PluginFormatExported {
    std::filesystem::path path;
    std::string label;
};

struct StemsExported {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> written;  // in commit order
    StemsBaked rendered;
    DocumentSnapshot document;
};

struct StemExportPrepared {
    StemExportPlan plan;
};

struct StemExportRendered {
    StemExportPlan plan;
    StemsBaked rendered;
};

struct Failed {
    std::string message;
};

struct EngineFailed {
    std::string message;
    studio::FailureCode code{};
};

using IoResult =
    std::variant<Cancelled, ModelInstalled, RuntimeInstalled, EngineRestarted, FirstRunPassed,
                 ModelResidencyCleared, SettingsSaved, PluginsRescanned, F0FxPresetLoaded,
                 F0FxPresetSaved, ProjectOpened, SoundCacheLoaded, ScoreImported, ScoreChosen,
                 ReferenceImported, ReferenceDeleted, ProjectCompacted, ProjectSaved,
                 LabelsExported, PluginFormatExported, PreviewReady, StemsBaked, StemsExported,
                 StemExportPrepared, StemExportRendered, Failed, EngineFailed>;

inline constexpr std::size_t io_result_count = 27;
static_assert(std::variant_size_v<IoResult> == io_result_count);
static_assert(std::is_same_v<std::variant_alternative_t<25, IoResult>, Failed>);

}  // namespace velmora::workers
