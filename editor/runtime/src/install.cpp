/*
 * Installs an ONNX Runtime build from a catalog entry into the runtimes folder, and later decides
 * which library file there to load. An install checks the entry, downloads the archive, unpacks it
 * into a staging folder, writes a TOML record there and swaps the folder into place, so the record
 * arrives together with the files it describes. Reading back goes the other way: a folder counts
 * as installed when its record agrees with the catalog, the path and the supported release. The
 * record's writer, its reader and the checks on it depend on the same keys and must change
 * together.
 */
#include "velmora/runtime/install.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <system_error>

#include "quorvantel/onnx/runtime.hpp"
#include "velmora/base/try.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::runtime::install {

namespace fs = std::filesystem;

std::string install_error::UnknownComponent::display() const {
    return fmt::format("unknown ONNX Runtime component `{}`", id);
}

std::string install_error::Download::display() const {
    return fmt::format("download runtime: {}", error.display());
}

std::string install_error::Io::display() const {
    return fmt::format("runtime archive: {}", error.display());
}

std::string install_error::Cancelled::display() const {
    return "download cancelled";
}

std::string install_error::MissingArchiveHash::display() const {
    return fmt::format("ONNX Runtime component `{}` has no immutable beta archive hash", id);
}

namespace {

using archive::IoError;
using archive::IoErrorKind;
using catalog::RuntimeMetadata;

// A metadata file is small; a larger one is no installation record.
constexpr std::uintmax_t kMaxMetadataBytes = 65'536;

// The paths of one installation, inside the runtimes folder and built from
// an id that passed paths::is_plain_id.
struct InstallPaths {
    fs::path archive;  // RUNTIMES/.ID.archive
    fs::path staging;  // RUNTIMES/.ID.install
    fs::path target;   // RUNTIMES/ID
    fs::path library;  // RUNTIMES/ID/libonnxruntime.so

