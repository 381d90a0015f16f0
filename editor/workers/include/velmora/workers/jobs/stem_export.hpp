#pragma once

// The voice stem export's write phase: every planned stem that was rendered
// is written as a mono 16-bit 48 kHz WAV file beside its target, existing
// targets are moved to backups, the new files renamed onto the targets, and
// any failure rolls back so that the folder holds what it held before.
//
// Beside each target the phase keeps ".{name}.{task}.{tag}.part" and
// ".{name}.{task}.{tag}.backup": {name} is the target's file name (or
// "stem.wav" when it is not UTF-8), {task} the decimal task id and {tag}
// eight lower-case hex digits drawn once per run, so that a backup left by a
// crashed session with the same task id is never reused. A backup is made
// with a rename that never replaces an existing file. Every rename is made
// relative to the export folder, and every target must lie directly in it.
//
// Failures:
//   "Stem target {} is not in the export folder {}"  before anything is written
//   "Open export folder {}: {}"                      (the OS text)
//   "Write mono stem {}: {}"     the temporary file, the store's text
//   "No voice stems available to export"
//   "Backup {}: {}"              the target, the OS text
//   "Commit {}: {}"              the target, the OS text
// A cancel request seen once the temporary files are written ends it with
// Cancelled. A backup that cannot be renamed back during a rollback stays in
// place: it is then the only copy of the replaced file.

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/types/io_job.hpp"
#include "velmora/workers/types/io_result.hpp"

namespace velmora::workers::jobs {

// The calls of the write phase that touch names in the export folder, each
// relative to the folder's open descriptor; tests replace them to make one
// fail.
struct StemFileOps {
    using Rename =
        std::function<std::error_code(int folder, const std::string& from, const std::string& to)>;

    // Moves a target to its backup name; an existing `to` is never replaced.
    Rename backup;
    // Moves a temporary file onto its target, or a backup back onto it.
    Rename replace;
    // The run's eight-digit name tag.
    std::function<std::uint32_t()> tag;

    // renameat2 with RENAME_NOREPLACE, renameat and a random tag.
    [[nodiscard]] static StemFileOps system();
};

// Runs the write phase with the given file operations.
[[nodiscard]] IoResult write_stem_files(WriteStemExport job, const JobRun& run,
                                        const StemFileOps& ops);

}  // namespace velmora::workers::jobs
