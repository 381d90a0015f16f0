#pragma once

// Installing a catalogue voice model into MODELS/ID in one step: the
// publisher's ZIP is downloaded with verification into MODELS/.ID.archive,
// the five files a voice needs are picked out of it wherever they lie and
// written into the staging folder MODELS/.ID.install/ID under their own
// names, "velmora-model.toml" is added, and the staged folder is swapped in
// for MODELS/ID, the old folder held at MODELS/ID.previous until the swap
// succeeded and moved back if it failed.
//
// What survives a failure: MODELS/ID as it was (or restored), except when
// only the removal of the backup failed after a successful swap. A cancel
// removes the staging folder, the archive and its partial download; other
// failures leave the archive and staging (without the part file of an entry
// whose write failed) for the next attempt, which wipes staging and
// downloads again. An archive whose five files would not fit on the volume
// is refused before any is inflated.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/archive/zip_reader.hpp"
#include "velmora/base/error.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/download/download.hpp"
#include "velmora/download/error.hpp"
#include "velmora/download/progress.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/score/note.hpp"

namespace velmora::models {

struct ModelInstallRequest {
    std::string model_id;  // the catalogue id, matched exactly
    std::filesystem::path models_dir;
    std::optional<score::MidiChannel> assign_channel;  // carried through unchanged

    friend bool operator==(const ModelInstallRequest&, const ModelInstallRequest&) = default;
};

struct ModelInstallOutcome {
    std::string model_id;
    std::string name;  // the catalogue name
    std::filesystem::path installed_path;
    std::vector<ModelPart> installed_parts;  // found in the staged folder, in ModelPart order
    std::optional<score::MidiChannel> assign_channel;

    friend bool operator==(const ModelInstallOutcome&, const ModelInstallOutcome&) = default;
};

namespace install_error {

struct UnknownModel {
    std::string id;
    std::string display() const;  // "unknown model `{id}`"
    bool operator==(const UnknownModel&) const = default;
};

struct Download {
    download::DownloadError error;
    std::string display() const;  // "download: {error}"
    bool operator==(const Download&) const = default;
};

struct MissingFile {
    std::string name;             // the canonical lower-case file name
    std::string display() const;  // "model archive is missing `{name}`"
    bool operator==(const MissingFile&) const = default;
};

struct Cancelled {
    std::string display() const;  // "download cancelled"
    bool operator==(const Cancelled&) const = default;
};

// The archive's index, an entry's header, or opening an entry.
struct Archive {
    archive::ZipError error;
    std::string display() const;  // "archive: {error}"
    bool operator==(const Archive&) const = default;
};

// A disk error, or the entry data failing while it was read (a checksum, an
// entry past its declared size).
struct Io {
    std::error_code code;  // the system's error; 0 for the reader's
    std::string message;
    std::string display() const;  // "I/O: {message}"
    bool operator==(const Io&) const = default;
};

// "model archive has no expected size" or "model archive has no SHA-256".
struct Metadata {
    std::string text;
    std::string display() const;  // "metadata: {text}"
    bool operator==(const Metadata&) const = default;
};

}  // namespace install_error

class ModelInstallError
    : public base::ErrorVariant<install_error::UnknownModel, install_error::Download,
                                install_error::MissingFile, install_error::Cancelled,
                                install_error::Archive, install_error::Io,
                                install_error::Metadata> {
  public:
    using ErrorVariant::ErrorVariant;

    using UnknownModel = install_error::UnknownModel;
    using Download = install_error::Download;
    using MissingFile = install_error::MissingFile;
    using Cancelled = install_error::Cancelled;
    using Archive = install_error::Archive;
    using Io = install_error::Io;
    using Metadata = install_error::Metadata;

    // "{what failed on which path}: {the system's text}".
    static ModelInstallError io(const base::FsError& error);
};

// Reads the entry data in pieces of this size.
inline constexpr std::size_t kExtractChunkBytes = 262'144;

// The installation of request.model_id from `catalog`; `cancel` is the job's
// cancel counter (set when non-zero), read between steps and chunks.
// Progress: 0 "Reading {name} archive index"; the download's "Downloading
// {name}" up to 0.9 and "Verified {name}" at 0.95; then "{name} · {label}"
// over the extraction from 0 to 1; last 1 "{name} ready".
//
// Checked before anything is created or requested: a set models folder (Io
// "models folder is not set"), an id in the catalogue that is a plain
// folder name (UnknownModel), a size and a digest in its entry (Metadata).
// `options` go to the download (tests shorten its stall limit), and their
// free-space query to the extraction too.
[[nodiscard]] std::expected<ModelInstallOutcome, ModelInstallError> install_model(
    const ModelInstallRequest& request, const ModelCatalog& catalog,
    const std::atomic<std::uint8_t>& cancel, const download::ProgressSink& progress,
    const download::DownloadOptions& options = {});
// The same from the process-wide catalogue.
[[nodiscard]] std::expected<ModelInstallOutcome, ModelInstallError> install_model(
    const ModelInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
    const download::ProgressSink& progress);

// Chooses info.toml and the four part files among the archive's entries
// before anything is inflated: the entries whose last name component (split
// on "/" and "\") equals the file name ignoring ASCII case; among them one
// whose name contains the model id ignoring ASCII case, then the shortest
// name, then the first in the archive. A file without a candidate fails
// with MissingFile. Then the volume of `folder` must hold the five
// entries' declared sizes plus download::kFreeSpaceMargin (`free_space`
// answers what it holds), else Io with ENOSPC and "not enough disk space to
// install {name}: need {} bytes, available {} bytes", before anything is
// written; the reader never inflates an entry past its declared size. Each
// chosen entry is then inflated into folder/.NAME.part (never through a
// link), synced and renamed to folder/NAME: no entry name is ever part of
// an output path. A failure while an entry is written (a full disk, a bad
// checksum, a cancel) removes its part file.
[[nodiscard]] std::expected<void, ModelInstallError> extract_model_files(
    const archive::ZipReader& archive, const ModelMetadata& model,
    const std::filesystem::path& folder, const std::atomic<std::uint8_t>& cancel,
    const download::ProgressSink& progress,
    const download::FreeSpaceQuery& free_space = download::volume_free_bytes);

// base::write_file_crash_safe: the text goes to path + ".part", which is
// synced and renamed over `path`, and the folder synced.
[[nodiscard]] std::expected<void, base::FsError> atomic_write(const std::filesystem::path& path,
                                                              std::string_view text);

// Renames `from` to `to`. When that fails over a regular file, swaps through
// the sibling "." + to's name + ".previous" ("model" for a name that is no
// valid UTF-8): the backup is removed, `to` moved to it, `from` to `to`, and
// the backup removed (that failure ignored), or moved back when the second
// rename failed.
[[nodiscard]] std::expected<void, base::FsError> replace_file(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

// Swaps the folder `staging` in as `target`, through the backup target +
// ".previous" (base::replace_directory). Something at `target` that is not a
// folder is refused (ENOTDIR) and left alone.
[[nodiscard]] std::expected<void, base::FsError> replace_directory(
    const std::filesystem::path& staging, const std::filesystem::path& target);

}  // namespace velmora::models
