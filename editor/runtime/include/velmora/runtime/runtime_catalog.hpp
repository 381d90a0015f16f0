#pragma once

// The ONNX Runtime catalogue: the runtime builds (CPU, CUDA, OpenVINO) per
// operating system and processor that the editor can download and install.
//
// A built-in TOML text, overridden by the first readable "catalog.toml" of
// the candidates (see catalog_candidates), loaded once per process by the
// first call of catalog() and shared read-only afterwards; an edited file
// takes effect at the next start. A chosen file that is not a valid
// catalogue is ignored with one WARN event ("ONNX Runtime catalog ignored",
// target velmora::runtime, fields `path` and `error`) and the built-in text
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

namespace velmora::runtime::catalog {

struct RuntimeMetadata {
    std::string id;         // the same id recurs for the same build on each platform
    std::string component;  // "cpu", "cuda" or "openvino"
    std::string os;         // compared exactly: "linux", "windows"
    std::string arch;       // compared exactly: "x86_64"
    std::string version;    // begins with "1.24."
    std::string archive;    // "zip" or "tar_gz"
    std::string url;
    std::optional<std::uint64_t> expected_size;
    std::optional<std::string> sha256;

    friend bool operator==(const RuntimeMetadata&, const RuntimeMetadata&) = default;
};

struct RuntimeCatalog {
    std::uint32_t format = 1;
    std::vector<RuntimeMetadata> runtimes;  // in catalogue order

    friend bool operator==(const RuntimeCatalog&, const RuntimeCatalog&) = default;
};

namespace catalog_error {

// Not TOML, a required key missing, a value of the wrong type.
struct Invalid {
    std::string detail;  // the reader's report
    std::string display() const { return "ONNX Runtime catalog is valid"; }
    base::Failure source() const { return base::Failure(detail); }
    bool operator==(const Invalid&) const = default;
};

struct UnsupportedFormat {
    std::uint32_t format = 0;
    std::string display() const { return "unsupported ONNX Runtime catalog format"; }
    bool operator==(const UnsupportedFormat&) const = default;
};

// An entry whose version does not begin with "1.24." or whose archive is
// neither "zip" nor "tar_gz".
struct UnsupportedEntry {
    std::string id;
    std::string display() const {
        return "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries";
    }
    bool operator==(const UnsupportedEntry&) const = default;
};

// A runtime id that is no plain folder name (paths::is_plain_id).
struct NotPlainId {
    std::string id;
    std::string display() const;
    bool operator==(const NotPlainId&) const = default;
};

}  // namespace catalog_error

// The catalogue's one error type:
//
//   Invalid            "ONNX Runtime catalog is valid" (caused by the reader's report)
//   UnsupportedFormat  "unsupported ONNX Runtime catalog format"
//   UnsupportedEntry   "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"
//   NotPlainId         "catalog id `{}` is not a plain folder name"
class RuntimeCatalogError
    : public base::ErrorVariant<catalog_error::Invalid, catalog_error::UnsupportedFormat,
                                catalog_error::UnsupportedEntry, catalog_error::NotPlainId> {
  public:
    using ErrorVariant::ErrorVariant;
};

// Reads a catalogue text: strict types, unknown keys ignored, then in order
// `format` 1, every entry a "1.24." version with a "zip" or "tar_gz"
// archive, every id a plain id.
[[nodiscard]] std::expected<RuntimeCatalog, RuntimeCatalogError> parse_runtime_catalog(
    std::string_view text);

// The built-in catalogue text.
std::string_view builtin_runtime_catalog_text();

// The candidate files, in order: working_folder/metadata/runtimes/catalog.toml
// and working_folder/data/runtimes/catalog.toml (only when
// include_working_folder is set), the runtimes folder's catalog.toml, then
// exe_dir/metadata/runtimes/catalog.toml.
std::vector<std::filesystem::path> catalog_candidates(const paths::AppPaths& paths,
                                                      const std::filesystem::path& working_folder,
                                                      bool include_working_folder);

// The catalogue of the first readable candidate; the built-in one when none
// reads or the chosen text is not a valid catalogue (logged as above).
RuntimeCatalog load_runtime_catalog(std::span<const std::filesystem::path> candidates);

// The process-wide catalogue: loaded by the first call from the candidates
// of AppPaths::discover() (the working folder only in builds that honour
// it); callers arriving meanwhile wait; every later call is a plain read of
// the same object, which lives until the process ends.
const RuntimeCatalog& catalog();

// The entries whose `os` and `arch` equal HOST_OS and HOST_ARCH exactly, in
// catalogue order.
std::vector<const RuntimeMetadata*> host_runtimes(const RuntimeCatalog& catalog);
std::vector<const RuntimeMetadata*> host_runtimes();

// The first host entry whose component is "cpu"; null when there is none.
const RuntimeMetadata* host_runtime(const RuntimeCatalog& catalog);
const RuntimeMetadata* host_runtime();

}  // namespace velmora::runtime::catalog
