/*
 * Reads, writes and swaps files and folders, reporting failures as an operation, the paths and an
 * error code. File opens go through one routine that accepts regular files alone, so a read or
 * write cannot hang on a FIFO. A crash-safe write fills and syncs a sibling part file, renames it
 * over the target and then syncs the folder; that order means the target's name leads to either
 * the old content or the whole new one. Folder swaps work by rename too, with a backup to go back
 * to. The executable's path can be overridden by a process-wide stack.
 */
#include "velmora/base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/fd_write.hpp"
#include "velmora/base/unique_fd.hpp"

#include "velmora/base/unicode.hpp"

namespace velmora::base {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The default cause is evaluated at the call, so a caller relying on it must call this straight
// after the failing system call, before anything else can change errno.
std::unexpected<FsError> fail(FsOp op, const std::filesystem::path& path,
                              std::error_code cause = last_error()) {
    return std::unexpected(FsError{op, path, {}, cause});
}

std::string_view op_verb(FsOp op) {
    switch (op) {
        case FsOp::Open:
            return "open";
        case FsOp::Read:
            return "read";
        case FsOp::Write:
            return "write";
        case FsOp::Sync:
            return "sync";
        case FsOp::Close:
            return "close";
        case FsOp::Rename:
            return "rename";
        case FsOp::Remove:
            return "remove";
        case FsOp::ReadLink:
            return "read link";
    }
    return "access";
}

std::expected<void, FsError> remove_all_at(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) {
        return fail(FsOp::Remove, path, ec);
    }
    return {};
}

// A dangling symbolic link counts as existing, since the link itself occupies the name. A status
// that cannot be read counts as absent.
bool exists_no_follow(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Guards exe_overrides, which all threads share; the newest entry is the one in force.
std::mutex exe_mutex;
std::vector<std::filesystem::path> exe_overrides;

}  // namespace

std::error_code write_zero_error() {
    return make_error_code(IoErrc::WriteZero);
}

std::expected<void, FsError> write_fully(int fd, std::string_view bytes,
                                         const std::filesystem::path& path) {
    if (auto written = base::write_all(fd, bytes); !written) {
        return fail(FsOp::Write, path, written.error());
    }
    return {};
}

// A bare name such as "a.txt" has an empty parent, which open would refuse; "." names the same
// folder.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Both paths must be on one file system, as rename(2) does not copy. An existing file at `to` is
// replaced in one step, and a failure carries both names for the message.
std::expected<void, FsError> rename_file(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(FsError{FsOp::Rename, from, to, last_error()});
    }
    return {};
}

// A failed write reads like "write a.txt: No space left on device", and a rename names both paths.
// The regular-file case comes first because its cause says everything; the operation would only
// blur it.
std::string FsError::display() const {
    if (cause == IoErrc::NotRegularFile) {
        return fmt::format("{} is not a regular file", path_text(path));
    }
    std::string text = op == FsOp::Rename
                           ? fmt::format("rename {} to {}", path_text(path), path_text(other))
                           : fmt::format("{} {}", op_verb(op), path_text(path));
    if (cause) {
        text += fmt::format(": {}", cause.message());
    }
    return text;
}

namespace {

bool is_regular(const struct stat& st) {
    return S_ISREG(st.st_mode);
}

std::unexpected<FsError> not_regular(const std::filesystem::path& path) {
    return fail(FsOp::Open, path, make_error_code(IoErrc::NotRegularFile));
}

}  // namespace

