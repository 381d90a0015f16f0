/*
 * Drains the job lanes on each call of poll and turns what comes out into status text, render
 * progress, bake state and results for the sink. Progress events are shown first, while
 * completions are collected and handled afterwards: a stem export goes on to its next phase under
 * the same task, and other results go to the sink with their origin. When a task other than the
 * tracked foreground one reaches the sink, the visible state is saved before and put back after. A
 * deferred result is delivered last, once the engine lane is empty.
 */
#include "velmora/app/job_poller.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/stage_keys/stage_keys.hpp"

namespace velmora::app {
namespace {

using render_data::BakePhase;
using render_data::BakeStatus;

// Stops at the maximum instead of wrapping to zero.
void add_saturating(std::uint64_t& counter) {
    if (counter != UINT64_MAX) {
        ++counter;
    }
}

// Moves the tracked voice's bake status on by a pitch report of its track.
void apply_f0_progress(std::optional<BakeStatus>& bake, const workers::F0Progress& f0) {
    if (!bake) {
        bake = BakeStatus{.track_id = f0.track_id, .phrase = std::nullopt};
    }
    if (bake->track_id != f0.track_id) {
        return;
    }
    if (f0.stage == studio::Stage::SelectedF0) {
        bake->total_frames = std::max(bake->total_frames, f0.total_frames);
        bake->ready_frames = std::max(bake->ready_frames, bake->total_frames);
        bake->phrase.reset();
        bake->phase = BakePhase::Ready;
    } else if (f0.stage == studio::Stage::PredictedF0) {
        const std::uint64_t total = std::max(bake->total_frames, f0.total_frames);
        bake->total_frames = total;
        const std::uint64_t start = std::min(total, f0.first_frame);
        // Phrases count only in forward order. With 1000 frames in total and 400 ready, a report
        // of 400 to 600 shows that phrase as baking and leaves ready at 400, while a report
        // starting at 200 moves neither the phrase nor the ready count.
        if (start >= bake->ready_frames) {
            // An end before the start gives an empty phrase, and an end past the total is cut to
            // it.
            const std::uint64_t end = std::min(f0.end_frame >= start ? f0.end_frame : start, total);
            bake->phase = BakePhase::Baking;
            bake->ready_frames = start;
            bake->phrase = render_data::BakePhrase{start, end};
        }
    }
}

// The visible state, saved while an untracked task's result runs through the sink and restored
// afterwards.
struct Snapshot {
    std::string status;
    std::string label;
    float progress;
    bool active;
    bool indeterminate;
    std::optional<BakeStatus> bake_status;
};

}  // namespace

void JobPoller::show_progress(const IoWorker& io, const PollTargets& targets,
                              workers::IoProgress& event,
                              settings::RenderProgress::Clock::time_point now) {
    settings::RenderProgress& render = targets.render_progress;
    if (event.log) {
        // The event is drained and goes no further: its texts move to the log.
        render.push_owned(settings::map_log_level(static_cast<std::uint8_t>(event.log->level)),
                          std::move(event.log->target), std::move(event.log->message), now);
    }
    if (event.cache) {
        add_saturating(event.cache->hit ? state.cache_hits : state.cache_misses);
        const std::string_view stage = stage_keys::stage_text(event.cache->stage);
        const std::string_view outcome = event.cache->hit ? " cache hit" : " cache miss";
        std::string line;
        line.reserve(event.cache->track_id.size() + 4 + stage.size() + outcome.size());
        line.append(event.cache->track_id);
        line.append(" · ");
        line.append(stage);
        line.append(outcome);
        render.push_owned(settings::RenderLogLevel::Debug, std::nullopt, std::move(line), now);
    }
    // Log and cache lines are taken from any task's event, but only the tracked task may move the
    // status, progress and bake band.
    if (event.task_id != state.tracked_task) {
        return;
    }
    if (event.f0_progress) {
        apply_f0_progress(targets.bake_status, *event.f0_progress);
    }
    if (!event.message.empty()) {
        const workers::TaskRecord* record = io.tasks().find(event.task_id);
        targets.status = event.message;
        render.set_progress(record != nullptr ? record->progress : event.fraction, event.message,
                            now);
    }
}

bool JobPoller::cancel_task(IoWorker& io, workers::TaskId task) {
    // The request is remembered whatever io answers, so poll can still stop a stem export between
    // two phases.
    state.cancel_requested.insert(task);
    return io.cancel_task(task);
}

// A stem export runs as prepare, render, write, and each of the first two results yields the job
// that follows. Any other result returns empty and counts as final.
std::optional<workers::IoJob> JobPoller::next_phase(const workers::IoResult& result) {
    if (const auto* prepared = std::get_if<workers::StemExportPrepared>(&result)) {
        return workers::RenderStemExport{prepared->plan};
    }
    if (const auto* rendered = std::get_if<workers::StemExportRendered>(&result)) {
        return workers::WriteStemExport{rendered->plan, rendered->rendered};
    }
    return std::nullopt;
}

void JobPoller::poll(IoWorker& io, const PollTargets& targets, const ResultSink& sink,
                     settings::RenderProgress::Clock::time_point now) {
    settings::RenderProgress& render = targets.render_progress;
    const std::optional<workers::TaskId> foreground = io.foreground_task();
    if (!foreground) {
        state.tracked_task.reset();
    } else if (state.tracked_task != foreground) {
        state.tracked_task = foreground;
        // Reached only when the foreground task changes, so render progress is not begun again on
        // each poll.
        if (const workers::TaskRecord* record = io.tasks().find(*foreground);
            record != nullptr && (record->state == workers::TaskState::Running ||
                                  record->state == workers::TaskState::Cancelling)) {
            render.begin(record->label, now);
        }
    }

    // A task that ended without a result (cancelled while waiting) leaves
    // its kind and its cancel request here; every other ended task's result
    // was handed on already.
    const auto ended = [&](workers::TaskId task) {
        const workers::TaskRecord* record = io.tasks().find(task);
        return record == nullptr || workers::is_terminal(record->state);
    };
    std::erase_if(kinds_, [&](const auto& entry) { return ended(entry.first); });
    std::erase_if(state.cancel_requested, ended);

    // Each event is shown as it is drained, right after the job front has
    // applied it to its task record: the record's fraction is then the
    // event's own, clamped. The completions wait until every lane's
    // progress is drained, in a list that keeps its room between frames.
    std::vector<Completion>& completions = completions_;
    completions.clear();
    io.poll([&](workers::IoProgress&& event) { show_progress(io, targets, event, now); },
            [&](workers::TaskId task, workers::IoResult&& result) {
                completions.push_back({task, std::move(result)});
            });

    for (Completion& done : completions) {
        const workers::TaskRecord* record = io.tasks().find(done.task);
        const bool tracked = done.task == state.tracked_task;
        std::optional<Snapshot> snapshot;
        // Saved before the sink runs, because result handlers write the status and bake status
        // without asking which task is tracked.
        if (!tracked) {
            snapshot = Snapshot{targets.status, render.label,         render.progress,
                                render.active,  render.indeterminate, targets.bake_status};
        }
        if (targets.settings_save != nullptr && record != nullptr &&
            record->label == workers::kind_info(workers::JobKind::SaveSettings).label) {
            targets.settings_save->task_ended(
                done.task, std::holds_alternative<workers::SettingsSaved>(done.result));
        }
        if (auto next = next_phase(done.result)) {
            if (state.cancel_requested.contains(done.task)) {
                // No transition enters Cancelling, so the request would be lost here.
                (void)io.cancel_between_phases(done.task);
                // The replaced result falls through to the sink, so this cancel is reported like
                // any other.
                done.result = workers::Cancelled{};
            } else if (const workers::JobKind kind = workers::job_kind(*next);
                       auto continued =
                           io.continue_task(done.task, std::move(*next), targets.repaint)) {
                // The next phase has a kind of its own, which must be stored for its result to
                // reach the sink with the right origin. The finished phase itself is not sent to
                // the sink.
                kinds_[done.task] = kind;
                continue;
            } else {
                const std::string text = workers::submit_error_text(continued.error());
                // The task ends here without a sink call, so its cancel request and kind are
                // dropped by hand and the error is shown directly.
                io.fail_task(done.task, text);
                state.cancel_requested.erase(done.task);
                kinds_.erase(done.task);
                targets.status = text;
                render.label = text;
                render.active = false;
                render.push_target(settings::RenderLogLevel::Error, std::nullopt, text, now);
                continue;
            }
        }
        // With no task record the lane falls back to Filesystem, and with no entry in kinds_ the
        // kind stays empty.
        ResultOrigin origin{
            .task = done.task,
            .lane = record != nullptr ? record->lane : workers::TaskLane::Filesystem,
            .kind = std::nullopt};
        if (const auto kind = kinds_.find(done.task); kind != kinds_.end()) {
            origin.kind = kind->second;
            kinds_.erase(kind);
        }
        sink(std::move(done.result), origin);
        // Looked up afresh, since the sink may submit or cancel tasks and so change the records.
        record = io.tasks().find(done.task);
        if (record != nullptr && workers::is_terminal(record->state)) {
            state.cancel_requested.erase(done.task);
            if (tracked) {
                if (record->state == workers::TaskState::Completed) {
                    render.progress = 1.0F;
                }
                render.active = false;
            }
        }
        if (snapshot) {
            targets.status = std::move(snapshot->status);
            render.label = std::move(snapshot->label);
            render.progress = snapshot->progress;
            render.active = snapshot->active;
            render.indeterminate = snapshot->indeterminate;
            targets.bake_status = std::move(snapshot->bake_status);
        }
    }

    completions.clear();

    // Checked after the completions, so engine results drained in this call land before the
    // deferred one.
    const auto& engine = io.lane_of(workers::TaskLane::Engine);
    if (state.deferred && engine.idle() && engine.waiting().size() == 0) {
        // Moved out and reset before the sink runs, so a result the sink defers again is not wiped
        // by the reset.
        auto [result, origin] = std::move(*state.deferred);
        state.deferred.reset();
        sink(std::move(result), origin);
    }
}

}  // namespace velmora::app
