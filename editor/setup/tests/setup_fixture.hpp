/*
 * Gives the setup tests real files in a scratch folder together with catalogues and settings that
 * match them. The catalogue functions assemble entries from voice() and runtime_entry(), and
 * SetupFixture keeps its own catalogues, which a test may edit. The install and place methods
 * write small files, and frame() bundles everything for the wizard. frame() works out readiness
 * and the host's runtimes when called, so make changes first and take a new frame after each one.
 */
#pragma once

// A models folder, a runtimes folder and the catalogues the setup tests
// read: voices A (a licence shared with C), B (the default, two licences),
// C, and D (no size or digest: not downloadable); runtimes cpu, cuda and
// openvino for this host.

#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::setup::fixture {

namespace fs = std::filesystem;

// Without a size the entry gets no digest either, which is what makes a voice not downloadable.
inline models::ModelMetadata voice(std::string id, std::optional<std::uint64_t> size,
                                   std::vector<std::string> licenses, bool is_default = false) {
    models::ModelMetadata m;
    m.name = "Voice " + id;
    m.display_name = "Giọng " + id;
    // The id is moved from here, so both names are built before this line and the address below
    // reads m.id instead.
    m.id = std::move(id);
    m.version = "1.0.0";
    m.archive_url = "https://example.org/" + m.id + ".zip";
    m.expected_size = size;
    if (size) {
        // 64 characters, the length of a SHA-256 digest written in hex.
        m.sha256 = std::string(64, 'a');
    }
    m.is_default = is_default;
    m.licenses = std::move(licenses);
    return m;
}

inline models::ModelCatalog voice_catalog() {
    models::ModelCatalog catalog;
    // zeta comes before alpha so that sorting by name shows. alpha and alpha-copy differ in id
    // only, so a test can tell merging by name and address from merging by id.
    catalog.licenses = {
        {"zeta", "Zeta terms", "https://example.org/zeta"},
        {"alpha", "Alpha terms", "https://example.org/alpha"},
        {"alpha-copy", "Alpha terms", "https://example.org/alpha"},
    };
    // A also names a licence id that the list above does not hold. C's size is one byte short of 1
    // GB, the edge case for the size text.
    catalog.models = {
        voice("A", 250'000'000, {"zeta", "unknown"}),
        voice("B", 1'500'000'000, {"alpha", "zeta"}, true),
        voice("C", 999'999'999, {"alpha-copy"}),
        voice("D", std::nullopt, {"alpha"}),
    };
    return catalog;
}

inline runtime::catalog::RuntimeMetadata runtime_entry(std::string id, std::string component,
                                                       std::optional<std::uint64_t> size) {
    runtime::catalog::RuntimeMetadata r;
    r.id = std::move(id);
    r.component = std::move(component);
    // Taken from the host constants so that host_runtimes() keeps these entries.
    r.os = std::string(runtime::HOST_OS);
    r.arch = std::string(runtime::HOST_ARCH);
    r.version = "1.24.1";
    r.archive = "tar_gz";
    r.url = "https://example.org/" + r.id + ".tgz";
    r.expected_size = size;
    if (size) {
        r.sha256 = std::string(64, 'b');
    }
    return r;
}

inline runtime::catalog::RuntimeCatalog runtime_catalog() {
    runtime::catalog::RuntimeCatalog catalog;
    catalog.runtimes = {
        runtime_entry("onnxruntime", "cpu", 8'500'000),
        runtime_entry("onnxruntime-cuda", "cuda", 1'200'000'000),
        runtime_entry("onnxruntime-openvino", "openvino", std::nullopt),
    };
    // Another platform's build, never listed here.
    runtime::catalog::RuntimeMetadata other = runtime_entry("onnxruntime", "cpu", 1);
    // Shares its id and component with the first entry, so the os alone keeps it out:
    // host_runtimes() returns 3 of the 4 entries.
    other.os = "windows";
    catalog.runtimes.push_back(other);
    return catalog;
}

// Scratch data folder with settings pointing at its models and runtimes.
struct SetupFixture {
    test_support::ScratchFolder dir;
    models::ModelCatalog models = voice_catalog();
    runtime::catalog::RuntimeCatalog runtimes = runtime_catalog();
    settings::AppSettings settings;

    // The other settings keep their defaults. Tests count on the default active runtime being the
    // id that place_runtime() uses when given none.
    SetupFixture() {
        settings.models_directory = (dir / "models").string();
        settings.runtime_directory = (dir / "runtimes").string();
    }

    fs::path models_dir() const { return dir / "models"; }
    fs::path runtimes_dir() const { return dir / "runtimes"; }

    // MODELS/ID with info.toml at `version` and the parts; all four unless
    // `parts` says fewer.
    fs::path install_voice(std::string_view id, std::string_view version = "1.0.0",
                           std::size_t parts = 4) const {
        // Fixed below dir and not read from settings.models_directory, so once a test changes that
        // setting, readiness() no longer sees the voices installed here.
        const fs::path folder = fs::path("models") / id;
        dir.file(folder / models::kInfoFile, "version = \"" + std::string(version) + "\"\n");
        // Takes parts from the front of kModelParts, so 3 leaves out the last one. A count above
        // the array's length would read past its end.
        for (std::size_t i = 0; i < parts; ++i) {
            dir.file(folder / models::part_file(models::kModelParts[i]), "weights");
        }
        return dir / folder;
    }

    // RUNTIMES/ID/libonnxruntime.so placed by hand.
    fs::path place_runtime(std::string_view id = "onnxruntime") const {
        // A runtime under another id is found only when settings.active_runtime names that id.
        return dir.file(fs::path("runtimes") / id / runtime::HOST_ENTRY_LIBRARY, "library");
    }
    // RUNTIMES/libonnxruntime.so.
    fs::path place_loose_runtime() const {
        return dir.file(fs::path("runtimes") / runtime::HOST_ENTRY_LIBRARY, "library");
    }

    SetupFrame frame(bool busy = false, std::string status = {}) const {
        // Designated initialisers must keep the order in which SetupFrame declares its members.
        return SetupFrame{
            .settings = settings,
            .busy = busy,
            .readiness = readiness(settings, models, runtimes),
            .status = std::move(status),
            .host_runtimes = runtime::catalog::host_runtimes(runtimes),
            .catalog = models,
            .paths = paths::AppPaths::portable(dir.path(), dir.path()),
        };
    }
};

}  // namespace velmora::setup::fixture