// O_NONBLOCK keeps the open from waiting for the other end of a FIFO, and O_NOCTTY keeps a
// terminal from becoming the controlling one. The type is checked with fstat on the open
// descriptor, not on the path beforehand, so the file checked is the file used even if the name is
// changed meanwhile. Callers add O_CREAT, O_TRUNC or O_NOFOLLOW through `flags`; `mode` matters
// only when a file is created.
std::expected<UniqueFd, FsError> open_regular_file(const std::filesystem::path& path, int flags,
                                                   mode_t mode) {
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        const std::error_code cause = last_error();
        // A folder opened for writing (EISDIR) and a FIFO or socket that
        // nobody reads (ENXIO) fail the open itself.
        struct stat st {};
        if ((cause.value() == EISDIR || cause.value() == ENXIO) && ::stat(path.c_str(), &st) == 0 &&
            !is_regular(st)) {
            return not_regular(path);
        }
        return fail(FsOp::Open, path, cause);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail(FsOp::Open, path);
    }
    if (!is_regular(st)) {
        return not_regular(path);
    }
    // Non-blocking mode was needed for the open alone. The flags are read first so that clearing
    // this one keeps the others, such as O_APPEND.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        return fail(FsOp::Open, path);
    }
    return fd;
}

// A missing target is fine, as the write will create it. stat follows links, so a link to a
// regular file passes, while a link to a folder or device is refused.
std::expected<void, FsError> check_replaceable(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return fail(FsOp::Open, target);
    }
    if (!is_regular(st)) {
        return not_regular(target);
    }
    return {};
}

namespace {

// The whole regular file, refused (EFBIG) when it is longer than `max_bytes`:
// by its size before anything is read, or by the byte past the cap when it
// grows while it is read.
std::expected<std::string, FsError> read_regular(const std::filesystem::path& path,
                                                 std::uintmax_t max_bytes) {
    auto fd = open_regular_file(path, O_RDONLY);
    if (!fd) {
        return std::unexpected(std::move(fd.error()));
    }
    const std::error_code too_large = std::make_error_code(std::errc::file_too_large);
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) {
        return fail(FsOp::Read, path);
    }
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0));
    if (size > max_bytes) {
        return fail(FsOp::Read, path, too_large);
    }
    // One byte past the cap tells a file that grew from one of exactly the cap.
    const std::uintmax_t limit =
        max_bytes == std::numeric_limits<std::uintmax_t>::max() ? max_bytes : max_bytes + 1;
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    // With a cap of 10 the limit is 11: a file of exactly 10 bytes ends at end of file, while one
    // that has grown yields an 11th byte and is refused below. The loop stops on end of file, not
    // on the size from fstat, so a file that reports size 0 but has content is still read.
    while (out.size() < limit) {
        const std::uintmax_t left = limit - out.size();
        ssize_t n = ::read(fd->get(), buffer,
                           static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buffer, left)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(FsOp::Read, path);
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.size() > max_bytes) {
        return fail(FsOp::Read, path, too_large);
    }
    return out;
}

}  // namespace

// The largest possible cap turns the limit off; read_regular leaves it as it is rather than adding
// one, which would wrap to 0 and read nothing.
std::expected<std::string, FsError> read_file(const std::filesystem::path& path) {
    return read_regular(path, std::numeric_limits<std::uintmax_t>::max());
}

std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                              std::uintmax_t max_bytes) {
    return read_regular(path, max_bytes);
}

// Truncates the file in place, so a failure midway leaves it empty or partly written. Use
// write_file_crash_safe where the old content must survive.
std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view bytes) {
    auto fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) {
        return std::unexpected(std::move(fd.error()));
    }
    if (auto written = write_fully(fd->get(), bytes, path); !written) {
        return written;
    }
    // A failing close may report a write error that write did not.
    if (::close(fd->release()) != 0) {
        return fail(FsOp::Close, path);
    }
    return {};
}

// Only the error code is passed on, without path or operation, so the caller must name the file
// itself. Text that is not valid UTF-8 is reported as illegal_byte_sequence.
std::expected<std::string, std::error_code> read_utf8_file(const std::filesystem::path& path,
                                                           std::uintmax_t max_bytes) {
    std::expected<std::string, FsError> text = read_file(path, max_bytes);
    if (!text) {
        return std::unexpected(text.error().cause);
    }
    if (!is_valid_utf8(*text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return std::move(*text);
}

std::filesystem::path part_path(const std::filesystem::path& target) {
    std::filesystem::path part = target;
    part += ".part";
    return part;
}

// A rename changes the folder, not the file, so syncing the file alone does not make the new name
// last through a power loss.
std::expected<void, FsError> sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return fail(FsOp::Open, folder);
    }
    if (::fsync(fd.get()) != 0) {
        return fail(FsOp::Sync, folder);
    }
    return {};
}

