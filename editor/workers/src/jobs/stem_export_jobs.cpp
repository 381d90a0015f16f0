// The voice stem export's three phases: the prepare phase on the Filesystem
// lane asks for the destination and confirms overwrites, the render phase on
// the Engine lane bakes the planned stems, and the write phase back on the
// Filesystem lane writes them beside their targets with a rollback.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "jobs/kind_handlers.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/workers/dialog_pick.hpp"
#include "velmora/workers/jobs/bake_stems.hpp"
#include "velmora/workers/jobs/stem_export.hpp"

namespace velmora::workers::jobs {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDialogs = "no file dialogs in this process";

// Has to be called straight after the failed system call, before another call can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Only ASCII capitals are folded, by hand, so the answer does not depend on the locale. ".WAV" and
// ".Wav" match; a name shorter than four bytes cannot.
bool ends_with_wav(std::string_view name) {
    constexpr std::string_view kWav = ".wav";
    if (name.size() < kWav.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kWav.size());
    for (std::size_t i = 0; i < kWav.size(); ++i) {
        const char c = tail[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kWav[i]) {
            return false;
        }
    }
    return true;
}

// The saved single stem: a UTF-8 file name loses every trailing ".wav" (any
// case) and gets one; any other name gets the extension "wav".
fs::path normalised_choice(fs::path chosen) {
    const std::string name = chosen.filename().string();
    if (!name.empty() && base::is_valid_utf8(name)) {
        std::string_view stem = name;
        // Each turn takes off one suffix: "take.WAV.wav" becomes "take.WAV", then "take", and is
        // saved as "take.wav". The name ".wav" leaves an empty stem and comes out as ".wav" again.
        while (ends_with_wav(stem)) {
            stem.remove_suffix(4);
        }
        chosen.replace_filename(std::string(stem) + ".wav");
    } else {
        // Only the last extension is swapped here; the rest of the name keeps its bytes, whatever
        // their encoding.
        chosen.replace_extension("wav");
    }
    return chosen;
}

// A bare file name has an empty parent path, which cannot be opened as a folder, so the current
// folder stands for it.
fs::path folder_of(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The overload with an error code reports trouble without throwing. Links are followed, so a
// dangling link counts as absent here, while StemWriter::exists counts it as present.
bool metadata_readable(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::status(path, error));
}

// The first channel's sample of every whole frame.
std::vector<float> first_channel(std::span<const float> samples, std::size_t width) {
    // The integer division drops an incomplete last frame: 7 samples of width 2 give 3 frames,
    // read from samples 0, 2 and 4. The width must not be 0.
    std::vector<float> mono(samples.size() / width);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = samples[frame * width];
    }
    return mono;
}

// The export folder, open for the renames made relative to it; the prepare
// phase opens it too, so that a folder that is gone fails before anything is
// rendered, with the same text.
std::expected<base::UniqueFd, std::string> open_export_folder(const fs::path& folder) {
    // O_DIRECTORY makes the call fail when the path names something other than a folder, and
    // O_CLOEXEC keeps the descriptor from passing to programs this process executes.
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(
            fmt::format("Open export folder {}: {}", folder.string(), last_error().message()));
    }
    return fd;
}

// One stem on its way to its target, every name relative to the folder.
struct StemFile {
    // The full path, for messages and for the result; the names below are what the calls relative
    // to the folder take.
    fs::path target;
    std::string target_name;
    std::string part_name;
    // Filled in for each stem, though a file of this name comes into being only when the target
    // already exists.
    std::string backup_name;
};

// Holds references only, so the folder's descriptor and the operations must outlive it. Its
// removals and restores ignore errors, because the outcome of the export is already settled when
// they run.
class StemWriter {
  public:
    StemWriter(const base::UniqueFd& folder, const StemFileOps& ops) : folder_(folder), ops_(ops) {}

