/*
 * Inspects voice-model folders on disk and matches them with the catalog. An inspection collects
 * the version from the info file and the set of part files present, and a folder is offered as a
 * model path only when both agree with the catalog entry. The same catalog entries also supply the
 * name given to a cast when its model path changes. Overloads without a catalog argument use the
 * process-wide one.
 */
#include "velmora/models/model_folder.hpp"

#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::models {

namespace fs = std::filesystem;

namespace {

// Follows links, and an error such as a missing folder counts as no file.
bool regular_file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The top-level `version` when it is a string; other keys of any type are
// skipped.
std::optional<std::string> info_version(std::string_view text) {
    std::expected<toml::Reader, toml::Error> reader = toml::Reader::parse(text);
    if (!reader) {
        return std::nullopt;
    }
    std::optional<std::string> version;
    static constexpr std::array<json::Field, 1> fields{{{"version", json::Presence::Optional}}};
    auto read =
        json::read_record(reader->root(), {"VoiceInfo", fields, json::UnknownKeys::Skip, false},
                          [&](std::size_t, json::Decoder& d) -> json::Result<void> {
                              auto token = d.peek();
                              if (token && *token == json::Token::String) {
                                  auto s = d.read_string("a string");
                                  if (s) {
                                      version = std::string(*s);
                                  }
                                  return {};
                              }
                              return d.skip();
                          });
    // The version is dropped if the record as a whole does not read, even when the key itself had
    // already been found.
    if (!read) {
        return std::nullopt;
    }
    return version;
}

}  // namespace

// These names must agree with the list the extraction step writes, or a freshly installed model
// would be found incomplete. Wave is handled after the switch, so every path returns a value.
std::string_view part_file(ModelPart part) {
    switch (part) {
        case ModelPart::Timing:
            return "t.bin";
        case ModelPart::Pitch:
            return "p.bin";
        case ModelPart::Mel:
            return "s.bin";
        case ModelPart::Wave:
            break;
    }
    return "v.bin";
}

// write_managed_metadata stores these words in the installation record, so changing one changes
// what is written to disk.
std::string_view part_name(ModelPart part) {
    switch (part) {
        case ModelPart::Timing:
            return "timing";
        case ModelPart::Pitch:
            return "pitch";
        case ModelPart::Mel:
            return "mel";
        case ModelPart::Wave:
            break;
    }
    return "wave";
}

std::string_view part_label(ModelPart part) {
    switch (part) {
        case ModelPart::Timing:
            return "Timing";
        case ModelPart::Pitch:
            return "Pitch";
        case ModelPart::Mel:
            return "Mel";
        case ModelPart::Wave:
            break;
    }
    return "Wave";
}

// Versions are compared as exact text, so `1.0` and `1.0.0` differ. `parts` is a set filled from
// kModelParts, so equal sizes mean that no part is missing.
bool InstalledModel::is_complete(std::string_view expected_version) const {
    return has_info && version && *version == expected_version &&
           parts.size() == kModelParts.size();
}

InstalledModel inspect_model_path(const fs::path& folder) {
    InstalledModel model;
    model.path = folder;
    const fs::path info = folder / kInfoFile;
    // An info file that cannot be read leaves the version empty, though has_info may still become
    // true below. is_complete then refuses the folder.
    if (auto text = base::read_file(info, kMaxInfoFileBytes)) {
        model.version = info_version(*text);
    }
    for (ModelPart part : kModelParts) {
        if (regular_file_exists(folder / part_file(part))) {
            model.parts.insert(part);
        }
    }
    model.has_info = regular_file_exists(info);
    return model;
}

std::optional<fs::path> model_path(const fs::path& models_dir, const ModelMetadata& model) {
    fs::path folder = models_dir / model.id;
    // A folder with a newer version than the catalog's is refused just like an older one.
    if (!inspect_model_path(folder).is_complete(model.version)) {
        return std::nullopt;
    }
    return folder;
}

std::optional<fs::path> default_model_path(const fs::path& models_dir,
                                           const ModelCatalog& catalog) {
    const ModelMetadata* model = default_model(catalog);
    if (model == nullptr) {
        return std::nullopt;
    }
    return model_path(models_dir, *model);
}

std::optional<fs::path> default_model_path(const fs::path& models_dir) {
    return default_model_path(models_dir, catalog());
}

// The alignment with the path happens in every case. The rename needs a model id in the path, a
// catalog entry for it and a name that does not look chosen by the user.
void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path,
                             settings::ModelNameMode mode, const ModelCatalog& catalog) {
    cast.align_with_model_path(model_path);
    const std::optional<std::string> id = score::voices::model_id_from_path(model_path);
    if (!id) {
        return;
    }
    const ModelMetadata* model = nullptr;
    for (const ModelMetadata& m : catalog.models) {
        // Case is ignored here, while install_model looks an id up by exact match.
        if (base::equals_ignore_ascii_case(m.id, *id)) {
            model = &m;
            break;
        }
    }
    if (model == nullptr) {
        return;
    }
    // The prefix test is case-sensitive and includes the space: `Cast 2` is replaced, but `Castor`
    // and `cast 2` are kept.
    const bool renamable = base::is_blank(cast.name) || cast.name.starts_with("Cast ") ||
                           base::equals_ignore_ascii_case(cast.name, *id);
    if (!renamable) {
        return;
    }
    cast.name = model_display_text(*model, mode);
}

// Returns a reference into `model`, which must outlive it. The localized name is used only if
// present; otherwise the plain name serves in either mode.
const std::string& model_display_text(const ModelMetadata& model, settings::ModelNameMode mode) {
    if (mode == settings::ModelNameMode::Localized && model.display_name) {
        return *model.display_name;
    }
    return model.name;
}

void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path,
                             settings::ModelNameMode mode) {
    align_cast_with_catalog(cast, model_path, mode, catalog());
}

}  // namespace velmora::models
