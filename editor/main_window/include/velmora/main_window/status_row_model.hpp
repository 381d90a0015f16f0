#pragma once

// The status row's items as plain values (`status_row_model` over
// `StatusRowInputs`), with the failure rows above it (failure_notices.hpp),
// the status its cancel button writes
// (`cancel_status_text`) and the task counter of the render status strip
// (`task_counter_text`). Calls no ImGui function.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/workers/task_coordinator.hpp"

namespace velmora::main_window {

struct StatusRowInputs {
    bool unsaved_edits = false;
    bool audition_stale = false;
    bool has_audition_tracks = false;
    bool show_dev_tools = false;
    std::string_view status;
    // The foreground task's record, when there is one and it was found.
    const workers::TaskRecord* foreground = nullptr;
    bool cancel_raised = false;  // a lane's cancel counter is raised
    std::uint8_t active_channel = 0;
    std::size_t active_notes = 0;
    std::uint32_t ppq = 480;
    std::size_t plan_messages = 0;
    // ExchangeWarnings::count: the last import's and export's warnings,
    // counted with the plan messages.
    std::size_t exchange_warnings = 0;
    // FailureNotices::rows: the failures kept in sight.
    std::vector<std::string_view> failures;
    // A save that left voices without a render source.
    std::optional<std::string_view> save_warning;
};

struct StatusRowModel {
    // One row each above the status row, in the theme's error colour.
    std::vector<std::string> failures;
    // One row below them, in the theme's warning colour.
    std::optional<std::string> save_warning;
    bool unsaved_mark = false;  // "●"
    bool stale = false;         // "SOUND STALE"
    bool rebuild = false;       // "Rebuild stems"
    bool dev_marker = false;    // "DBG"
    std::string status;
    std::optional<std::string> cancel;  // "Cancel" or "Force stop"
    std::string summary;                // "Ch {} · {} notes · PPQ {}"
    std::optional<std::string> warn;    // "{} warn": plan messages and exchange warnings
};

inline constexpr std::string_view kStaleText = "SOUND STALE";
inline constexpr std::string_view kStaleHover =
    "Cached audition audio does not match the current project; rebuild stems";
inline constexpr std::string_view kRebuildText = "Rebuild stems";
inline constexpr std::string_view kRebuildHover =
    "Audition audio is stale; click to render fresh stems";

[[nodiscard]] StatusRowModel status_row_model(const StatusRowInputs& in);

// "Force stopping engine…" when the cancel escalated, else "Cancelling render…".
[[nodiscard]] std::string_view cancel_status_text(bool escalated);

// "{running} running · {queued} queued": Running and Cancelling records, then
// Queued ones.
[[nodiscard]] std::string task_counter_text(
    const std::map<workers::TaskId, workers::TaskRecord>& records);

}  // namespace velmora::main_window
