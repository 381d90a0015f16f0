#pragma once

// The developer tools: the floating "Developer tools" window with the frame
// timing line, the toolkit-panel switches and the job queue, and the
// toolkit's own panel windows it opens (`dev_tools::show`); the texts it
// shows as pure functions (`timing_line`, `cache_text`, `running_text`,
// `pending_line`, `waiting_rows`, `focus_text`) over `IoSnapshot`, the job
// front's queue snapshot with the application's cache counters
// (`make_io_snapshot`). The developer progress controls of the debug panel
// are `show_debug_progress_controls`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/shell/frame_stats.hpp"
#include "velmora/workers/io_worker.hpp"

namespace velmora::shell {

// The job front's queue as the developer tools show it.
struct IoSnapshot {
    workers::QueueSnapshot queue;
    std::uint64_t cache_hits = 0;
    std::uint64_t cache_misses = 0;
};

// The worker's queue snapshot with the cache counters added; nothing of it
// is computed again.
template <class Worker>
[[nodiscard]] IoSnapshot make_io_snapshot(const Worker& worker, std::uint64_t hits,
                                          std::uint64_t misses) {
    return IoSnapshot{worker.queue_snapshot(), hits, misses};
}

namespace dev_tools {

// The toolkit-panel windows' open flags; off at start, not saved.
struct PanelFlags {
    bool settings = false;
    bool inspection = false;
    bool memory = false;
};

inline constexpr float kWindowX = 12.0f;
inline constexpr float kWindowY = 72.0f;
inline constexpr float kWindowWidth = 280.0f;
inline constexpr float kWindowMaxHeight = 480.0f;
inline constexpr const char* kWindowTitle = "Developer tools###velmora_dev_tools";

// "ImGui {last} · avg[10s] {mean} · p99[10s] {p99} · mi[10s] {min} · ma[10s]
// {max}", each with two decimals; "ImGui {last}" without samples; nothing
// before the first recorded frame.
[[nodiscard]] std::optional<std::string> timing_line(const FrameMsStats& stats);
// "{hits}↑ {misses}↓".
[[nodiscard]] std::string cache_text(const IoSnapshot& snapshot);
// The running labels, or "idle".
[[nodiscard]] std::string running_text(const IoSnapshot& snapshot);
// "{waiting} pending · {collapsed} collapsed" when something waits or was
// collapsed; nothing otherwise.
[[nodiscard]] std::optional<std::string> pending_line(const IoSnapshot& snapshot);
// "{n} · {label}" per waiting job, counted from 1.
[[nodiscard]] std::vector<std::string> waiting_rows(const IoSnapshot& snapshot);
// The low 16 bits of the focused widget's id as "{:04X}", or "—".
[[nodiscard]] std::string focus_text(std::optional<std::uint32_t> focused_id);

// The developer tools window and the panel windows whose flags are set, in
// that order; the checkboxes and the panel windows' close buttons change the
// flags in place. `render_log_open` is the render log window's flag.
// `memory_entries` is the size of the application's per-id memory.
void show(PanelFlags& panels, bool& render_log_open, const FrameMsStats& stats,
          const IoSnapshot& snapshot, std::size_t memory_entries);

}  // namespace dev_tools

// The developer progress controls of the debug panel: the fraction slider
// and "clear override"; "begin", "+10%", "finish", "fail" and "open log";
// the "event" field, its text kept in `memory`, and "push".
void show_debug_progress_controls(settings::RenderProgress& progress, foundation::UiMemory& memory);

// The next fraction "+10%" sets: the override or the progress (a NaN
// counting as 0), clamped to 0 … 1, plus 0.1, at most 1.
[[nodiscard]] float step_fraction(const settings::RenderProgress& progress);

// The memory id of the event field's text.
inline constexpr std::string_view kDebugEventText = "debug.event";

}  // namespace velmora::shell
