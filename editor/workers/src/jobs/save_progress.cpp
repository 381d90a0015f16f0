/*
 * Builds save options whose voice callback reports the planning of voices as the first part of a
 * job's progress, up to the given share.
 */
#include <fmt/format.h>

#include <cstddef>

#include "jobs/kind_handlers.hpp"

namespace velmora::workers::jobs {

project::StagingOptions save_progress(const JobRun& run, float share) {
    project::StagingOptions options;
    // The callback holds a reference to the run and must not outlive it. With a share of 0.5, one
    // of four voices prepared reports 0.125 and the text names voice 2 of 4.
    options.on_voices = [&run, share](std::size_t prepared, std::size_t voices) {
        run.report(share * static_cast<float>(prepared) / static_cast<float>(voices),
                   fmt::format("Saving · planning voice {} of {}", prepared + 1, voices));
    };
    return options;
}

}  // namespace velmora::workers::jobs