    // Ignoring the result also covers a name that is no longer there, which happens when a
    // rollback goes over part files that were already renamed to their targets.
    void remove(const std::string& name) const { (void)::unlinkat(folder_.get(), name.c_str(), 0); }

    void remove_temporaries(const std::vector<StemFile>& files) const {
        for (const StemFile& file : files) {
            remove(file.part_name);
        }
    }

    // Renames the backups back, newest first; one that cannot be renamed
    // back stays as it is.
    void restore(const std::vector<const StemFile*>& backed_up) const {
        for (auto it = backed_up.rbegin(); it != backed_up.rend(); ++it) {
            (void)ops_.replace(folder_.get(), (*it)->backup_name, (*it)->target_name);
        }
    }

    // A symbolic link is not followed: even a dangling one counts as existing, and it is then the
    // link itself that is renamed to the backup name.
    [[nodiscard]] bool exists(const std::string& name) const {
        struct stat status {};
        return ::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }

  private:
    const base::UniqueFd& folder_;
    const StemFileOps& ops_;
};

}  // namespace

// The operations take the folder as a descriptor, so the backup and the later renames reach the
// same folder even if its path changes in between.
StemFileOps StemFileOps::system() {
    StemFileOps ops;
    ops.backup = [](int folder, const std::string& from, const std::string& to) {
        // RENAME_NOREPLACE makes the rename fail when the backup name is taken, so a backup cannot
        // overwrite another file. The replace operation below has no such flag, because it is
        // meant to take the place of whatever has the target name.
        if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) != 0) {
            return last_error();
        }
        return std::error_code();
    };
    ops.replace = [](int folder, const std::string& from, const std::string& to) {
        if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
            return last_error();
        }
        return std::error_code();
    };
    ops.tag = [] {
        std::random_device random;
        return static_cast<std::uint32_t>(random());
    };
    return ops;
}

IoResult prepare_stem_export(PrepareStemExport job, const JobRun& run) {
    // The single export reads the first target for its dialog, so an empty list has to stop here;
    // the folder export only loops over the list.
    if (job.single && job.targets.empty()) {
        return Failed{"No active stem name"};
    }
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return Failed{fmt::format("Export voice stems: {}", kNoDialogs)};
    }
    fs::path chosen;
    fs::path folder;
    if (job.single) {
        auto saved = host->save_file(DialogPick::fixed(FixedDialog::ExportVoiceStems),
                                     job.targets.front().file_name);
        if (!saved) {
            return Cancelled{};
        }
        chosen = normalised_choice(std::move(*saved));
        // Taken from the normalised path, so that the folder and the target in the plan agree.
        folder = folder_of(chosen);
    } else {
        auto picked = host->pick_folder();
        if (!picked) {
            return Cancelled{};
        }
        folder = std::move(*picked);
    }
    // A dialog stays open for as long as the user likes, so the counter is read after the choice
    // and again after the question about overwriting.
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    // The descriptor is closed again at once, as this is only a test; write_stem_files opens the
    // folder anew after the render.
    if (auto opened = open_export_folder(folder); !opened) {
        return Failed{std::move(opened.error())};
    }
    if (!job.single) {
        std::string listed;
        for (const StemTarget& target : job.targets) {
            const fs::path path = folder / target.file_name;
            if (metadata_readable(path)) {
                // The line break goes in front of each item but the first, so the list neither
                // starts nor ends with an empty line.
                listed += fmt::format("{}• {}", listed.empty() ? "" : "\n", path.string());
            }
        }
        if (!listed.empty()) {
            if (!host->confirm(
                    "Replace existing stems?",
                    "The following files already exist and will be replaced:\n\n" + listed)) {
                return Cancelled{};
            }
            if (run.cancel_requested()) {
                return Cancelled{};
            }
        }
    }
    // Looking names up by track id gives the entries the order of track_ids, whatever the order of
    // the targets. A track listed twice keeps its last name. The strings are moved out, so the
    // targets must not be read after this loop.
    std::map<std::string, std::string> names;
    for (StemTarget& target : job.targets) {
        names.insert_or_assign(std::move(target.track_id), std::move(target.file_name));
    }
    std::vector<StemEntry> entries;
    for (const std::string& track : job.track_ids) {
        const auto name = names.find(track);
        if (name != names.end()) {
            // For a single export the path from the dialog replaces the name the job proposed.
            entries.push_back({track, job.single ? chosen : folder / name->second});
        }
    }
    // A track id adds at most one entry, so fewer entries than ids means that some track had no
    // name. Targets for tracks that were not asked for are ignored.
    if (entries.size() < job.track_ids.size()) {
        return Failed{"Stem export target names are incomplete"};
    }
    StemExportPlan plan;
    plan.project = std::move(job.project);
    plan.settings = std::move(job.settings);
    plan.track_ids = std::move(job.track_ids);
    plan.entries = std::move(entries);
    // Can move only now, because the entries above were joined onto this path.
    plan.folder = std::move(folder);
    plan.runtime_library = std::move(job.runtime_library);
    plan.document = std::move(job.document);
    plan.held = std::move(job.held);
    plan.named_rows = std::move(job.named_rows);
    plan.saved_project = std::move(job.saved_project);
    return StemExportPrepared{std::move(plan)};
}