    // The library path is built from target, and members initialise in declaration order, so
    // target must stay declared before library.
    InstallPaths(const fs::path& runtimes, const std::string& id)
        : archive(runtimes / fmt::format(".{}.archive", id)),
          staging(runtimes / fmt::format(".{}.install", id)),
          target(runtimes / id),
          library(target / HOST_ENTRY_LIBRARY) {}
};

RuntimeInstallError io(IoError error) {
    return install_error::Io{std::move(error)};
}

// Folds the path and the system's message into one text, such as "create /data/runtimes:
// Permission denied"; the error code itself is not kept.
RuntimeInstallError io(std::string_view what, const fs::path& path, std::error_code ec) {
    return io(IoError{{},
                      IoErrorKind::Other,
                      fmt::format("{} {}: {}", what, base::path_text(path), ec.message())});
}

RuntimeInstallError io(const base::FsError& error) {
    return io(IoError{{}, IoErrorKind::Other, base::to_failure(error).display()});
}

bool is_host(const RuntimeMetadata& entry) {
    return entry.os == HOST_OS && entry.arch == HOST_ARCH;
}

// An exact id match for this host wins, the first one in catalog order. Only when there is none
// does the general id "onnxruntime" fall back to the host's default entry, whose own id then names
// the folder. Returns null for an id meant for another system. The pointer refers into the
// catalog, which must outlive it.
const RuntimeMetadata* find_entry(const catalog::RuntimeCatalog& catalog, std::string_view id) {
    for (const RuntimeMetadata& entry : catalog.runtimes) {
        if (entry.id == id && is_host(entry)) {
            return &entry;
        }
    }
    if (id == "onnxruntime") {
        return catalog::host_runtime(catalog);
    }
    return nullptr;
}

// A cancelled installation keeps nothing: no later attempt reuses any of it.
void remove_leftovers(const InstallPaths& paths) {
    // Errors are dropped on purpose: the caller already reports the cancellation, and a path that
    // was never created is no error to remove.
    std::error_code ec;
    fs::remove_all(paths.staging, ec);
    fs::remove(paths.archive, ec);
    fs::remove(download::partial_path(paths.archive), ec);
}

// Runs the steps once the entry is known to be usable. The caller must have checked that
// expected_size and sha256 are set, since both are dereferenced here without a test. On failure it
// returns at once and leaves its files behind; the caller clears them after a cancellation, and
// the next attempt clears the staging folder.
std::expected<RuntimeInstallOutcome, RuntimeInstallError> install(
    const RuntimeInstallRequest& request, const RuntimeMetadata& entry, const InstallPaths& paths,
    const download::ProgressSink& progress, const std::atomic<std::uint8_t>& cancel,
    const InstallOptions& options) {
    // 3. The runtimes folder.
    std::error_code ec;
    // An existing folder is not an error, so repeated installs pass through here.
    fs::create_directories(request.runtimes_dir, ec);
    if (ec) {
        return std::unexpected(io("create", request.runtimes_dir, ec));
    }
    // 4, 5. The verified archive.
    progress(0.0F, fmt::format("Downloading ONNX Runtime {}", entry.version));
    const download::DownloadSpec spec{"ONNX Runtime", entry.url, *entry.sha256,
                                      *entry.expected_size};
    if (auto fetched =
            download::download_verified(spec, paths.archive, cancel, progress, options.download);
        !fetched) {
        // A cancelled download becomes this module's own Cancelled, because that is the case the
        // caller looks for when it decides whether to remove the leftovers.
        if (fetched.error().is<download::DownloadError::Cancelled>()) {
            return std::unexpected(install_error::Cancelled{});
        }
        return std::unexpected(install_error::Download{std::move(fetched.error())});
    }
    // 6. A fresh staging folder.
    if (fs::exists(fs::symlink_status(paths.staging, ec))) {
        fs::remove_all(paths.staging, ec);
        if (ec) {
            return std::unexpected(io("remove", paths.staging, ec));
        }
    }
    fs::create_directories(paths.staging, ec);
    if (ec) {
        return std::unexpected(io("create", paths.staging, ec));
    }
    // 7-9. The libraries.
    auto kind = archive::ArchiveKind::parse(entry.archive);
    if (!kind) {
        return std::unexpected(io(std::move(kind.error())));
    }
    if (auto extracted =
            archive::extract_libraries(paths.archive, *kind, paths.staging, HOST_ENTRY_LIBRARY,
                                       cancel, options.download.free_space);
        !extracted) {
        // Extraction reports a stop as an ordinary error, so the flag is read again to tell a
        // cancellation from a real archive failure. Past this point the flag is not read here any
        // more: a later request lets the install finish.
        if (cancel.load(std::memory_order_relaxed) != 0) {
            return std::unexpected(install_error::Cancelled{});
        }
        return std::unexpected(io(std::move(extracted.error())));
    }
    // 10. The installation record, inside the staged folder.
    if (auto written =
            atomic_write(paths.staging / kMetadataFile, format_metadata(entry, paths.library));
        !written) {
        return std::unexpected(io(written.error()));
    }
    // 11. The swap.
    const auto swapped = options.swap ? options.swap(paths.staging, paths.target)
                                      : replace_directory(paths.staging, paths.target);
    if (!swapped) {
        return std::unexpected(io(swapped.error()));
    }
    // 12-14.
    fs::remove(paths.archive, ec);
    progress(1.0F, "ONNX Runtime ready");
    return RuntimeInstallOutcome{entry.id, entry.version, paths.library};
}

// A TOML basic string.
void append_basic_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 instead of a negative time.
    return seconds < 0 ? 0 : seconds;
}

// Components of a path text: "/" and "\" alike, empty and "." dropped.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final piece is also emitted. For
    // "C:\rt//a/./b" the pieces are "C:", "rt", "a" and "b". A ".." is kept as an ordinary piece
    // and not resolved. The views point into the caller's text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            const std::string_view piece = text.substr(start, i - start);
            if (!piece.empty() && piece != ".") {
                out.push_back(piece);
            }
            start = i + 1;
        }
    }
    return out;
}

bool is_drive(std::string_view piece) {
    return piece.size() == 2 && piece[1] == ':' &&
           ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= 'A' && piece[0] <= 'Z'));
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_rooted(std::string_view text) {
    return !text.empty() && (text.front() == '/' || text.front() == '\\');
}

