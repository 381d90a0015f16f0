#pragma once

// A stand-in job for the job front's tests: a kind, what the runner should do
// with it, and an optional hold that keeps it running until released.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/base/channel.hpp"
#include "velmora/workers/job_kind.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::workers::testing {

// Keeps the jobs that carry it running until `release` (or the hold's end).
class Hold {
  public:
    Hold() {
        auto [tx, rx] = base::unbounded_channel<int>();
        tx_ = std::move(tx);
        rx_ = std::make_shared<base::Receiver<int>>(std::move(rx));
    }
    void release() { tx_.reset(); }
    std::shared_ptr<base::Receiver<int>> gate() const { return rx_; }

  private:
    base::Sender<int> tx_;
    std::shared_ptr<base::Receiver<int>> rx_;
};

struct StandInJob {
    JobKind kind = JobKind::RescanPlugins;
    std::string name;
    bool pitch = false;
    std::uint8_t channel = 0;
    std::shared_ptr<base::Receiver<int>> hold;  // waits for the hold's release
};

struct StandInResult {
    OutcomeKind kind = OutcomeKind::Completed;
    std::string message;
};

struct StandInProgress {
    TaskId task = 0;
    float fraction = 0.0F;
    std::string text;
};

struct StandInTraits {
    using Job = StandInJob;
    using Result = StandInResult;
    using Progress = StandInProgress;

    static JobKind kind(const Job& job) { return job.kind; }
    static bool pitch(const Job& job) { return job.pitch; }
    static std::string label(const Job& job) { return std::string(job_label(job.kind, job.pitch)); }
    static std::uint8_t channel(const Job& job) { return job.channel; }
    static ResultOutcome outcome(const Result& result) { return {result.kind, result.message}; }
    static Result failed(std::string message) { return {OutcomeKind::Failed, std::move(message)}; }
    static TaskId progress_task(const Progress& p) { return p.task; }
    static float progress_fraction(const Progress& p) { return p.fraction; }
    static std::string_view progress_text(const Progress& p) { return p.text; }
};

inline StandInJob job(JobKind kind, std::string name, const Hold* hold = nullptr) {
    StandInJob out{kind, std::move(name), false, 0, nullptr};
    if (hold != nullptr) {
        out.hold = hold->gate();
    }
    return out;
}

inline void wait_for_hold(const StandInJob& job) {
    if (job.hold) {
        (void)job.hold->recv_for(std::chrono::seconds(5));
    }
}

}  // namespace velmora::workers::testing
