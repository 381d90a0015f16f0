/*
 * Installs a catalog model by downloading its archive, unpacking it into a staging folder and
 * swapping that folder into place. The public entry point validates the request and builds the
 * paths, then an inner function runs the numbered steps in order and returns at the first failure.
 * The target folder is not touched until the files and the installation record are all staged.
 * Cancellation from any step is reported as one error type, which the entry point uses to decide
 * whether to delete the leftovers.
 */
#include "velmora/models/model_install.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "velmora/base/unique_fd.hpp"
#include "velmora/download/download.hpp"
#include "velmora/models/managed_metadata.hpp"
#include "velmora/paths/plain_id.hpp"

namespace velmora::models {

namespace fs = std::filesystem;

std::string install_error::UnknownModel::display() const {
    return fmt::format("unknown model `{}`", id);
}

std::string install_error::Download::display() const {
    return fmt::format("download: {}", error.display());
}

std::string install_error::MissingFile::display() const {
    return fmt::format("model archive is missing `{}`", name);
}

std::string install_error::Cancelled::display() const {
    return "download cancelled";
}

std::string install_error::Archive::display() const {
    return fmt::format("archive: {}", error.display());
}

std::string install_error::Io::display() const {
    return fmt::format("I/O: {}", message);
}

std::string install_error::Metadata::display() const {
    return fmt::format("metadata: {}", text);
}

// Keeps the system error code beside the readable text, so callers can still test for a particular
// cause.
ModelInstallError ModelInstallError::io(const base::FsError& error) {
    return install_error::Io{error.cause, base::to_failure(error).display()};
}

namespace {

// The paths of one installation, all inside the models folder and built
// from an id that passed paths::is_plain_id.
struct InstallPaths {
    fs::path archive;       // MODELS/.ID.archive
    fs::path staging_root;  // MODELS/.ID.install
    fs::path staged;        // MODELS/.ID.install/ID
    fs::path target;        // MODELS/ID