namespace {

// The part file of one write, removed again unless the write keeps it.
class PartFile {
  public:
    explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~PartFile() {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

std::expected<void, FsError> fill_part_file(const PartFile& part, int fd, std::string_view bytes,
                                            std::optional<std::filesystem::perms> mode) {
    // fchmod is not subject to the umask, unlike the mode given to open, so the file gets exactly
    // these bits. It runs before any content is written. Without a mode the file keeps what it was
    // created with.
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode & std::filesystem::perms::mask)) != 0) {
        return fail(FsOp::Open, part.path());
    }
    if (auto written = write_fully(fd, bytes, part.path()); !written) {
        return written;
    }
    // The content must reach the disk before a rename can make this file the target, or a crash
    // could leave the new name on incomplete data.
    if (::fsync(fd) != 0) {
        return fail(FsOp::Sync, part.path());
    }
    return {};
}

// A failure on the part file, or of its rename over the target, told as a
// failure to write the target: the user named that file, not its sibling.
std::unexpected<FsError> as_target(FsError error, const std::filesystem::path& target) {
    // For target "a.txt", a failed rename of "a.txt.part" becomes "write a.txt". Errors from
    // check_replaceable already name the target and pass through unchanged.
    if (error.path == part_path(target)) {
        if (error.op == FsOp::Rename) {
            error.op = FsOp::Write;
        }
        error.path = target;
        error.other.clear();
    }
    return std::unexpected(std::move(error));
}

std::expected<void, FsError> write_part(const std::filesystem::path& target, std::string_view bytes,
                                        std::optional<std::filesystem::perms> mode) {
    // Checked before the part file is created, so a target that is a folder or device is refused
    // without leaving anything beside it.
    if (auto replaceable = check_replaceable(target); !replaceable) {
        return replaceable;
    }
    // O_NOFOLLOW: a link left at the part's name must not redirect the write.
    auto fd = open_regular_file(part_path(target), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!fd) {
        return std::unexpected(std::move(fd.error()));
    }
    // Created only once the open has succeeded, so a refused open does not remove whatever holds
    // the part's name. From here until keep(), every return deletes the part file.
    PartFile part(part_path(target));
    if (auto filled = fill_part_file(part, fd->get(), bytes, mode); !filled) {
        return filled;
    }
    // A failing close may report a write error that fsync did not.
    if (::close(fd->release()) != 0) {
        return fail(FsOp::Close, part.path());
    }
    part.keep();
    return {};
}

}  // namespace

// Leaves a complete, synced file at part_path(target) and the target itself untouched. The caller
// then has to rename or remove it. A part file left by an earlier run is truncated and reused, and
// two writers for one target must not run at once, as they would share that name.
std::expected<void, FsError> write_part_file(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             std::optional<std::filesystem::perms> mode) {
    if (auto written = write_part(target, bytes, mode); !written) {
        return as_target(std::move(written.error()), target);
    }
    return {};
}

std::expected<void, FsError> write_file_crash_safe(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   std::optional<std::filesystem::perms> mode) {
    if (auto written = write_part_file(target, bytes, mode); !written) {
        return written;
    }
    // write_part_file has already given up ownership of the part file, so a failed rename has to
    // remove it here.
    if (auto renamed = rename_file(part_path(target), target); !renamed) {
        ::unlink(part_path(target).c_str());
        return as_target(std::move(renamed.error()), target);
    }
    // By now the target holds the new content. An error from this step means only that the rename
    // may not last through a crash, and it names the folder rather than the target.
    return sync_folder(folder_of(target));
}

