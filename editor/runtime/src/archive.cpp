/*
 * Unpacks the shared libraries of a ZIP or gzip-tar archive into one flat folder and makes sure
 * the entry library ends up there under its expected name. One walker per archive format picks the
 * entries and hands each one's bytes, as a Source, to an Extraction, which remembers the names
 * already used and writes the files through temporary names. Extraction::finish may run only after
 * a complete walk, since it relies on the entry library recorded on the way. Failures of system
 * calls and archive readers are turned into IoError, and extract_libraries empties the folder on
 * any failure after creating it.
 */
#include "velmora/runtime/archive.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <system_error>

#include "velmora/archive/tar_gz_reader.hpp"
#include "velmora/archive/zip_reader.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/runtime/host.hpp"

namespace velmora::runtime::archive {

namespace fs = std::filesystem;

namespace {

// Errors without a kind of their own, such as ENOSPC or EACCES, become Other; the message still
// tells them apart.
IoErrorKind kind_of(int error) {
    switch (error) {
        case ENOENT:
            return IoErrorKind::NotFound;
        case EINVAL:
            return IoErrorKind::InvalidInput;
        case EINTR:
            return IoErrorKind::Interrupted;
        default:
            return IoErrorKind::Other;
    }
}

IoError system_error(std::string_view what, const fs::path& path, int error) {
    return IoError{{},
                   kind_of(error),
                   fmt::format("{} {}: {}", what, base::path_text(path),
                               std::error_code(error, std::generic_category()).message())};
}

// Only a code of the generic category is certain to hold an errno value, so the number of any
// other category is not interpreted and gives Other.
IoError system_error(std::string_view what, const fs::path& path, std::error_code ec) {
    return IoError{
        {},
        ec.category() == std::generic_category() ? kind_of(ec.value()) : IoErrorKind::Other,
        fmt::format("{} {}: {}", what, base::path_text(path), ec.message())};
}

// EINTR maps to the same kind through kind_of, so the kind alone does not prove a cancel.
IoError cancelled() {
    return IoError{{}, IoErrorKind::Interrupted, "install cancelled"};
}

IoError from_zip(const velmora::archive::ZipError& error) {
    return IoError{{},
                   error.kind == velmora::archive::ZipErrorKind::InvalidData
                       ? IoErrorKind::InvalidData
                       : IoErrorKind::Other,
                   error.message};
}

IoError from_tar(const velmora::archive::TarError& error) {
    return IoError{{},
                   error.kind == velmora::archive::TarErrorKind::InvalidData
                       ? IoErrorKind::InvalidData
                       : IoErrorKind::Other,
                   error.message};
}

// Relaxed order is enough because the flag is only polled; no other data is read on the strength
// of it.
bool is_set(const std::atomic<std::uint8_t>& cancel) {
    return cancel.load(std::memory_order_relaxed) != 0;
}

// Folds only the letters A to Z of `text`; `suffix` must already be lower case, or it cannot
// match. "X.DLL" ends with ".dll" here.
bool ends_with_lower(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Tests every prefix of `text` for ending in `part`. For "libonnxruntime.so.1" and ".so." the
// match comes at 14, with the prefix "libonnxruntime.so.". Adding the sizes instead of subtracting
// them keeps a `part` longer than `text` from wrapping around.
bool contains_lower(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (ends_with_lower(text.substr(0, at + part.size()), part)) {
            return true;
        }
    }
    return false;
}

// Produces the next bytes of one file into the buffer; 0 ends it.
using Source = std::function<std::expected<std::size_t, IoError>(std::span<char>)>;

// write may take fewer bytes than asked, so the loop moves on by what was taken and repeats a call
// that a signal interrupted.
std::expected<void, IoError> write_all(int fd, const fs::path& path, const char* data,
                                       std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(system_error("write", path, errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Copies the source into the open part file, syncs and closes it, and
// refuses an empty library.
std::expected<void, IoError> fill_library(base::UniqueFd& fd, const fs::path& part,
                                          std::string_view name, const Source& source) {
    std::array<char, kCopyBytes> buffer{};
    std::uint64_t written = 0;
    for (;;) {
        auto got = source(buffer);
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got == 0) {
            break;
        }
        if (auto done = write_all(fd.get(), part, buffer.data(), *got); !done) {
            return done;
        }
        written += *got;
    }
    // The sync comes before the caller's rename, so the final name does not appear before the
    // content was flushed.
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(system_error("sync", part, errno));
    }
    // release gives up ownership first, so the descriptor is not closed a second time by its
    // owner. A close error counts as a failed write.
    if (::close(fd.release()) != 0) {
        return std::unexpected(system_error("close", part, errno));
    }
    if (written == 0) {
        return std::unexpected(IoError{
            {}, IoErrorKind::InvalidData, fmt::format("runtime library `{}` is empty", name)});
    }
    return {};
}

// Writes staging/NAME through its ".part" sibling, never through a link; a
// failure removes the part file, which would keep a full volume full.
std::expected<void, IoError> write_library(const fs::path& staging, std::string_view name,
                                           const Source& source) {
    // `name` must be a single path component: an absolute path would replace `staging` in this
    // join, and a separator would lead into a subfolder.
    const fs::path target = staging / name;
    fs::path part = target;
    // Only the last extension is replaced, so "a.dll" and "a.so" share "a.part". That works
    // because files are written one after another, and each part file is renamed or removed before
    // the next is opened.
    part.replace_extension("part");
    // O_TRUNC empties a part file left from earlier, so none of its old bytes can trail the new
    // content.
    base::UniqueFd fd(
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return std::unexpected(system_error("create", part, errno));
    }
    auto filled = fill_library(fd, part, name, source);
    // Both names lie in the same folder, so the rename replaces the target in one step and no
    // half-written library shows under its final name.
    if (filled && ::rename(part.c_str(), target.c_str()) != 0) {
        filled = std::unexpected(system_error("rename", part, errno));
    }
    if (!filled) {
        // After a failed copy or sync the descriptor is still open, and an unlinked file keeps its
        // disk space until it is closed.
        fd.reset();
        ::unlink(part.c_str());
    }
    return filled;
}

// Refuses files of `bytes` in all that the staging folder's volume does not
// hold with the download's margin to spare.
std::expected<void, IoError> check_room(const fs::path& staging, std::uint64_t bytes,
                                        const download::FreeSpaceQuery& free_space) {
    const std::expected<std::uint64_t, std::error_code> available = free_space(staging);
    if (!available) {
        return std::unexpected(system_error("query free space of", staging, available.error()));
    }
    // The sum stops at the largest 64-bit value instead of wrapping to a small one that would pass
    // the check. Free space exactly equal to the need is accepted.
    const std::uint64_t needed =
        bytes > std::numeric_limits<std::uint64_t>::max() - download::kFreeSpaceMargin
            ? std::numeric_limits<std::uint64_t>::max()
            : bytes + download::kFreeSpaceMargin;
    if (*available < needed) {
        return std::unexpected(IoError{
            {},
            IoErrorKind::Other,
            fmt::format(
                "not enough disk space to install ONNX Runtime: need {} bytes, available {} bytes",
                needed, *available)});
    }
    return {};
}

// One extraction's taken names and the entry library found among them.
class Extraction {
  public:
    // Keeps its own copies of the folder and the entry name, so it does not depend on the caller's
    // strings.
    Extraction(const fs::path& staging, std::string_view entry)
        : staging_(staging), entry_(entry) {}

    // Writes the library `name` unless its name was taken, then records it
    // when it is the first entry library.
    std::expected<void, IoError> take(std::string_view name, const Source& source) {
        // The name is marked before the file is written. Both walkers stop at a failed write, so a
        // marked name without a file is never built upon. For a repeated name, `source` is not
        // called at all.
        if (taken_.emplace(name).second) {
            if (auto written = write_library(staging_, name, source); !written) {
                return written;
            }
        }
        // The first match stays recorded. If "libonnxruntime.so.1" comes before
        // "libonnxruntime.so", finish later puts the versioned file under the plain name.
        if (!entry_path_ && is_entry_library(name, entry_)) {
            entry_path_ = staging_ / name;
        }
        return {};
    }

    // The set's transparent comparison lets the view be looked up without building a string.
    bool taken(std::string_view name) const { return taken_.contains(name); }

    std::expected<void, IoError> finish() const {
        if (!entry_path_) {
            return std::unexpected(
                IoError{{}, IoErrorKind::NotFound, "ONNX Runtime entry library missing"});
        }
        const fs::path canonical = staging_ / entry_;
        // The recorded file already has the wanted name, so there is nothing to link.
        if (*entry_path_ == canonical) {
            return {};
        }
        // The canonical name becomes a second link to the recorded file, so
        // the library is not written and synced twice; it goes through the
        // temporary name and replaces any file there. Where the file system
        // has no hard links, the file is copied.
        fs::path part = canonical;
        part.replace_extension("part");
        ::unlink(part.c_str());
        // link refuses an existing name, which is why the part name is cleared first. If the
        // rename fails, the part file stays here and goes when extract_libraries empties the
        // folder.
        if (::link(entry_path_->c_str(), part.c_str()) == 0) {
            if (::rename(part.c_str(), canonical.c_str()) != 0) {
                return std::unexpected(system_error("rename", part, errno));
            }
            return {};
        }
        // Any failure of link leads to the copy, not just a file system without hard links; a
        // lasting problem then shows up as an error of the copy.
        base::UniqueFd in(::open(entry_path_->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            return std::unexpected(system_error("open", *entry_path_, errno));
        }
        const fs::path& from = *entry_path_;
        return write_library(staging_, entry_,
                             [&](std::span<char> out) -> std::expected<std::size_t, IoError> {
                                 for (;;) {
                                     const ssize_t n = ::read(in.get(), out.data(), out.size());
                                     if (n >= 0) {
                                         // At the end of the file read returns 0, which is also
                                         // how a Source says it is finished.
                                         return static_cast<std::size_t>(n);
                                     }
                                     if (errno != EINTR) {
                                         return std::unexpected(system_error("read", from, errno));
                                     }
                                 }
                             });
    }

  private:
    fs::path staging_;
    std::string entry_;
    std::set<std::string, std::less<>> taken_;
    std::optional<fs::path> entry_path_;
};

// The name an entry is written under, or none when it is passed over.
std::optional<std::string_view> output_name(std::string_view path) {
    // The answer points into `path`, so the archive entry that owns the text must outlive it.
    auto name = native_library_name(path);
    if (!name || name->find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    return name;
}

std::expected<void, IoError> extract_zip(base::UniqueFd&& file, Extraction& extraction,
                                         const fs::path& staging,
                                         const std::atomic<std::uint8_t>& cancel,
                                         const download::FreeSpaceQuery& free_space) {
    auto reader = velmora::archive::ZipReader::read(std::move(file));
    if (!reader) {
        return std::unexpected(from_zip(reader.error()));
    }
    // The declared sizes of the files that will be written, before any is
    // inflated; the reader inflates no entry past its declared size.
    std::set<std::string_view, std::less<>> names;
    std::uint64_t bytes = 0;
    for (const velmora::archive::ZipEntry& header : reader->entries()) {
        const auto name = output_name(header.name);
        // This choice must match the one in the extraction loop below, or the room check covers
        // the wrong files. The insert stands last so that only an entry that will be written
        // claims its name. With "x/a.so" of 100 bytes, "y/a.so" of 50 and "readme.txt" of 10, the
        // total is 100.
        if (!header.is_directory() && !header.is_symlink() && name && names.insert(*name).second) {
            bytes = header.uncompressed_size > std::numeric_limits<std::uint64_t>::max() - bytes
                        ? std::numeric_limits<std::uint64_t>::max()
                        : bytes + header.uncompressed_size;
        }
    }
    if (auto room = check_room(staging, bytes, free_space); !room) {
        return room;
    }
    for (std::size_t i = 0; i < reader->size(); ++i) {
        // The flag is read between entries only, so a library already being written is finished
        // before a cancel takes effect.
        if (is_set(cancel)) {
            return std::unexpected(cancelled());
        }
        // Opened before its name is looked at: an entry the reader cannot
        // read fails the whole archive.
        auto entry = reader->open(i);
        if (!entry) {
            return std::unexpected(from_zip(entry.error()));
        }
        const velmora::archive::ZipEntry& header = entry->entry();
        if (header.is_directory() || header.is_symlink()) {
            continue;
        }
        const auto name = output_name(header.name);
        if (!name) {
            continue;
        }
        // The lambda refers to this iteration's `entry`; that holds because take is done with the
        // source when it returns.
        auto taken =
            extraction.take(*name, [&](std::span<char> out) -> std::expected<std::size_t, IoError> {
                auto got = entry->read(out);
                if (!got) {
                    return std::unexpected(from_zip(got.error()));
                }
                return *got;
            });
        if (!taken) {
            return taken;
        }
    }
    return {};
}

std::expected<void, IoError> extract_tar_gz(base::UniqueFd&& file, Extraction& extraction,
                                            const fs::path& staging,
                                            const std::atomic<std::uint8_t>& cancel,
                                            const download::FreeSpaceQuery& free_space) {
    auto reader = velmora::archive::TarGzReader::open(std::move(file));
    // Once a cancel is set, a reader error is reported as the cancel, so damage met after the user
    // stopped is not shown as a broken archive.
    const auto tar_failure = [&](const velmora::archive::TarError& error) {
        return is_set(cancel) ? cancelled() : from_tar(error);
    };
    if (!reader) {
        return std::unexpected(tar_failure(reader.error()));
    }
    for (;;) {
        auto entry = reader->next();
        if (!entry) {
            return std::unexpected(tar_failure(entry.error()));
        }
        // An empty result is the end of the archive. It returns before the cancel check, so
        // extract_into looks at the flag once more after the walk.
        if (!*entry) {
            return {};
        }
        if (is_set(cancel)) {
            return std::unexpected(cancelled());
        }
        // Links are skipped here, so where "libonnxruntime.so" is a link to a versioned file, the
        // versioned file is taken and finish supplies the plain name.
        if (!(*entry)->is_regular_file()) {
            continue;
        }
        const auto name = output_name((*entry)->path);
        if (!name) {
            continue;
        }
        // The stream declares each size only in its header: each file must
        // fit, with the margin, before it is inflated.
        if (!extraction.taken(*name)) {
            // A name already taken writes nothing and needs no room. The free space is asked for
            // anew for each file, so the files written before it are not added to the need.
            if (auto room = check_room(staging, (*entry)->size, free_space); !room) {
                return room;
            }
        }
        auto taken =
            extraction.take(*name, [&](std::span<char> out) -> std::expected<std::size_t, IoError> {
                auto got = reader->read(out);
                if (!got) {
                    return std::unexpected(tar_failure(got.error()));
                }
                return *got;
            });
        if (!taken) {
            return taken;
        }
    }
}

std::expected<void, IoError> extract_into(const fs::path& archive, ArchiveKind kind,
                                          const fs::path& staging, std::string_view entry,
                                          const std::atomic<std::uint8_t>& cancel,
                                          const download::FreeSpaceQuery& free_space) {
    base::UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(system_error("open", archive, errno));
    }
    Extraction extraction(staging, entry);
    // Only the chosen branch runs, so the file is moved into exactly one reader.
    auto visited = kind == ArchiveKind::Zip
                       ? extract_zip(std::move(file), extraction, staging, cancel, free_space)
                       : extract_tar_gz(std::move(file), extraction, staging, cancel, free_space);
    if (!visited) {
        return visited;
    }
    if (is_set(cancel)) {
        return std::unexpected(cancelled());
    }
    return extraction.finish();
}

// Removes everything in the folder, keeping the folder; a failed extraction
// leaves no library, whole or wrong, for anything to load. Failures to
// remove are ignored: the installation's next attempt starts from a fresh
// folder all the same.
void empty_folder(const fs::path& folder) {
    std::error_code ec;
    // An error while listing ends the loop quietly. Errors of remove_all go to a separate code, so
    // one entry that cannot be removed does not stop the others from being tried. A link is
    // removed itself, not what it points to.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

std::expected<ArchiveKind, IoError> ArchiveKind::parse(std::string_view text) {
    if (text == "zip") {
        return ArchiveKind(Zip);
    }
    if (text == "tar_gz") {
        return ArchiveKind(TarGz);
    }
    return std::unexpected(IoError{
        {}, IoErrorKind::InvalidInput, fmt::format("unsupported runtime archive kind {}", text)});
}

// Both separators count on every platform, and a path ending in one has an empty name and gives
// none. The name keeps its own letter case. ".so." may stand anywhere, so "libfoo.so.1" passes and
// so does "libfoo.so.txt", while "libfoo.so-1" does not.
std::optional<std::string_view> native_library_name(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (name.empty()) {
        return std::nullopt;
    }
    if (ends_with_lower(name, ".dll") || ends_with_lower(name, ".dylib") ||
        ends_with_lower(name, ".so") || contains_lower(name, ".so.")) {
        return name;
    }
    return std::nullopt;
}

// Compares exact case, unlike native_library_name, so "LIBONNXRUNTIME.SO" is taken as a library
// but not as the entry. The dot after "libonnxruntime" keeps out names such as
// "libonnxruntime_providers_shared.so". For entries other than the two handled below, only equal
// names count.
bool is_entry_library(std::string_view name, std::string_view entry) {
    if (name == entry) {
        return true;
    }
    if (entry == MACOS_ENTRY_LIBRARY) {
        return name.size() >= 15 && name.starts_with("libonnxruntime.") && name.ends_with(".dylib");
    }
    if (entry == HOST_ENTRY_LIBRARY) {
        // 18 is the length of "libonnxruntime.so.", so the size test adds nothing to the prefix
        // test; "libonnxruntime.so.1" matches.
        return name.size() >= 18 && name.starts_with("libonnxruntime.so.");
    }
    return false;
}

// `staging` should hold nothing else of value: a folder that already exists is accepted, and a
// failure removes everything in it, including files that were there before the call.
std::expected<void, IoError> extract_libraries(const fs::path& archive, ArchiveKind kind,
                                               const fs::path& staging, std::string_view entry,
                                               const std::atomic<std::uint8_t>& cancel,
                                               const download::FreeSpaceQuery& free_space) {
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) {
        return std::unexpected(system_error("create", staging, ec));
    }
    auto extracted = extract_into(archive, kind, staging, entry, cancel, free_space);
    if (!extracted) {
        // This covers failures at every stage, from opening the archive to naming the entry
        // library, so the steps above need not undo the libraries they had finished.
        empty_folder(staging);
    }
    return extracted;
}

}  // namespace velmora::runtime::archive
