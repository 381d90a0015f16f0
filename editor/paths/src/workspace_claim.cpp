#include "velmora/paths/workspace_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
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

// Opens (creating it when asked) and locks `path` without waiting; none
// when another descriptor holds its lock or it cannot be opened. The
// descriptor is not inherited by the engine child, which would otherwise
// hold the lock past this process.
std::optional<base::UniqueFd> lock_file(const fs::path& path, int create_flags) {
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | create_flags, 0644));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    int locked = 0;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return std::nullopt;
    }
    return fd;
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

std::size_t remove_stale_private_workspaces(const fs::path& autosave) {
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
        const std::optional<base::UniqueFd> held = lock_file(lock, 0);
        if (!held || !still_at(*held, lock)) {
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

WorkspaceClaim WorkspaceClaim::claim(const AppPaths& paths) {
    const fs::path shared = paths.workspace_project_path();
    const fs::path autosave = shared.parent_path();
    std::error_code ec;
    fs::create_directories(autosave, ec);
    const fs::path shared_lock = autosave / workspace_lock_name;
    if (auto held = lock_file(shared_lock, O_CREAT)) {
        remove_stale_private_workspaces(autosave);
        return WorkspaceClaim(shared, std::move(*held), false, {});
    }
    // A lock that cannot even be opened is no other editor's: the folder
    // takes no locks, and the shared workspace is used as it is.
    if (base::UniqueFd probe(::open(shared_lock.c_str(), O_RDWR | O_CLOEXEC)); probe.get() < 0) {
        return WorkspaceClaim(shared, base::UniqueFd(-1), false, {});
    }
    remove_stale_private_workspaces(autosave);
    for (int attempt = 0; attempt < kPrivateAttempts; ++attempt) {
        const std::string name = std::string(private_workspace_prefix) + private_id();
        const fs::path lock = autosave / (name + std::string(kLockSuffix));
        auto held = lock_file(lock, O_CREAT | O_EXCL);
        if (!held || !still_at(*held, lock)) {
            continue;
        }
        const fs::path folder = autosave / name;
        if (!fs::create_directory(folder, ec) || ec) {
            fs::remove(lock, ec);
            continue;
        }
        return WorkspaceClaim(folder / kProjectName, std::move(*held), true, lock);
    }
    return WorkspaceClaim(shared, base::UniqueFd(-1), false, {});
}

WorkspaceClaim::WorkspaceClaim(fs::path project_path, base::UniqueFd lock, bool is_private,
                               fs::path private_lock)
    : project_path_(std::move(project_path)),
      lock_(std::move(lock)),
      is_private_(is_private),
      private_lock_(std::move(private_lock)) {}

WorkspaceClaim::WorkspaceClaim(WorkspaceClaim&& other) noexcept
    : project_path_(std::move(other.project_path_)),
      lock_(std::move(other.lock_)),
      is_private_(other.is_private_),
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
