/*
 * Replaces a package's entry script and manifest as a pair. Both new files are first written in
 * full as part files; then the old entry moves to a backup name, and the new entry and the new
 * manifest are renamed in, in that order. When a write or rename fails, the steps before it are
 * undone and the text of that failure is returned.
 */
#include "update/package_files_swap.hpp"

#include <system_error>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"

namespace velmora::plugins::update {

namespace {

namespace fs = std::filesystem;

std::string text_of(const base::FsError& error) {
    return base::to_failure(error).display();
}

bool exists_no_follow(const fs::path& path) {
    // symlink_status looks at the link itself, so a dangling link in the entry's place still
    // counts as something to back up.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Meant for clean-up, where the file may well be missing and an error must not hide the one being
// reported.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::expected<void, std::string> rename_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // An existing target file is replaced. That overwrites a stale backup, and lets restore_entry
    // put the old entry over the new one.
    fs::rename(from, to, ec);
    if (ec) {
        return std::unexpected(fmt::format("rename {} to {}: {}", base::path_text(from),
                                           base::path_text(to), ec.message()));
    }
    return {};
}

}  // namespace

fs::path entry_backup_path(const fs::path& entry) {
    fs::path backup = entry;
    // This extends the file name and adds no path component: `plugin.iife.js` becomes
    // `plugin.iife.js.previous` in the same folder.
    backup += ".previous";
    return backup;
}

std::expected<void, std::string> swap_package_files(const fs::path& entry,
                                                    std::string_view entry_bytes,
                                                    const fs::path& manifest,
                                                    std::string_view manifest_text) {
    const fs::path entry_part = base::part_path(entry);
    const fs::path manifest_part = base::part_path(manifest);
    const auto drop_parts = [&] {
        remove_quietly(entry_part);
        remove_quietly(manifest_part);
    };

    if (auto written = base::write_part_file(entry, entry_bytes); !written) {
        drop_parts();
        return std::unexpected(text_of(written.error()));
    }
    if (auto written = base::write_part_file(manifest, manifest_text); !written) {
        drop_parts();
        return std::unexpected(text_of(written.error()));
    }

    const fs::path backup = entry_backup_path(entry);
    const bool had_entry = exists_no_follow(entry);
    if (had_entry) {
        if (auto moved = rename_file(entry, backup); !moved) {
            drop_parts();
            return moved;
        }
    }
    // Undoes the entry's move: the old entry back, or the new one gone.
    const auto restore_entry = [&] {
        if (had_entry) {
            (void)rename_file(backup, entry);
        } else {
            remove_quietly(entry);
        }
        drop_parts();
    };
    if (auto renamed = rename_file(entry_part, entry); !renamed) {
        restore_entry();
        return renamed;
    }
    // The manifest goes last, so until this rename succeeds the old manifest is untouched and
    // undoing the entry is enough.
    if (auto renamed = rename_file(manifest_part, manifest); !renamed) {
        restore_entry();
        return renamed;
    }

    // The new files are in place; make the renames durable before the old
    // entry goes.
    if (auto synced = base::sync_folder(entry.parent_path()); !synced) {
        return std::unexpected(text_of(synced.error()));
    }
    // The folders differ when the entry sits in a subfolder, such as `dist/main.js` next to a
    // top-level `plugin.toml`.
    if (manifest.parent_path() != entry.parent_path()) {
        if (auto synced = base::sync_folder(manifest.parent_path()); !synced) {
            return std::unexpected(text_of(synced.error()));
        }
    }
    if (had_entry) {
        remove_quietly(backup);
    }
    return {};
}

}  // namespace velmora::plugins::update