IoResult render_stem_export(RenderStemExport job, const JobRun& run) {
    BakeStems bake;
    // The plan is copied field by field, not moved, because the whole of it has to go on to the
    // write phase.
    bake.project_path = job.plan.project;
    bake.track_ids = job.plan.track_ids;
    // An empty list has no front element to read, so a fixed name takes its place.
    bake.active_track = job.plan.track_ids.empty() ? "voice-1" : job.plan.track_ids.front();
    bake.settings = job.plan.settings;
    bake.runtime_library = job.plan.runtime_library;
    bake.document = job.plan.document;
    bake.held = job.plan.held;
    bake.named_rows = job.plan.named_rows;
    bake.saved_project = job.plan.saved_project;
    IoResult result = stage_and_render_stems(std::move(bake), run);
    // Only finished stems are joined with the plan. A failure or a cancel goes back unchanged,
    // without a plan to continue from.
    if (auto* baked = std::get_if<StemsBaked>(&result)) {
        return StemExportRendered{std::move(job.plan), std::move(*baked)};
    }
    return result;
}

// Works in four steps: write each stem to a part file, rename existing targets to backups, rename
// the parts to the targets, then delete the backups. The targets stay untouched during the first
// step, and a failure later on undoes the renames made so far and removes the part files.
IoResult write_stem_files(WriteStemExport job, const JobRun& run, const StemFileOps& ops) {
    const fs::path folder = job.plan.folder.empty() ? fs::path(".") : job.plan.folder;
    // Padded to eight hex digits, so a tag of 255 reads 000000ff.
    const std::string tag = fmt::format("{:08x}", ops.tag());
    std::map<std::string, StemFile> planned;
    for (const StemEntry& entry : job.plan.entries) {
        const std::string name = entry.target.filename().string();
        // The renames use bare names inside one folder, so a target must lie directly in it. The
        // comparison works on the text of the paths and does not resolve links.
        if (name.empty() || name == "." || name == ".." ||
            folder_of(entry.target).lexically_normal() != folder.lexically_normal()) {
            return Failed{fmt::format("Stem target {} is not in the export folder {}",
                                      entry.target.string(), folder.string())};
        }
        const std::string label = base::is_valid_utf8(name) ? name : "stem.wav";
        // For "lead.wav", task 7 and tag 000000ff the part file is ".lead.wav.7.000000ff.part". It
        // lies beside the target, because a rename cannot cross file systems.
        const std::string prefix = fmt::format(".{}.{}.{}", label, run.task_id(), tag);
        planned.insert_or_assign(
            entry.track_id, StemFile{entry.target, name, prefix + ".part", prefix + ".backup"});
    }
    auto opened = open_export_folder(folder);
    if (!opened) {
        return Failed{std::move(opened.error())};
    }
    const base::UniqueFd& handle = *opened;
    const StemWriter writer(handle, ops);

    std::vector<StemFile> files;
    for (const playback::TrackBuffer& stem : job.rendered.stems) {
        const auto file = planned.find(stem.id);
        // A stem without a planned target is skipped, and a planned track without a rendered stem
        // produces no file.
        if (file == planned.end()) {
            continue;
        }
        const std::span<const float> samples =
            stem.samples ? std::span<const float>(*stem.samples) : std::span<const float>();
        std::vector<float> mono;
        if (stem.frame_width() > 1) {
            mono = first_channel(samples, stem.frame_width());
        }
        // This is a view into either the mono copy or the stem's own buffer, so both have to live
        // until the write is done. Only the first channel of a wider stem is exported.
        const std::span<const float> written = stem.frame_width() > 1 ? mono : samples;
        const fs::path part = folder / file->second.part_name;
        // The writer removes its own sibling of the part file on a failure.
        if (auto saved = store::write_pcm_wav(part, written, 1); !saved) {
            // The list holds finished part files only, so the one that just failed is removed by
            // name.
            writer.remove_temporaries(files);
            writer.remove(file->second.part_name);
            return Failed{
                fmt::format("Write mono stem {}: {}", part.string(), saved.error().display())};
        }
        files.push_back(file->second);
    }
    if (files.empty()) {
        return Failed{"No voice stems available to export"};
    }
    // The last point where a cancel counts, while only part files exist. From here on the export
    // either completes or rolls back.
    if (run.cancel_requested()) {
        writer.remove_temporaries(files);
        return Cancelled{};
    }

    // These point into the list of files, which must not grow or shrink from here on.
    std::vector<const StemFile*> backed_up;
    for (const StemFile& file : files) {
        if (!writer.exists(file.target_name)) {
            continue;
        }
        if (const std::error_code error =
                ops.backup(handle.get(), file.target_name, file.backup_name);
            error) {
            // The target whose backup failed is still in place, so only the ones renamed before it
            // have to come back.
            writer.restore(backed_up);
            writer.remove_temporaries(files);
            return Failed{fmt::format("Backup {}: {}", file.target.string(), error.message())};
        }
        backed_up.push_back(&file);
    }

    std::vector<fs::path> committed;
    for (const StemFile& file : files) {
        if (const std::error_code error =
                ops.replace(handle.get(), file.part_name, file.target_name);
            error) {
            // If the third of three renames fails, the first two targets hold new stems. They are
            // removed first, so that a target that did not exist before is gone again; restore
            // then brings back those that did.
            for (const StemFile& done : files) {
                if (&done == &file) {
                    break;
                }
                writer.remove(done.target_name);
            }
            writer.restore(backed_up);
            writer.remove_temporaries(files);
            return Failed{fmt::format("Commit {}: {}", file.target.string(), error.message())};
        }
        committed.push_back(file.target);
    }

    // Until each target is in place, the backups are the only copies of the old files, so they go
    // last. The fsync after them asks for the folder's entries to reach the disk, and its failure
    // does not fail the export.
    for (const StemFile* file : backed_up) {
        writer.remove(file->backup_name);
    }
    (void)::fsync(handle.get());
    // The folder is returned as the plan had it, so it may be empty where the code above worked
    // with the current folder.
    return StemsExported{std::move(job.plan.folder), std::move(committed), std::move(job.rendered),
                         std::move(job.plan.document)};
}

IoResult write_stem_export(WriteStemExport job, const JobRun& run) {
    return write_stem_files(std::move(job), run, StemFileOps::system());
}

}  // namespace velmora::workers::jobs
