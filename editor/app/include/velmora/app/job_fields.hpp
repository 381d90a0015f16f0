#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "velmora/workers/io_worker.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/preview/preview_worker.hpp"

namespace velmora::app {

using IoWorker = workers::IoWorker<workers::IoTraits>;

// The background workers: the preview thread and the three job lanes.
struct JobFields {
    // Starts the preview worker, over `planner` when given, then the lanes
    // Filesystem, Engine and Install over `runner`; failed jobs are recorded
    // under `data_dir`.
    JobFields(const workers::JobRunner<workers::IoTraits>& runner,
              const std::filesystem::path& data_dir,
              const std::optional<workers::preview::PreviewPlanner>& planner)
        : preview(planner ? workers::preview::PreviewWorker::spawn_with(*planner)
                          : workers::preview::PreviewWorker::spawn()),
          io(runner, data_dir) {}

    workers::preview::PreviewWorker preview;
    IoWorker io;
    // The document handed to a job whose result is measured against it, by
    // task id; the job's result handling forgets the entry.
    std::map<workers::TaskId, workers::DocumentSnapshot> documents;
    // The channel each reference import on its way fills, by task id; the
    // job's result handling forgets the entry.
    std::map<workers::TaskId, std::uint8_t> reference_imports;
};

}  // namespace velmora::app
