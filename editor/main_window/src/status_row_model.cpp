/*
 * Builds the texts and flags of the status row from a snapshot of the editor state, and words the
 * cancel message and the task counter. The strings are copied into the model, so it does not
 * depend on the input views afterwards.
 */
#include "velmora/main_window/status_row_model.hpp"

#include <fmt/format.h>

namespace velmora::main_window {

StatusRowModel status_row_model(const StatusRowInputs& in) {
    StatusRowModel m;
    m.failures.assign(in.failures.begin(), in.failures.end());
    if (in.save_warning) {
        m.save_warning = std::string(*in.save_warning);
    }
    m.unsaved_mark = in.unsaved_edits;
    m.stale = in.audition_stale;
    // A rebuild is offered only if there are audition tracks to rebuild.
    m.rebuild = in.audition_stale && in.has_audition_tracks;
    m.dev_marker = in.show_dev_tools;
    m.status = std::string(in.status);
    // A task that is already cancelling keeps its button, so that a second press can force the
    // stop.
    if (in.foreground != nullptr && in.foreground->cancellable &&
        (in.foreground->state == workers::TaskState::Running ||
         in.foreground->state == workers::TaskState::Cancelling)) {
        m.cancel = in.cancel_raised ? "Force stop" : "Cancel";
    }
    // The channel is stored from 0 and shown from 1; the cast makes sure it is formatted as a
    // number.
    m.summary = fmt::format("Ch {} · {} notes · PPQ {}",
                            static_cast<unsigned>(in.active_channel) + 1, in.active_notes, in.ppq);
    // Two plan messages and one exchange warning give "3 warn"; with none, warn stays unset.
    if (const std::size_t warnings = in.plan_messages + in.exchange_warnings; warnings != 0) {
        m.warn = fmt::format("{} warn", warnings);
    }
    return m;
}

std::string_view cancel_status_text(bool escalated) {
    return escalated ? "Force stopping engine…" : "Cancelling render…";
}

std::string task_counter_text(const std::map<workers::TaskId, workers::TaskRecord>& records) {
    std::size_t running = 0;
    std::size_t queued = 0;
    for (const auto& [id, r] : records) {
        // A cancelling task counts as running because it has not ended. Finished tasks are in
        // neither count.
        if (r.state == workers::TaskState::Running || r.state == workers::TaskState::Cancelling) {
            ++running;
        } else if (r.state == workers::TaskState::Queued) {
            ++queued;
        }
    }
    return fmt::format("{} running · {} queued", running, queued);
}

}  // namespace velmora::main_window
