#pragma once

// Each frame's drain of the job lanes: progress keeps the status line, the
// render progress, the bake status and the cache counters current, and every
// finished job is handed on with where it came from. Never blocks.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/job_fields.hpp"
#include "velmora/render_data/bake_status.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/settings/settings_save_state.hpp"
#include "velmora/workers/job_kind.hpp"

namespace velmora::app {

// Where a finished job's result came from. The kind is absent for a task
// the application did not submit through its poller.
struct ResultOrigin {
    workers::TaskId task = 0;
    workers::TaskLane lane = workers::TaskLane::Filesystem;
    std::optional<workers::JobKind> kind;

    bool operator==(const ResultOrigin&) const = default;
};

using ResultSink = std::function<void(workers::IoResult, const ResultOrigin&)>;

struct PollState {
    // The foreground task whose progress the status line and the render progress show.
    std::optional<workers::TaskId> tracked_task;
    std::uint64_t cache_hits = 0;  // saturating
    std::uint64_t cache_misses = 0;
    // Ids the user asked to cancel; an id leaves when its task ends.
    std::set<workers::TaskId> cancel_requested;
    // A result held back until the Engine lane runs and waits for nothing.
    std::optional<std::pair<workers::IoResult, ResultOrigin>> deferred;
};

// What polling keeps current, owned by the application.
struct PollTargets {
    std::string& status;
    settings::RenderProgress& render_progress;
    std::optional<render_data::BakeStatus>& bake_status;
    // Handed to the next phase of a multi-phase job.
    workers::RepaintHandle repaint;
    // Told of every "Save settings" task that ends; none in tests that save nothing.
    settings::SettingsSaveState* settings_save = nullptr;
};

class JobPoller {
  public:
    // Remembers the kind of a submitted job until its result is handed on.
    void record_kind(workers::TaskId task, workers::JobKind kind) { kinds_[task] = kind; }

    // Holds `result` back until the Engine lane is idle and empty; a newer
    // one replaces it.
    void defer(workers::IoResult result, const ResultOrigin& origin) {
        state.deferred.emplace(std::move(result), origin);
    }

    // Records the request, then asks the lanes to cancel the task; passes
    // on their answer: true when a waiting task was removed or a running
    // Engine task was asked a second time (the hard cancel).
    bool cancel_task(IoWorker& io, workers::TaskId task);

    // Drains the lanes: the foreground task first, then every progress
    // event, then the completions in arrival order, each to `sink`. A
    // background task's completion leaves the status, the render progress
    // and the bake status as they were. A prepared or rendered stem export
    // goes on to its next phase under the same task, unless the user asked
    // to cancel it. Every line logged is stamped `now`.
    void poll(IoWorker& io, const PollTargets& targets, const ResultSink& sink,
              settings::RenderProgress::Clock::time_point now);

    PollState state;

  private:
    // The next phase of a multi-phase result; none for any other result.
    [[nodiscard]] static std::optional<workers::IoJob> next_phase(const workers::IoResult& result);

    // One drained event: counted, logged, and for the tracked task shown.
    // Takes the event's log texts over.
    void show_progress(const IoWorker& io, const PollTargets& targets, workers::IoProgress& event,
                       settings::RenderProgress::Clock::time_point now);

    struct Completion {
        workers::TaskId task;
        workers::IoResult result;
    };

    std::map<workers::TaskId, workers::JobKind> kinds_;
    std::vector<Completion> completions_;  // one frame's finished jobs
};

}  // namespace velmora::app