// A regular file of non-zero size, links followed.
bool is_nonempty_file(const fs::path& path) {
    std::error_code ec;
    // A missing file or a failed status call yields a type that is not regular, so both end here
    // as false.
    if (!fs::is_regular_file(fs::status(path, ec))) {
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size > 0;
}

// The engine's oldest supported release as a version prefix, "1.24.".
std::string supported_prefix() {
    // The trailing dot keeps the minor number whole: "1.24." accepts 1.24.3 but not 1.240.0.
    return fmt::format("{}.{}.", quorvantel::onnx::kMinimumRuntimeRelease.major,
                       quorvantel::onnx::kMinimumRuntimeRelease.minor);
}

}  // namespace

// Checks everything that needs no disk or network access first, then hands over to install. Only a
// cancellation removes the archive, the partial download and the staging folder; other errors
// leave them in place.
std::expected<RuntimeInstallOutcome, RuntimeInstallError> install_runtime(
    const RuntimeInstallRequest& request, const catalog::RuntimeCatalog& catalog,
    const download::ProgressSink& progress, const std::atomic<std::uint8_t>& cancel,
    const InstallOptions& options) {
    // A blank folder would install into the working folder.
    if (request.runtimes_dir.empty()) {
        return std::unexpected(
            io(IoError{{}, IoErrorKind::InvalidInput, "runtimes folder is not set"}));
    }
    // 1. The host entry; an id that is no plain folder name never names a path.
    const RuntimeMetadata* entry = find_entry(catalog, request.id);
    // The entry's own id is tested, not the requested one, because the general id can lead to an
    // entry with a different id and it is that id which becomes the folder name.
    if (entry == nullptr || !paths::is_plain_id(entry->id)) {
        return std::unexpected(install_error::UnknownComponent{request.id});
    }
    // 2. What the download is verified against.
    if (!entry->expected_size || !entry->sha256) {
        return std::unexpected(install_error::MissingArchiveHash{entry->id});
    }
    const InstallPaths paths(request.runtimes_dir, entry->id);
    auto outcome = install(request, *entry, paths, progress, cancel, options);
    if (!outcome && outcome.error().is<install_error::Cancelled>()) {
        remove_leftovers(paths);
    }
    return outcome;
}

std::expected<RuntimeInstallOutcome, RuntimeInstallError> install_runtime(
    const RuntimeInstallRequest& request, const download::ProgressSink& progress,
    const std::atomic<std::uint8_t>& cancel) {
    return install_runtime(request, catalog::catalog(), progress, cancel);
}

// Writes the keys read_metadata looks for, plus source_url and updated_unix, which it skips. The
// format number must match the one installed_runtimes accepts.
std::string format_metadata(const RuntimeMetadata& entry, const fs::path& library) {
    std::string out = "format = 1\n";
    const auto line = [&](std::string_view key, std::string_view value) {
        out += key;
        out += " = ";
        append_basic_string(out, value);
        out += '\n';
    };
    line("id", entry.id);
    line("component", entry.component);
    line("version", entry.version);
    line("source_url", entry.url);
    line("library", base::path_text(library));
    out += fmt::format("updated_unix = {}\n", unix_seconds_now());
    return out;
}

// Gives nothing for text that does not parse or does not decode, without saying why. It does not
// judge the values; installed_runtimes does that.
std::optional<ManagedRuntimeMetadata> read_metadata(std::string_view text) {
    auto reader = toml::Reader::parse(text);
    if (!reader) {
        return std::nullopt;  // a repeated key included
    }
    static constexpr std::array<json::Field, 5> fields{
        {{"format"}, {"id"}, {"component"}, {"version"}, {"library"}}};
    ManagedRuntimeMetadata record;
    const auto read = json::read_record(
        reader->root(), {"ManagedRuntimeMetadata", fields, json::UnknownKeys::Skip, false},
        [&](std::size_t index, json::Decoder& d) -> json::Result<void> {
            if (index == 0) {
                VELMORA_TRY(record.format, json::read_integer<std::uint32_t>(d));
                return {};
            }
            VELMORA_TRY(std::string value, json::read_string(d));
            // The callback's index follows the order of the fields array. Index 0 is the format
            // number, so index 1 (id) maps to strings[0] and index 4 (library) to strings[3];
            // reordering one list without the other would mix up the values.
            std::array<std::string*, 4> strings{&record.id, &record.component, &record.version,
                                                &record.library};
            *strings[index - 1] = std::move(value);
            return {};
        });
    if (!read) {
        return std::nullopt;
    }
    return record;
}

