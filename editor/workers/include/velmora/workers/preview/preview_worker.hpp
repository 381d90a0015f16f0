#pragma once

// The preview worker: a background thread that turns the current document
// into the phone plan of one voice channel while the user types, so that the
// language module never runs on the UI thread. It only plans (the channel's
// render source): no engine, no inference, no project file.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/channel.hpp"
#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"
#include "velmora/workers/queue.hpp"

namespace velmora::workers::preview {

inline constexpr std::string_view kPreviewThreadName = "velmora-preview";

// One request.
struct PreviewJob {
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint64_t generation = 0;  // chosen by the sender, echoed in the answer
    RepaintHandle repaint;         // asked for a repaint once answered; may be empty
    std::uint8_t channel = 0;      // the voice channel to plan
};

// One answer.
struct PreviewResult {
    std::vector<std::string> messages;  // empty on success; one text on failure
    std::shared_ptr<const std::vector<sinsy::PhoneEvent>> events;  // empty on failure
    std::uint64_t generation = 0;
};

// What the worker plans a job with: vocal_render_source_with_settings in the
// program; tests put their own in.
using PreviewPlanner =
    std::function<std::expected<project::VocalRenderSource, project::ProjectError>(
        const score::ScoreDocument&, score::MidiChannel, const project::VocalRenderSettings&)>;

class PreviewWorker {
  public:
    // Starts the thread "velmora-preview" over two unbounded channels. A
    // thread that cannot be started stops the program with "spawn preview
    // worker".
    static PreviewWorker spawn();
    static PreviewWorker spawn_with(PreviewPlanner planner);

    PreviewWorker(PreviewWorker&&) noexcept = default;
    PreviewWorker& operator=(PreviewWorker&&) = delete;
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;
    // Stops the thread (see stop).
    ~PreviewWorker();

    // Never blocks. False once the thread is gone or stopped.
    bool send(PreviewJob job) const;

    // The next answer, without waiting; nothing when none is queued.
    std::optional<PreviewResult> try_recv();

    // Whether try_recv found the thread gone (ended by a fault, or stopped)
    // with no answer left: a job under way then is never answered.
    [[nodiscard]] bool gone() const { return gone_; }

    // Refuses further jobs, drops the waiting ones and returns once the
    // thread has ended: a plan under way is finished first and its answer is
    // dropped, so nothing the planner reads is in use afterwards. A second
    // call does nothing.
    void stop();

  private:
    PreviewWorker(base::Sender<PreviewJob> jobs, base::Receiver<PreviewResult> results,
                  std::shared_ptr<std::atomic<bool>> stopping, std::thread thread)
        : jobs_(std::move(jobs)),
          results_(std::move(results)),
          stopping_(std::move(stopping)),
          thread_(std::move(thread)) {}

    base::Sender<PreviewJob> jobs_;
    base::Receiver<PreviewResult> results_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread thread_;
    bool gone_ = false;
};

// The thread's loop, on the calling thread: waits for a job, takes every
// further waiting job in its place, plans the newest with
// VocalRenderSettings::cpu(1), sends its answer ("Language plan: {}" with the
// ProjectError's text on failure), asks the job's repaint handle for a frame,
// and goes on until every job sender is gone or `stopping` is set; once it is
// set, no further job is planned and a plan under way is not answered.
void run_preview_loop(base::Receiver<PreviewJob> jobs, const base::Sender<PreviewResult>& results,
                      const PreviewPlanner& planner, const std::atomic<bool>& stopping);

}  // namespace velmora::workers::preview
