#pragma once

// The models unit: the voice-model catalogue (this header: built-in text, overridable on disk,
// loaded once per process) and the casts aligned with it, installed model folders and their
// completeness (model_folder.hpp), "velmora-model.toml" (managed_metadata.hpp), and the
// installation of a model (model_install.hpp: download, extraction of the five files, folder
// swap), and where voice portraits are looked for and how their files are read
// (portrait_file.hpp).
//
// The voice-model catalogue: the VUDAZIDE voice models the editor can
// download and install, the licence terms of each, and the default voice.
//
// A built-in TOML text, overridden by the first readable "catalog.toml" of
// the candidates (see catalog_candidates), loaded once per process by the
// first call of catalog() and shared read-only afterwards; an edited file
// takes effect at the next start. A chosen file that is not a valid
// catalogue is ignored with one WARN event ("voice-model catalog ignored",
// target velmora::models, fields `path` and `error`) and the built-in text
// is used: a broken file never stops the editor.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::models {

struct ModelLicense {
    std::string id;    // what the models' `licenses` lists refer to
    std::string name;  // the title of the terms
    std::string url;   // the terms page

    friend bool operator==(const ModelLicense&, const ModelLicense&) = default;
};

struct ModelMetadata {
    std::string id;  // also the model's folder name under the models folder
    std::string name;
    std::optional<std::string> display_name;
    std::string version;  // an installed model is complete only at this exact version
    std::string archive_url;
    std::optional<std::string> face_file;  // the portrait's file name
    std::optional<std::uint64_t> expected_size;
    std::optional<std::string> sha256;
    bool is_default = false;  // TOML key `default`
    std::vector<std::string> licenses;

    friend bool operator==(const ModelMetadata&, const ModelMetadata&) = default;
};

struct ModelCatalog {
    std::uint32_t format = 1;
    std::vector<ModelLicense> licenses;
    std::vector<ModelMetadata> models;  // in catalogue order

    friend bool operator==(const ModelCatalog&, const ModelCatalog&) = default;
};

namespace catalog_error {

// Not TOML, a required key missing, a value of the wrong type.
struct Invalid {
    std::string detail;  // the reader's report
    std::string display() const { return "model catalog must be valid"; }
    base::Failure source() const { return base::Failure(detail); }
    bool operator==(const Invalid&) const = default;
};

struct UnsupportedFormat {
    std::uint32_t format = 0;
    std::string display() const { return "unsupported model catalog format"; }
    bool operator==(const UnsupportedFormat&) const = default;
};

// A model id or portrait file name that is no plain folder name
// (paths::is_plain_id).
struct NotPlainId {
    std::string id;
    std::string display() const;
    bool operator==(const NotPlainId&) const = default;
};

}  // namespace catalog_error

// The catalogue's one error type:
//
//   Invalid            "model catalog must be valid" (caused by the reader's report)
//   UnsupportedFormat  "unsupported model catalog format"
//   NotPlainId         "catalog id `{}` is not a plain folder name"
class ModelCatalogError
    : public base::ErrorVariant<catalog_error::Invalid, catalog_error::UnsupportedFormat,
                                catalog_error::NotPlainId> {
  public:
    using ErrorVariant::ErrorVariant;
};

// Reads a catalogue text: strict types, unknown keys ignored at every level,
// then `format` 1, then every model id and face_file a plain id.
[[nodiscard]] std::expected<ModelCatalog, ModelCatalogError> parse_model_catalog(
    std::string_view text);

// The built-in catalogue text.
std::string_view builtin_model_catalog_text();

// The candidate files, in order: working_folder/metadata/casts/catalog.toml
// and working_folder/data/models/catalog.toml (only when
// include_working_folder is set), the models folder's catalog.toml, then
// exe_dir/metadata/casts/catalog.toml.
std::vector<std::filesystem::path> catalog_candidates(const paths::AppPaths& paths,
                                                      const std::filesystem::path& working_folder,
                                                      bool include_working_folder);

// The catalogue of the first readable candidate; the built-in one when none
// reads or the chosen text is not a valid catalogue (logged as above).
ModelCatalog load_model_catalog(std::span<const std::filesystem::path> candidates);

// The process-wide catalogue: loaded by the first call from the candidates
// of AppPaths::discover() (the working folder only in builds that honour
// it); callers arriving meanwhile wait; every later call is a plain read of
// the same object, which lives until the process ends.
const ModelCatalog& catalog();

// The first model marked default, else the first model; null when the
// catalogue has none.
const ModelMetadata* default_model(const ModelCatalog& catalog);
const ModelMetadata* default_model();

}  // namespace velmora::models
