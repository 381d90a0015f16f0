#pragma once

// The runtime unit: the ONNX Runtime catalogue (runtime_catalog.hpp) and the host platform's names
// (host.hpp); archive.hpp: taking a runtime archive's native libraries out, flattened, into a
// staging folder; this header: installing a catalogue runtime (verified download, extraction,
// record, folder swap), listing the installed ones and resolving the library path handed to the
// engine as `QUORVANTEL_ORT_LIB`.
//
// Installing an ONNX Runtime build from the runtime catalogue into the
// runtimes folder, listing the properly installed builds, and resolving the
// one library path the engine is handed (QUORVANTEL_ORT_LIB).
//
// Layout under RUNTIMES, for a catalogue id ID:
//   RUNTIMES/ID                          the installed runtime: its libraries, flattened
//   RUNTIMES/ID/libonnxruntime.so        the entry library the engine loads
//   RUNTIMES/ID/velmora-runtime.toml     the installation record
//   RUNTIMES/.ID.archive (+ ".part")     the verified download, removed on success
//   RUNTIMES/.ID.install                 the staging folder of one installation
//   RUNTIMES/ID.previous                 the former installation, during the swap only
//   RUNTIMES/libonnxruntime.so           a loose library placed by hand, never written
//
// An installed runtime stays usable until the swap, which puts it back when
// the new folder cannot be moved in. A cancel removes the staging folder,
// the archive and its partial download; other failures leave them, and the
// next installation of the id removes the staging folder and downloads again.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/download/download.hpp"
#include "velmora/download/error.hpp"
#include "velmora/download/progress.hpp"
#include "velmora/runtime/archive.hpp"
#include "velmora/runtime/runtime_catalog.hpp"

namespace velmora::runtime::install {

inline constexpr std::string_view kMetadataFile = "velmora-runtime.toml";

struct RuntimeInstallRequest {
    std::string id;  // the catalogue id, matched exactly
    std::filesystem::path runtimes_dir;

    friend bool operator==(const RuntimeInstallRequest&, const RuntimeInstallRequest&) = default;
};

// One installed runtime, also the result of an installation.
struct RuntimeInstallOutcome {
    std::string id;
    std::string version;
    std::filesystem::path library;  // RUNTIMES/ID/libonnxruntime.so

    friend bool operator==(const RuntimeInstallOutcome&, const RuntimeInstallOutcome&) = default;
};

namespace install_error {

struct UnknownComponent {
    std::string id;
    std::string display() const;  // "unknown ONNX Runtime component `{id}`"
    bool operator==(const UnknownComponent&) const = default;
};

struct Download {
    download::DownloadError error;
    std::string display() const;  // "download runtime: {error}"
    bool operator==(const Download&) const = default;
};

struct Io {
    archive::IoError error;
    std::string display() const;  // "runtime archive: {error}"
    bool operator==(const Io&) const = default;
};

struct Cancelled {
    std::string display() const;  // "download cancelled"
    bool operator==(const Cancelled&) const = default;
};

struct MissingArchiveHash {
    std::string id;
    // "ONNX Runtime component `{id}` has no immutable beta archive hash"
    std::string display() const;
    bool operator==(const MissingArchiveHash&) const = default;
};

}  // namespace install_error

class RuntimeInstallError
    : public base::ErrorVariant<install_error::UnknownComponent, install_error::Download,
                                install_error::Io, install_error::Cancelled,
                                install_error::MissingArchiveHash> {
  public:
    using ErrorVariant::ErrorVariant;

    using UnknownComponent = install_error::UnknownComponent;
    using Download = install_error::Download;
    using Io = install_error::Io;
    using Cancelled = install_error::Cancelled;
    using MissingArchiveHash = install_error::MissingArchiveHash;
};

// What installation steps tests replace.
struct InstallOptions {
    download::DownloadOptions download;
    // The folder swap; replace_directory unless set.
    std::function<std::expected<void, base::FsError>(const std::filesystem::path& staging,
                                                     const std::filesystem::path& target)>
        swap;
};

// Installs the host entry of request.id from `catalog` ("onnxruntime" falls
// back to the host's first cpu entry). Checked before anything is created
// or requested, in order: a set runtimes folder (Io "runtimes folder is not
// set"), a host entry whose id is a plain folder name (UnknownComponent), its
// size and digest (MissingArchiveHash). Progress: 0 "Downloading ONNX Runtime
// {version}", the download's own texts up to 0.95, 1 "ONNX Runtime ready".
// `cancel` (set when non-zero) is read by the download and the extraction;
// a cancel arriving after the extraction no longer stops the installation.
[[nodiscard]] std::expected<RuntimeInstallOutcome, RuntimeInstallError> install_runtime(
    const RuntimeInstallRequest& request, const catalog::RuntimeCatalog& catalog,
    const download::ProgressSink& progress, const std::atomic<std::uint8_t>& cancel,
    const InstallOptions& options = {});
// The same from the process-wide catalogue.
[[nodiscard]] std::expected<RuntimeInstallOutcome, RuntimeInstallError> install_runtime(
    const RuntimeInstallRequest& request, const download::ProgressSink& progress,
    const std::atomic<std::uint8_t>& cancel);

// The installation record: seven "key = value" lines (format, id, component,
// version, source_url, library, updated_unix), strings as TOML basic strings.
std::string format_metadata(const catalog::RuntimeMetadata& entry,
                            const std::filesystem::path& library);

// The fields the listing reads from an installation record.
struct ManagedRuntimeMetadata {
    std::uint32_t format = 0;
    std::string id;
    std::string component;
    std::string version;
    std::string library;

