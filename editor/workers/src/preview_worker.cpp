/*
 * Plans previews on a background thread: jobs enter through one channel, and results return
 * through another that the owner polls without blocking. Waiting jobs collapse to the newest, so
 * there can be fewer results than jobs, and each result carries the generation of the job it
 * answers. The owner and the thread share an atomic stop flag; stopping sets it, drops the job
 * sender to wake the thread, and then joins.
 */
#include "velmora/workers/preview/preview_worker.hpp"

#include <fmt/format.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"

namespace velmora::workers::preview {

namespace {

// A failed plan is still an answer: it carries a message and an empty but non-null event list, so
// a reader can dereference `events` either way. A job without a document is planned as an empty
// score.
PreviewResult plan(const PreviewJob& job, const PreviewPlanner& planner) {
    PreviewResult result;
    result.generation = job.generation;
    const project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    auto source = job.document
                      ? planner(*job.document, score::MidiChannel{job.channel}, settings)
                      : planner(score::ScoreDocument{}, score::MidiChannel{job.channel}, settings);
    if (!source) {
        result.messages.push_back(fmt::format("Language plan: {}", source.error().display()));
        result.events = std::make_shared<const std::vector<sinsy::PhoneEvent>>();
        return result;
    }
    result.events =
        std::make_shared<const std::vector<sinsy::PhoneEvent>>(std::move(source->phone_events));
    return result;
}

}  // namespace

// The flag is read after each wait and again after planning, so a stop request discards an answer
// that has just been computed. Planning itself is not interrupted.
void run_preview_loop(base::Receiver<PreviewJob> jobs, const base::Sender<PreviewResult>& results,
                      const PreviewPlanner& planner, const std::atomic<bool>& stopping) {
    while (true) {
        auto job = jobs.recv();
        if (!job || stopping.load()) {
            return;
        }
        // Only the newest waiting job is planned; the ones it replaces go
        // unanswered.
        for (auto newer = jobs.try_recv(); newer; newer = jobs.try_recv()) {
            job = std::move(newer);
        }
        PreviewResult answer = plan(*job, planner);
        if (stopping.load()) {
            return;
        }
        // A receiver that is gone drops the answer; the loop goes on.
        (void)results.send(std::move(answer));
        // Comes after the send, so the result is already in the channel when the repaint is
        // requested.
        if (job->repaint) {
            job->repaint->request_repaint();
        }
    }
}

PreviewWorker PreviewWorker::spawn() {
    return spawn_with(&project::vocal_render_source_with_settings);
}

PreviewWorker PreviewWorker::spawn_with(PreviewPlanner planner) {
    auto [job_sender, job_receiver] = base::unbounded_channel<PreviewJob>();
    auto [result_sender, result_receiver] = base::unbounded_channel<PreviewResult>();
    // Held by shared_ptr because the worker object and the thread both use the flag, and the
    // worker may be moved while the thread runs.
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = base::spawn_named_thread(
            std::string(kPreviewThreadName),
            [jobs = std::move(job_receiver), results = std::move(result_sender),
             planner = std::move(planner), stopping]() mutable {
                // An exception that left the thread's function would end the whole process through
                // std::terminate.
                try {
                    run_preview_loop(std::move(jobs), results, planner, *stopping);
                } catch (...) {
                    // The results channel closes; the worker is gone.
                    diagnostics::record_escaped_exception(std::current_exception());
                }
            });
    } catch (const std::system_error&) {
        diagnostics::panic("spawn preview worker");
    }
    return PreviewWorker(std::move(job_sender), std::move(result_receiver), std::move(stopping),
                         std::move(thread));
}

PreviewWorker::~PreviewWorker() {
    stop();
}

// The join waits for a plan in progress to finish. The check on stopping_ covers a moved-from
// worker, and the joinable test lets the destructor run this again after an explicit stop.
void PreviewWorker::stop() {
    if (stopping_) {
        stopping_->store(true);
    }
    // The thread waiting for a job wakes once its only sender is gone.
    jobs_.reset();
    results_.close();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// True means the job was queued, not that it will be answered, since a newer job may replace it.
bool PreviewWorker::send(PreviewJob job) const {
    return jobs_.send(std::move(job)).has_value();
}

std::optional<PreviewResult> PreviewWorker::try_recv() {
    auto result = results_.try_recv();
    if (!result) {
        // Once a disconnect has been seen the flag stays set; an empty channel alone does not set
        // it.
        gone_ = gone_ || result.error() == base::RecvError::Disconnected;
        return std::nullopt;
    }
    return std::move(*result);
}

}  // namespace velmora::workers::preview
