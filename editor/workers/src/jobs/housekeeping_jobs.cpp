// The Engine lane's housekeeping: the first-run check, dropping the engine
// child, and asking a running child to release its resident models.

#include <fmt/format.h>

#include <utility>

#include "jobs/kind_handlers.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::workers::jobs {

IoResult first_run_inference(const FirstRunInference& job, const JobRun& run) {
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    const FirstRunCheck& check = run.services().first_run;
    if (!check) {
        return Failed{"First-run inference: the job runner was given no first-run check"};
    }
    auto counts = check(job.model_dir, job.runtime_library);
    if (!counts) {
        return Failed{fmt::format("First-run inference: {}", counts.error().display())};
    }
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    return FirstRunPassed{counts->f0_frames, counts->samples};
}

IoResult restart_engine(const RestartEngine& /*job*/, const JobRun& run) {
    // Dropping the child sends Shutdown, waits, then kills it.
    run.engine().reset();
    return EngineRestarted{};
}

IoResult model_keepalive(const ModelKeepalive& job, const JobRun& run) {
    EngineSlot& slot = run.engine();
    if (!slot) {
        return ModelResidencyCleared{};
    }
    // Only read: a missing or old project is an error, never created or
    // migrated here.
    std::uint64_t revision = 0;
    {
        auto store = store::ProjectStore::open_existing(job.project_path);
        if (!store) {
            return Failed{fmt::format("Clear model residency: {}", store.error().display())};
        }
        auto read = store->revision();
        if (!read) {
            return Failed{fmt::format("Clear model residency: {}", read.error().display())};
        }
        revision = *read;
    }
    auto sent = slot->request_streaming(
        revision, studio::RequestKind::ModelSectionsKeepAlive{}, run.cancel_probe(),
        [](const studio::Event&) {}, run.log_sink());
    if (!sent) {
        if (sent.error().is<engine::EngineError::Cancelled>()) {
            return Cancelled{};
        }
        return failure_result(engine_failure("Clear model residency", sent.error()));
    }
    return ModelResidencyCleared{};
}

}  // namespace velmora::workers::jobs
