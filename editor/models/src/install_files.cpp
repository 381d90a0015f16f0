// The installer's file and folder replacement steps.
#include <cerrno>
#include <system_error>

#include "velmora/base/unicode.hpp"
#include "velmora/models/model_install.hpp"

namespace velmora::models {

namespace fs = std::filesystem;

namespace {

base::FsError fs_error(base::FsOp op, const fs::path& path, const fs::path& other,
                       std::error_code cause) {
    return base::FsError{op, path, other, cause};
}

std::expected<void, base::FsError> rename_path(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        return std::unexpected(fs_error(base::FsOp::Rename, from, to, ec));
    }
    return {};
}

}  // namespace

std::expected<void, base::FsError> atomic_write(const fs::path& path, std::string_view text) {
    return base::write_file_crash_safe(path, text);
}

// A plain rename comes first, and on POSIX it already replaces an existing file. The detour
// through a backup runs only when that fails and `to` is itself a regular file; a link, a folder
// or a missing target returns the first error.
std::expected<void, base::FsError> replace_file(const fs::path& from, const fs::path& to) {
    auto renamed = rename_path(from, to);
    if (renamed) {
        return {};
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(to, ec))) {
        return renamed;
    }
    const std::string name = to.filename().native();
    const std::string stem = !name.empty() && base::is_valid_utf8(name) ? name : "model";
    // For `t.bin` this is `.t.bin.previous` in the same folder, so both renames stay within one
    // directory.
    const fs::path backup = to.parent_path() / ("." + stem + ".previous");
    if (fs::exists(fs::symlink_status(backup, ec))) {
        fs::remove(backup, ec);
        if (ec) {
            return std::unexpected(fs_error(base::FsOp::Remove, backup, {}, ec));
        }
    }
    if (auto moved = rename_path(to, backup); !moved) {
        return moved;
    }
    if (auto swapped = rename_path(from, to); !swapped) {
        (void)rename_path(backup, to);
        return swapped;
    }
    fs::remove(backup, ec);
    return {};
}

std::expected<void, base::FsError> replace_directory(const fs::path& staging,
                                                     const fs::path& target) {
    // `+=` extends the last name without a separator, so `MODELS/ID` is backed up beside itself as
    // `MODELS/ID.previous`.
    fs::path backup = target;
    backup += ".previous";
    return base::replace_directory(staging, target, backup);
}

}  // namespace velmora::models
