#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "velmora/base/error.hpp"
#include "velmora/base/unique_fd.hpp"

namespace velmora::base {

// A failed file-system operation: what was done, on which path (and, for a
// rename, to which path), and the system's error.
enum class FsOp { Open, Read, Write, Sync, Close, Rename, Remove, ReadLink };

struct FsError {
    FsOp op = FsOp::Open;
    std::filesystem::path path;
    std::filesystem::path other;  // the destination of a rename
    std::error_code cause;

    // The whole text, the system's cause included: "open PATH: No such file
    // or directory", "rename PATH to OTHER: Is a directory", "write PATH: No
    // space left on device" ("open PATH" when there is no cause), and "PATH
    // is not a regular file" for IoErrc::NotRegularFile. It is a leaf of an
    // error chain: the cause is in the text, so it has no source.
    std::string display() const;
    friend bool operator==(const FsError&, const FsError&) = default;
};

template <>
struct FormatsByDisplay<FsError> : std::true_type {};

// The error of a write that accepted no bytes: "failed to write whole buffer".
[[nodiscard]] std::error_code write_zero_error();

// Writes all of `bytes` to `fd`, retrying interrupted and short writes; a
// write that accepts no bytes fails with write_zero_error(). Failures name
// `path` as written to.
[[nodiscard]] std::expected<void, FsError> write_fully(int fd, std::string_view bytes,
                                                       const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to` atomically.
[[nodiscard]] std::expected<void, FsError> rename_file(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// The folder a path's file stands in: its parent, or "." when it has none.
std::filesystem::path folder_of(const std::filesystem::path& path);

// Test seam: while alive, every whole-buffer write on this thread (base::write_all,
// and so write_fully) calls `call` in place of write(2). Scopes nest; the innermost wins; scopes
// must end in the reverse order of their start.
using WriteCall = std::ptrdiff_t (*)(int fd, const void* data, std::size_t size);
class ScopedWriteCall {
  public:
    explicit ScopedWriteCall(WriteCall call);
    ~ScopedWriteCall();
    ScopedWriteCall(const ScopedWriteCall&) = delete;
    ScopedWriteCall& operator=(const ScopedWriteCall&) = delete;

  private:
    WriteCall previous_;
};

// Opens `path` (links followed) with `flags` (O_RDONLY, O_WRONLY, O_CREAT,
// O_TRUNC, O_NOFOLLOW, ...; O_CLOEXEC and O_NOCTTY are always added) and
// `mode` for a file it creates, refusing what is not a regular file without
// ever blocking on it: the open itself is non-blocking, so a FIFO without a
// writer or reader and a device answer at once; the descriptor's type is
// checked with fstat; then O_NONBLOCK is cleared again. A folder, a FIFO, a
// device or a socket (and a link to one) fails with IoErrc::NotRegularFile
// as an Open error on `path`; other failures carry the system's error. Every
// reader and writer of whole user files opens through it.
[[nodiscard]] std::expected<UniqueFd, FsError> open_regular_file(const std::filesystem::path& path,
                                                                 int flags, mode_t mode = 0666);

// Refuses, before anything is created, a `target` that exists (links
// followed) and is not a regular file: a rename over it would replace the
// folder, FIFO or device itself (IoErrc::NotRegularFile, "PATH is not a
// regular file"). A missing target passes; a target that cannot be looked
// at fails with the system's error.
[[nodiscard]] std::expected<void, FsError> check_replaceable(const std::filesystem::path& target);

// The whole contents of a regular file, of any size (for the program's own
// files; outside input is read with a cap).
std::expected<std::string, FsError> read_file(const std::filesystem::path& path);
// The whole contents of a regular file of at most `max_bytes`: a larger file
// is refused before it is read, and one that grows past the cap while it is
// read is refused when the byte past the cap arrives (a read failure with
// EFBIG, "File too large").
std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                              std::uintmax_t max_bytes);

// Creates or truncates the regular file `path` and writes the bytes into it
// in place: no temporary sibling, no sync. A failure leaves whatever was
// written so far. For files no user keeps; a user's file is replaced with
// write_file_crash_safe.
std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole contents of a regular UTF-8 text file of at most `max_bytes`, as
// read_file with the cap (EFBIG, IoErrc::NotRegularFile and the system's
// errors); contents that are not UTF-8 fail with EILSEQ.
std::expected<std::string, std::error_code> read_utf8_file(const std::filesystem::path& path,
                                                           std::uintmax_t max_bytes);

// The path of the temporary sibling used by write_file_crash_safe: the target
// with ".part" appended to its file name.
std::filesystem::path part_path(const std::filesystem::path& target);

// Replaces `target` crash-safely: a target that is not a regular file is
// refused first (check_replaceable); then the bytes go to the sibling
// part_path(target) (created or truncated, never through a symbolic link at
// that name, and never something other than a regular file), which is synced
// to stable storage, closed and renamed over the target; then the folder is
// synced so that the rename itself survives a crash. At every moment the
// target holds either its old or its new contents. A failure once the part
// file was opened removes it again. A failure on the part file, its rename
// included, names the target: "write TARGET: No space left on device".
//
// The rename replaces `target` itself: a symbolic link there is replaced by
// the file, so a caller keeping links resolves them first. The part file gets
// `mode` exactly when one is given (for example the bits of the file it
// replaces), else the default permissions less the umask.
std::expected<void, FsError> write_file_crash_safe(
    const std::filesystem::path& target, std::string_view bytes,
    std::optional<std::filesystem::perms> mode = std::nullopt);

// The first step of write_file_crash_safe on its own, for callers that
// replace several files together: refuses a target that is not a regular
// file, writes the bytes to part_path(target) (created or truncated, never
// through a symbolic link at that name), syncs it to stable storage and
// closes it; the caller renames it. A failure removes the part file it
// opened. `mode` and the failures' path as for write_file_crash_safe.
[[nodiscard]] std::expected<void, FsError> write_part_file(
    const std::filesystem::path& target, std::string_view bytes,
    std::optional<std::filesystem::perms> mode = std::nullopt);

// Syncs the folder itself, so that the renames and removals done in it
// survive a crash; the last step of write_file_crash_safe.
[[nodiscard]] std::expected<void, FsError> sync_folder(const std::filesystem::path& folder);

// The sibling a folder swap moves the old folder to: the target's whole name
// followed by ".previous" ("models/abc" -> "models/abc.previous",
// "runtimes/ort.1" -> "runtimes/ort.1.previous"), so no two targets share a
// backup and no target is its own.
std::filesystem::path previous_path(const std::filesystem::path& target);

// Swaps the folder `staging` in as `target`, holding the old one at `backup`.
// A backup that names the target itself is refused (EINVAL), and something at
// `target` that is not a folder (a link included) is refused (ENOTDIR); both
// leave everything alone. Then:
// 1. anything at `backup` is removed (a failure ends the swap);
// 2. an existing target is renamed to that backup (a failure ends the swap);
// 3. staging is renamed to target; when that fails the backup is renamed back
//    to target (best effort) and the rename's failure is returned;
// 4. on success the backup is removed; a failure to remove it is returned even
//    though the new folder is already in place.
std::expected<void, FsError> replace_directory(const std::filesystem::path& staging,
                                               const std::filesystem::path& target,
                                               const std::filesystem::path& backup);
// The same with the backup at previous_path(target).
std::expected<void, FsError> replace_directory(const std::filesystem::path& staging,
                                               const std::filesystem::path& target);

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The running program's own file (/proc/self/exe, links resolved), unless a
// ScopedExecutablePath is alive, in which case its path is the answer.
std::expected<std::filesystem::path, FsError> executable_path();

// Test seam: while alive, executable_path() answers `path`. Scopes nest; the
// innermost wins; scopes must end in the reverse order of their start.
class ScopedExecutablePath {
  public:
    explicit ScopedExecutablePath(std::filesystem::path path);
    ~ScopedExecutablePath();
    ScopedExecutablePath(const ScopedExecutablePath&) = delete;
    ScopedExecutablePath& operator=(const ScopedExecutablePath&) = delete;
};

}  // namespace velmora::base
