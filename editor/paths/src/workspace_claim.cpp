#include "velmora/paths/workspace_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora::paths {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kProjectName = "live.velmora";
constexpr int kPrivateAttempts = 16;

// Why a lock file was not locked: it could not be opened, another
// descriptor holds its lock, or the file system takes no locks (ENOLCK,
// ENOSYS, EOPNOTSUPP and every other refusal but "held").
enum class LockFailure : std::uint8_t { Unopened, Held, Unsupported };

struct Locked {
    base::UniqueFd fd;
};

// Opens (creating it when asked) and locks `path` without waiting. The
// descriptor is not inherited by the engine child, which would otherwise
// hold the lock past this process. A file this call made but could not lock
// is removed at once, unless another descriptor holds its lock (its maker
// raced this one and uses it).
std::expected<Locked, LockFailure> lock_file(const fs::path& path, int create_flags,
                                             LockCall lock) {
    bool made = false;
    base::UniqueFd fd(-1);
    if ((create_flags & O_CREAT) != 0) {
        fd = base::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0644));
        made = fd.get() >= 0;
    }
    if (!made) {
        if ((create_flags & O_EXCL) != 0) {
            return std::unexpected(LockFailure::Unopened);
        }
        fd = base::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    }
    if (fd.get() < 0) {
        return std::unexpected(LockFailure::Unopened);
    }
    int locked = 0;
    do {
        locked = lock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        return Locked{std::move(fd)};
    }
    const LockFailure failure = errno == EWOULDBLOCK ? LockFailure::Held : LockFailure::Unsupported;
    if (made && failure != LockFailure::Held) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    return std::unexpected(failure);
}

// Whether `fd` is still the file at `path`: a sweeper that took the lock
// first has removed it, and the lock then guards nothing.
bool still_at(const base::UniqueFd& fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string private_id() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digits(0, 0xffff);
    return std::to_string(::getpid()) + "-" + std::to_string(digits(device));
}

bool is_private_lock(const fs::path& name) {
    const std::string text = name.filename().string();
    return text.starts_with(private_workspace_prefix) && text.ends_with(kLockSuffix) &&
           text.size() > private_workspace_prefix.size() + kLockSuffix.size();
}

fs::path folder_of_lock(const fs::path& lock) {
    std::string text = lock.string();
    text.resize(text.size() - kLockSuffix.size());
    return text;
}

}  // namespace

std::size_t remove_stale_private_workspaces(const fs::path& autosave, LockCall lock_call) {
    std::error_code ec;
    std::vector<fs::path> locks;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(autosave, ec)) {
        const fs::path& path = entry.path();
        if (is_private_lock(path)) {
            locks.push_back(path);
        } else if (path.filename().string().starts_with(private_workspace_prefix) &&
                   entry.is_directory(ec)) {
            folders.push_back(path);
        }
    }
    std::size_t removed = 0;
    for (const fs::path& lock : locks) {
        const auto held = lock_file(lock, 0, lock_call);
        if (!held || !still_at(held->fd, lock)) {
            continue;
        }
        // Holding the lock: its editor has ended. The folder goes first, so
        // a folder without its lock file is never in use.
        fs::remove_all(folder_of_lock(lock), ec);
        if (!ec && fs::remove(lock, ec)) {
            ++removed;
        }
    }
    for (const fs::path& folder : folders) {
        if (!fs::exists(folder.string() + std::string(kLockSuffix), ec) && !ec) {
            fs::remove_all(folder, ec);
        }
    }
    return removed;
}

WorkspaceClaim WorkspaceClaim::claim(const AppPaths& paths, LockCall lock) {
    const fs::path shared = paths.workspace_project_path();
    const fs::path autosave = shared.parent_path();
    std::error_code ec;
    fs::create_directories(autosave, ec);
    const fs::path shared_lock = autosave / workspace_lock_name;
    auto held = lock_file(shared_lock, O_CREAT, lock);
    if (held) {
        remove_stale_private_workspaces(autosave, lock);
        return WorkspaceClaim(shared, std::move(held->fd), false, {});
    }
    // A lock that cannot even be made, or a file system that takes none, is
    // no other editor's: the shared workspace is used as it is, and no
    // private one is tried, as none of them could be locked either.
    if (held.error() != LockFailure::Held) {
        return WorkspaceClaim(shared, base::UniqueFd(-1), false, {}, true);
    }
    remove_stale_private_workspaces(autosave, lock);
    for (int attempt = 0; attempt < kPrivateAttempts; ++attempt) {
        const std::string name = std::string(private_workspace_prefix) + private_id();
        const fs::path private_lock = autosave / (name + std::string(kLockSuffix));
        auto made = lock_file(private_lock, O_CREAT | O_EXCL, lock);
        if (!made) {
            if (made.error() == LockFailure::Unsupported) {
                return WorkspaceClaim(shared, base::UniqueFd(-1), false, {}, true);
            }
            continue;
        }
        if (!still_at(made->fd, private_lock)) {
            continue;
        }
        const fs::path folder = autosave / name;
        if (!fs::create_directory(folder, ec) || ec) {
            fs::remove(private_lock, ec);
            continue;
        }
        return WorkspaceClaim(folder / kProjectName, std::move(made->fd), true, private_lock);
    }
    return WorkspaceClaim(shared, base::UniqueFd(-1), false, {});
}

WorkspaceClaim::WorkspaceClaim(fs::path project_path, base::UniqueFd lock, bool is_private,
                               fs::path private_lock, bool unlocked_folder)
    : project_path_(std::move(project_path)),
      lock_(std::move(lock)),
      is_private_(is_private),
      unlocked_folder_(unlocked_folder),
      private_lock_(std::move(private_lock)) {}

WorkspaceClaim::WorkspaceClaim(WorkspaceClaim&& other) noexcept
    : project_path_(std::move(other.project_path_)),
      lock_(std::move(other.lock_)),
      is_private_(other.is_private_),
      unlocked_folder_(other.unlocked_folder_),
      private_lock_(std::move(other.private_lock_)) {
    other.is_private_ = false;
    other.private_lock_.clear();
}

WorkspaceClaim::~WorkspaceClaim() {
    if (is_private_ && !private_lock_.empty()) {
        std::error_code ec;
        fs::remove_all(project_path_.parent_path(), ec);
        if (!ec) {
            fs::remove(private_lock_, ec);
        }
    }
}

}  // namespace velmora::paths
