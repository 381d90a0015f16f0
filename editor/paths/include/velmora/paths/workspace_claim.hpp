#pragma once

// The workspace an editor syncs, previews and bakes in: its data folder's
// shared one (`AppPaths::workspace_project_path`) while it holds that one's
// lock, else a private one of its own beside it. A lock is an advisory lock
// on a file that the kernel drops when its process ends in any way, so a
// killed editor holds nothing; a claim removes every private workspace whose
// lock no process holds before it makes its own.
//
// Layout, under the data folder's "autosave" folder: "live.lock" guards
// "live.velmora"; a private workspace is "private-{id}/live.velmora",
// guarded by "private-{id}.lock", which is made before the folder and
// removed after it.

#include <sys/file.h>

#include <filesystem>
#include <string_view>

#include "velmora/base/unique_fd.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::paths {

inline constexpr std::string_view workspace_lock_name = "live.lock";
inline constexpr std::string_view private_workspace_prefix = "private-";

// The lock call, flock(2) by default: 0 when locked, else -1 with errno
// set. Tests hand in one that fails as a file system without locks fails.
using LockCall = int (*)(int fd, int operation);

class WorkspaceClaim {
  public:
    // Takes the shared workspace's lock, or else (another editor holds it)
    // makes a private workspace after removing the stale ones. Never fails:
    // a folder where no lock can be made (read-only, say) or taken (a file
    // system without locks) gives the shared workspace unlocked, as an
    // editor without locks would use it, and leaves no lock file it made.
    static WorkspaceClaim claim(const AppPaths& paths, LockCall lock = ::flock);

    // Releases the lock; a private workspace is removed first.
    ~WorkspaceClaim();
    WorkspaceClaim(WorkspaceClaim&& other) noexcept;
    WorkspaceClaim& operator=(WorkspaceClaim&&) = delete;
    WorkspaceClaim(const WorkspaceClaim&) = delete;
    WorkspaceClaim& operator=(const WorkspaceClaim&) = delete;

    // The workspace project file this editor uses.
    const std::filesystem::path& project_path() const { return project_path_; }
    // Whether another editor holds the shared workspace, so this one keeps
    // its own.
    bool is_private() const { return is_private_; }
    // Whether the data folder takes no locks, so that another editor on it
    // would share this one's workspace without either knowing.
    bool takes_no_locks() const { return unlocked_folder_; }

  private:
    WorkspaceClaim(std::filesystem::path project_path, base::UniqueFd lock, bool is_private,
                   std::filesystem::path private_lock, bool unlocked_folder = false);

    std::filesystem::path project_path_;
    base::UniqueFd lock_;
    bool is_private_ = false;
    bool unlocked_folder_ = false;
    std::filesystem::path private_lock_;  // its lock file, when private
};

// Removes every private workspace under `autosave` whose lock no process
// holds (and a private folder whose lock file is gone); what cannot be
// removed stays. Returns how many went.
std::size_t remove_stale_private_workspaces(const std::filesystem::path& autosave,
                                            LockCall lock = ::flock);

}  // namespace velmora::paths