    // Members are initialised in declaration order, and `staged` is built from `staging_root`, so
    // that field must stay declared before it.
    InstallPaths(const fs::path& models, const std::string& id)
        : archive(models / ("." + id + ".archive")),
          staging_root(models / ("." + id + ".install")),
          staged(staging_root / id),
          target(models / id) {}
};

ModelInstallError io_from(std::string_view what, const fs::path& path, std::error_code ec) {
    return install_error::Io{ec,
                             fmt::format("{} {}: {}", what, base::path_text(path), ec.message())};
}

// A cancelled installation keeps nothing: no later attempt reuses any of it.
void remove_leftovers(const InstallPaths& paths) {
    // Errors are ignored so that one failed removal does not stop the others; a file that does not
    // exist is no error for these calls.
    std::error_code ec;
    fs::remove_all(paths.staging_root, ec);
    fs::remove(paths.archive, ec);
    fs::remove(download::partial_path(paths.archive), ec);
}

// The model must have a size and a hash: both optionals are dereferenced here without a test, and
// install_model checks them beforehand.
std::expected<ModelInstallOutcome, ModelInstallError> install(
    const ModelInstallRequest& request, const ModelMetadata& model, const InstallPaths& paths,
    const std::atomic<std::uint8_t>& cancel, const download::ProgressSink& progress,
    const download::DownloadOptions& options) {
    // 3. The models folder.
    std::error_code ec;
    fs::create_directories(request.models_dir, ec);
    if (ec) {
        return std::unexpected(io_from("create", request.models_dir, ec));
    }
    // 4, 5. The archive.
    progress(0.0F, fmt::format("Reading {} archive index", model.name));
    const download::DownloadSpec spec{model.name, model.archive_url, *model.sha256,
                                      *model.expected_size};
    if (auto fetched = download::download_verified(spec, paths.archive, cancel, progress, options);
        !fetched) {
        // The download's own cancellation is turned into the installer's, since install_model
        // cleans up only on that type. Other failures leave the archive and staging paths as they
        // are.
        if (fetched.error().is<download::DownloadError::Cancelled>()) {
            return std::unexpected(install_error::Cancelled{});
        }
        return std::unexpected(install_error::Download{std::move(fetched.error())});
    }
    // 6. A fresh staging folder.
    if (fs::exists(fs::symlink_status(paths.staging_root, ec))) {
        fs::remove_all(paths.staging_root, ec);
        if (ec) {
            return std::unexpected(io_from("remove", paths.staging_root, ec));
        }
    }
    // Creates the staging root and the model's folder inside it in one call.
    fs::create_directories(paths.staged, ec);
    if (ec) {
        return std::unexpected(io_from("create", paths.staged, ec));
    }
    // 7. The archive's index.
    base::UniqueFd fd(::open(paths.archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(
            io_from("open", paths.archive, std::error_code(errno, std::generic_category())));
    }
    auto archive = archive::ZipReader::read(std::move(fd));
    if (!archive) {
        return std::unexpected(install_error::Archive{std::move(archive.error())});
    }
    // 8. The five files.
    if (auto extracted = extract_model_files(*archive, model, paths.staged, cancel, progress,
                                             options.free_space);
        !extracted) {
        // Once the flag is set, any extraction error is reported as a cancellation, whatever its
        // own type, so that the leftovers are removed.
        if (cancel.load(std::memory_order_relaxed) != 0) {
            return std::unexpected(install_error::Cancelled{});
        }
        return std::unexpected(std::move(extracted.error()));
    }
    // 9-11. What was staged, and the installation record.
    const InstalledModel staged = inspect_model_path(paths.staged);
    const std::vector<ModelPart> parts(staged.parts.begin(), staged.parts.end());
    const ManagedModelMetadata metadata{1,
                                        model.id,
                                        model.version,
                                        model.archive_url,
                                        *model.expected_size,
                                        *model.sha256,
                                        parts,
                                        unix_seconds_now()};
    // The record is written before the swap, so it arrives in the target together with the files
    // it describes.
    if (auto written =
            atomic_write(paths.staged / kManagedMetadataFile, write_managed_metadata(metadata));
        !written) {
        return std::unexpected(ModelInstallError::io(written.error()));
    }
    // 12. The swap.
    if (auto swapped = replace_directory(paths.staged, paths.target); !swapped) {
        return std::unexpected(ModelInstallError::io(swapped.error()));
    }
    // 13. What is no longer needed; failures change nothing.
    fs::remove(paths.staging_root, ec);
    fs::remove(paths.archive, ec);
    // 14, 15.
    progress(1.0F, fmt::format("{} ready", model.name));
    return ModelInstallOutcome{model.id, model.name, paths.target, parts, request.assign_channel};
}

}  // namespace

// An empty models folder is refused first, because joining an id to an empty path would give one
// relative to the current folder.
std::expected<ModelInstallOutcome, ModelInstallError> install_model(
    const ModelInstallRequest& request, const ModelCatalog& catalog,
    const std::atomic<std::uint8_t>& cancel, const download::ProgressSink& progress,
    const download::DownloadOptions& options) {
    if (request.models_dir.empty()) {
        return std::unexpected(install_error::Io{std::make_error_code(std::errc::invalid_argument),
                                                 "models folder is not set"});
    }
    // 1. The catalogue entry, by exact id; an id that is no plain folder name
    // never names a path.
    const ModelMetadata* model = nullptr;
    for (const ModelMetadata& m : catalog.models) {
        if (m.id == request.model_id) {
            model = &m;
            break;
        }
    }
    // An unknown id and one unfit as a folder name give the same error. This test must precede
    // InstallPaths, which puts the id into file names unchecked.
    if (model == nullptr || !paths::is_plain_id(model->id)) {
        return std::unexpected(install_error::UnknownModel{request.model_id});
    }
    // 2. What the download is verified against.
    if (!model->expected_size) {
        return std::unexpected(install_error::Metadata{"model archive has no expected size"});
    }
    if (!model->sha256) {
        return std::unexpected(install_error::Metadata{"model archive has no SHA-256"});
    }
    const InstallPaths paths(request.models_dir, model->id);
    auto outcome = install(request, *model, paths, cancel, progress, options);
    // Only cancellation triggers the cleanup; after any other error the files stay on disk.
    if (!outcome && outcome.error().is<install_error::Cancelled>()) {
        remove_leftovers(paths);
    }
    return outcome;
}

std::expected<ModelInstallOutcome, ModelInstallError> install_model(
    const ModelInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
    const download::ProgressSink& progress) {
    return install_model(request, catalog(), cancel, progress);
}

}  // namespace velmora::models