// Compares the texts only and never touches the disk, so links are not resolved. Separators may
// differ and the drive letter ignores case: "c:\rt\a" equals "C:/rt/a". All other pieces are
// case-sensitive, and "/rt/a" differs from "rt/a".
bool same_path(std::string_view a, std::string_view b) {
    if (is_rooted(a) != is_rooted(b)) {
        return false;
    }
    const auto left = components(a);
    const auto right = components(b);
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i == 0 && is_drive(left[i]) && is_drive(right[i])) {
            if (ascii_lower(left[i][0]) != ascii_lower(right[i][0])) {
                return false;
            }
            continue;
        }
        if (left[i] != right[i]) {
            return false;
        }
    }
    return true;
}

// Lists the host's entries in catalog order whose folder holds a valid installation. A folder that
// fails a check is skipped silently.
std::vector<RuntimeInstallOutcome> installed_runtimes(const fs::path& runtimes,
                                                      const catalog::RuntimeCatalog& catalog) {
    std::vector<RuntimeInstallOutcome> out;
    const std::string prefix = supported_prefix();
    for (const RuntimeMetadata* entry : catalog::host_runtimes(catalog)) {
        if (!paths::is_plain_id(entry->id)) {
            continue;
        }
        const fs::path folder = runtimes / entry->id;
        const fs::path library = folder / HOST_ENTRY_LIBRARY;
        auto text = base::read_utf8_file(folder / kMetadataFile, kMaxMetadataBytes);
        if (!text) {
            continue;
        }
        const auto record = read_metadata(*text);
        // Each part ties the folder to the current catalog entry. After a catalog update to a new
        // version the old installation no longer counts, and neither does one whose runtimes
        // folder was moved, since the recorded path then differs. The library itself must also
        // still exist and not be empty.
        if (!record || record->format != 1 || record->id != entry->id ||
            record->component != entry->component || record->version != entry->version ||
            record->version.size() < 5 || !record->version.starts_with(prefix) ||
            !same_path(record->library, base::path_text(library)) || !is_nonempty_file(library)) {
            continue;
        }
        out.push_back(RuntimeInstallOutcome{entry->id, record->version, library});
    }
    return out;
}

std::vector<RuntimeInstallOutcome> installed_runtimes(const fs::path& runtimes) {
    return installed_runtimes(runtimes, catalog::catalog());
}

// Tries three places in order and returns the first hit. A recorded installation comes first, then
// RUNTIMES/ID, then the runtimes folder itself. A folder whose record was rejected can still be
// found in the second step, where it is reported as HandPlaced. An unknown id can still end at the
// loose library; nothing is returned only if all three fail.
std::optional<ActiveRuntime> resolve_active(const fs::path& runtimes, std::string_view id,
                                            const catalog::RuntimeCatalog& catalog) {
    for (RuntimeInstallOutcome& installed : installed_runtimes(runtimes, catalog)) {
        if (installed.id == id) {
            return ActiveRuntime{std::move(installed.library), ActiveSource::Installed};
        }
    }
    // An id that is no plain folder name never names a path; the empty id
    // is the loose library's.
    if (!id.empty() && paths::is_plain_id(id)) {
        fs::path hand_placed = runtimes / id / HOST_ENTRY_LIBRARY;
        if (is_nonempty_file(hand_placed)) {
            return ActiveRuntime{std::move(hand_placed), ActiveSource::HandPlaced};
        }
    }
    fs::path loose = runtimes / HOST_ENTRY_LIBRARY;
    if (is_nonempty_file(loose)) {
        return ActiveRuntime{std::move(loose), ActiveSource::Loose};
    }
    return std::nullopt;
}

std::optional<ActiveRuntime> resolve_active(const fs::path& runtimes, std::string_view id) {
    return resolve_active(runtimes, id, catalog::catalog());
}

std::expected<void, base::FsError> atomic_write(const fs::path& path, std::string_view bytes) {
    return base::write_file_crash_safe(path, bytes);
}

std::expected<void, base::FsError> replace_directory(const fs::path& staging,
                                                     const fs::path& target) {
    fs::path backup = target;
    // The += operator appends to the last name without a separator, so RUNTIMES/cpu gets the
    // sibling RUNTIMES/cpu.previous; /= would have put the backup inside the target.
    backup += ".previous";
    return base::replace_directory(staging, target, backup);
}

}  // namespace velmora::runtime::install