std::filesystem::path previous_path(const std::filesystem::path& target) {
    // "voice/" names the folder "voice": its backup is beside it, not in it.
    std::filesystem::path backup = target.has_filename() ? target : target.parent_path();
    backup += ".previous";
    return backup;
}

namespace {

// True when the two paths name one place: lexically equal, or equal once
// links and dot components are resolved as far as the paths exist.
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) {
        return true;
    }
    std::error_code ec_a;
    std::error_code ec_b;
    const auto resolved_a = std::filesystem::weakly_canonical(a, ec_a);
    const auto resolved_b = std::filesystem::weakly_canonical(b, ec_b);
    return !ec_a && !ec_b && resolved_a == resolved_b;
}

}  // namespace

std::expected<void, FsError> replace_directory(const std::filesystem::path& staging,
                                               const std::filesystem::path& target) {
    return replace_directory(staging, target, previous_path(target));
}

// To put "voice.new" in place of "voice", this deletes any old "voice.previous", renames "voice"
// to it, renames "voice.new" to "voice" and deletes the backup. Whatever stood at the backup path
// beforehand is lost, so it must not hold anything of value. All three paths must be on one file
// system. Between the two renames the target's name does not exist, so a process stopped there
// leaves the old folder under the backup name.
std::expected<void, FsError> replace_directory(const std::filesystem::path& staging,
                                               const std::filesystem::path& target,
                                               const std::filesystem::path& backup) {
    // Step 1 would delete the very folder the swap is to keep.
    if (same_place(backup, target)) {
        return std::unexpected(FsError{FsOp::Rename, target, backup,
                                       std::make_error_code(std::errc::invalid_argument)});
    }
    std::error_code ec;
    // The link itself is examined, so a target that is a symbolic link to a folder is refused
    // along with plain files. A missing target is accepted and the staging folder simply takes its
    // name.
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        return std::unexpected(FsError{FsOp::Rename, staging, target,
                                       std::make_error_code(std::errc::not_a_directory)});
    }
    if (exists_no_follow(backup)) {
        if (auto removed = remove_all_at(backup); !removed) {
            return removed;
        }
    }
    if (exists_no_follow(target)) {
        if (auto moved = rename_file(target, backup); !moved) {
            return moved;
        }
    }
    if (auto swapped = rename_file(staging, target); !swapped) {
        // Any older backup was deleted above, so one that exists now is the old target; moving it
        // back undoes the swap. The caller gets the error of the failed swap, whatever comes of
        // the way back.
        if (exists_no_follow(backup)) {
            (void)rename_file(backup, target);
        }
        return swapped;
    }
    if (exists_no_follow(backup)) {
        // The new folder is already in place here, so an error means that the old one could not be
        // fully deleted, not that the swap failed.
        return remove_all_at(backup);
    }
    return {};
}

std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

// An override wins over the real path, which Linux gives as the link /proc/self/exe. The lock
// covers just the copy of the override and is released before the link is read.
std::expected<std::filesystem::path, FsError> executable_path() {
    {
        std::lock_guard lock(exe_mutex);
        if (!exe_overrides.empty()) {
            return exe_overrides.back();
        }
    }
    const std::filesystem::path self = "/proc/self/exe";
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::read_symlink(self, ec);
    if (ec) {
        return fail(FsOp::ReadLink, self, ec);
    }
    return resolved;
}

ScopedExecutablePath::ScopedExecutablePath(std::filesystem::path path) {
    std::lock_guard lock(exe_mutex);
    exe_overrides.push_back(std::move(path));
}

// Removes the newest entry without checking that it is its own, so these objects must end in the
// reverse order of their creation, across threads as well.
ScopedExecutablePath::~ScopedExecutablePath() {
    std::lock_guard lock(exe_mutex);
    exe_overrides.pop_back();
}

}  // namespace velmora::base
