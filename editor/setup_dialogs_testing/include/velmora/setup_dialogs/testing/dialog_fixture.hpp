#pragma once

// The catalogue and models folder the dialog tests read: voices A, B (the
// default) and C, B with a licence the catalogue lacks; a scratch models
// folder the settings point at.

#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::setup_dialogs::testing {

namespace fs = std::filesystem;

inline models::ModelMetadata voice(std::string id, std::vector<std::string> licenses,
                                   bool is_default = false) {
    models::ModelMetadata m;
    m.name = "Voice " + id;
    m.id = std::move(id);
    m.version = "1.0.0";
    m.archive_url = "https://example.org/" + m.id + ".zip";
    m.expected_size = 1000;
    m.sha256 = std::string(64, 'a');
    m.is_default = is_default;
    m.licenses = std::move(licenses);
    return m;
}

inline models::ModelCatalog catalog() {
    models::ModelCatalog c;
    c.licenses = {
        {"zeta", "Zeta terms", "https://example.org/zeta"},
        {"alpha", "Alpha terms", "https://example.org/alpha"},
        {"alpha", "Second alpha", "https://example.org/alpha2"},
    };
    c.models = {voice("A", {"zeta"}), voice("B", {"unknown", "alpha", "zeta"}, true),
                voice("C", {})};
    c.models[0].display_name = "Giọng A";
    return c;
}

struct Folder {
    test_support::ScratchFolder dir;
    settings::AppSettings settings;

    Folder() { settings.models_directory = (dir / "models").string(); }

    // MODELS/ID with info.toml at `version` and all four parts.
    fs::path install_voice(std::string_view id, std::string_view version = "1.0.0") const {
        const fs::path folder = fs::path("models") / id;
        dir.file(folder / models::kInfoFile, "version = \"" + std::string(version) + "\"\n");
        for (const models::ModelPart part : models::kModelParts) {
            dir.file(folder / models::part_file(part), "weights");
        }
        return dir / folder;
    }
};

}  // namespace velmora::setup_dialogs::testing
