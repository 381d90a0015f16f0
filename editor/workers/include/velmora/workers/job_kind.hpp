#pragma once

// The background job kinds and, per kind, how the job front queues it: its
// label, its lane, its class, whether it can be cancelled, and which waiting
// jobs it replaces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::workers {

enum class JobKind : std::uint8_t {
    InstallModel,
    InstallRuntime,
    FirstRunInference,
    RestartEngine,
    ModelKeepalive,
    SaveSettings,
    RescanPlugins,
    LoadF0FxPreset,
    SaveF0FxPreset,
    SetDefaultF0FxPreset,
    OpenProject,
    LoadSoundCache,
    ChooseScore,
    ImportPluginFormat,
    ImportScore,
    ImportReference,
    DeleteReferenceVoice,
    CompactProject,
    SaveProject,
    ExportLabels,
    ExportPluginFormat,
    PreviewThroughEngine,
    PreviewInProcess,
    BakeStems,
    PrepareStemExport,
    RenderStemExport,
    WriteStemExport,
};

inline constexpr std::size_t job_kind_count = 27;

// The three job lanes, in the order the job front holds, drains and lists
// them.
enum class TaskLane : std::uint8_t { Filesystem, Engine, Install };

inline constexpr std::size_t lane_count = 3;

// "Filesystem", "Engine" or "Install".
[[nodiscard]] std::string_view lane_name(TaskLane lane);

// The lane thread's name: "velmora-fs", "velmora-engine" or "velmora-install".
[[nodiscard]] std::string_view lane_thread_name(TaskLane lane);

// Ordinary jobs are the user's own; the foreground prefers them over previews
// and background work.
enum class TaskClass : std::uint8_t { Ordinary, Preview, Background };

// Which waiting jobs a new job replaces.
enum class DedupKey : std::uint8_t { None, Preview, Bake, Restart, Settings };

struct KindInfo {
    std::string_view label;
    TaskLane lane;
    TaskClass task_class;
    bool cancellable;
    DedupKey key;
};

namespace kind_table_detail {
using enum TaskLane;
using enum TaskClass;
inline constexpr std::array<KindInfo, job_kind_count> table{{
    {"Install model", Install, Ordinary, true, DedupKey::None},
    {"Install runtime", Install, Ordinary, true, DedupKey::None},
    {"First-run inference", Engine, Ordinary, true, DedupKey::None},
    {"Restart engine", Engine, Background, false, DedupKey::Restart},
    {"Model keepalive", Engine, Background, true, DedupKey::None},
    {"Save settings", Filesystem, Background, false, DedupKey::Settings},
    {"Rescan plugins", Filesystem, Ordinary, true, DedupKey::None},
    {"Load F0 FX preset", Filesystem, Ordinary, true, DedupKey::None},
    {"Save F0 FX preset", Filesystem, Ordinary, true, DedupKey::None},
    {"Set default F0 FX preset", Filesystem, Ordinary, true, DedupKey::None},
    {"Open project", Filesystem, Ordinary, true, DedupKey::None},
    {"Load sound cache", Filesystem, Ordinary, false, DedupKey::None},
    {"Choose score", Filesystem, Ordinary, true, DedupKey::None},
    {"Import plugin format", Filesystem, Ordinary, true, DedupKey::None},
    {"Import score", Filesystem, Ordinary, true, DedupKey::None},
    {"Import reference", Filesystem, Ordinary, true, DedupKey::None},
    {"Delete reference voice", Filesystem, Ordinary, true, DedupKey::None},
    {"Compact project", Filesystem, Ordinary, true, DedupKey::None},
    {"Save project", Filesystem, Ordinary, true, DedupKey::None},
    {"Export labels", Filesystem, Ordinary, true, DedupKey::None},
    {"Export plugin format", Filesystem, Ordinary, true, DedupKey::None},
    {"Preview timing", Engine, Preview, true, DedupKey::Preview},
    {"Preview timing", Engine, Preview, true, DedupKey::Preview},
    {"Bake stems", Engine, Ordinary, true, DedupKey::Bake},
    {"Export voice stems", Filesystem, Ordinary, true, DedupKey::None},
    {"Export voice stems", Engine, Ordinary, true, DedupKey::None},
    {"Export voice stems", Filesystem, Ordinary, true, DedupKey::None},
}};
}  // namespace kind_table_detail

// The kind's queue properties. The label of the two preview kinds is
// "Preview timing"; `job_label` gives "Preview pitch" for a pitch preview.
[[nodiscard]] constexpr const KindInfo& kind_info(JobKind kind) {
    return kind_table_detail::table[static_cast<std::size_t>(kind)];
}

[[nodiscard]] constexpr std::string_view job_label(JobKind kind, bool pitch) {
    if (pitch && kind_info(kind).key == DedupKey::Preview) {
        return "Preview pitch";
    }
    return kind_info(kind).label;
}

}  // namespace velmora::workers
