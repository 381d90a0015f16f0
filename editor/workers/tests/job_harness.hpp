#pragma once

// Runs editor jobs as a lane would, on the test thread: a cancel counter, a
// progress channel whose messages the test reads back, an engine slot and
// the runner's services.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "velmora/base/channel.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::workers::testing {

struct JobHarness {
    JobServices services;
    CancelCounter cancel{0};
    std::pair<base::Sender<IoProgress>, base::Receiver<IoProgress>> channel =
        base::unbounded_channel<IoProgress>();
    RepaintHandle repaint;
    EngineSlot engine;
    TaskId task_id = 7;

    IoResult run(IoJob job) {
        IoJobContext context{cancel, channel.first, task_id, repaint, engine};
        return run_io_job(services, std::move(job), context);
    }

    // Every message sent so far.
    std::vector<IoProgress> progress() {
        std::vector<IoProgress> out;
        while (auto message = channel.second.try_recv()) {
            out.push_back(std::move(*message));
        }
        return out;
    }
};

// The message of a Failed result, or "(not Failed)".
inline std::string failed_text(const IoResult& result) {
    if (const auto* failed = std::get_if<Failed>(&result)) {
        return failed->message;
    }
    return "(not Failed: result " + std::to_string(result.index()) + ")";
}

}  // namespace velmora::workers::testing