    friend bool operator==(const ManagedRuntimeMetadata&, const ManagedRuntimeMetadata&) = default;
};

// The record's five fields from its root table, other keys ignored; none
// when the text is no TOML, a field is missing or mistyped, or a key repeats.
std::optional<ManagedRuntimeMetadata> read_metadata(std::string_view text);

// Whether two path texts name the same path: "/" and "\" alike, empty and
// "." components dropped, a drive letter's case ignored, all else exact.
bool same_path(std::string_view a, std::string_view b);

// The properly installed runtimes of this host, in catalogue order: a
// record matching the entry (format 1, id, component, a version equal to the
// entry's within the engine's supported release, the library path) and a
// non-empty entry library. Never fails: anything unreadable is left out.
std::vector<RuntimeInstallOutcome> installed_runtimes(const std::filesystem::path& runtimes,
                                                      const catalog::RuntimeCatalog& catalog);
std::vector<RuntimeInstallOutcome> installed_runtimes(const std::filesystem::path& runtimes);

// Which candidate gave the active library.
enum class ActiveSource : std::uint8_t {
    Installed,   // a listed installation of the id
    HandPlaced,  // RUNTIMES/ID/libonnxruntime.so without a valid record
    Loose,       // RUNTIMES/libonnxruntime.so
};

struct ActiveRuntime {
    std::filesystem::path library;
    ActiveSource source = ActiveSource::Installed;

    friend bool operator==(const ActiveRuntime&, const ActiveRuntime&) = default;
};

// The library of the listed runtime `id`, else a non-empty file at
// RUNTIMES/ID/libonnxruntime.so, else a non-empty RUNTIMES/libonnxruntime.so,
// else none. Logs nothing.
std::optional<ActiveRuntime> resolve_active(const std::filesystem::path& runtimes,
                                            std::string_view id,
                                            const catalog::RuntimeCatalog& catalog);
std::optional<ActiveRuntime> resolve_active(const std::filesystem::path& runtimes,
                                            std::string_view id);

// base::write_file_crash_safe: the bytes go to path + ".part", which is
// synced and renamed over `path`.
[[nodiscard]] std::expected<void, base::FsError> atomic_write(const std::filesystem::path& path,
                                                              std::string_view bytes);

// Swaps `staging` in as `target` through the backup target + ".previous"
// (base::replace_directory); a target that is no folder is refused.
[[nodiscard]] std::expected<void, base::FsError> replace_directory(
    const std::filesystem::path& staging, const std::filesystem::path& target);

}  // namespace velmora::runtime::install
