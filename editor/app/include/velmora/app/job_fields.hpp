#pragma once

#include <filesystem>

#include "velmora/workers/io_worker.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/preview/preview_worker.hpp"

namespace velmora::app {

using IoWorker = workers::IoWorker<workers::IoTraits>;

// The background workers: the preview thread and the three job lanes.
struct JobFields {
    // Starts the preview worker, then the lanes Filesystem, Engine and
    // Install over `runner`; failed jobs are recorded under `data_dir`.
    JobFields(const workers::JobRunner<workers::IoTraits>& runner,
              const std::filesystem::path& data_dir)
        : preview(workers::preview::PreviewWorker::spawn()), io(runner, data_dir) {}

    workers::preview::PreviewWorker preview;
    IoWorker io;
};

}  // namespace velmora::app
