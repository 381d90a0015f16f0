#pragma once

// What the editor asks of an installed voice-model folder MODELS/ID: which
// of the files it holds, which version its info.toml names, whether it is a
// complete install of a catalogue model, and how a voice cast follows the
// folder it points to.
//
// Synchronous and cheap enough for every UI frame; nothing here fails or
// throws: a missing or unreadable file only leaves a field empty. A folder
// being swapped by an installation may look incomplete for one call.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmora/models/model_catalog.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::models {

// The four network files of a voice model; this order sorts.
enum class ModelPart : std::uint8_t { Timing, Pitch, Mel, Wave };

inline constexpr std::array<ModelPart, 4> kModelParts = {ModelPart::Timing, ModelPart::Pitch,
                                                         ModelPart::Mel, ModelPart::Wave};

// "t.bin", "p.bin", "s.bin", "v.bin".
std::string_view part_file(ModelPart part);
// "timing", "pitch", "mel", "wave".
std::string_view part_name(ModelPart part);
// "Timing", "Pitch", "Mel", "Wave".
std::string_view part_label(ModelPart part);

// The voice information file inside a model folder, and the most of it that
// is read: a longer file, or one that is no regular file, names no version.
inline constexpr std::string_view kInfoFile = "info.toml";
inline constexpr std::uintmax_t kMaxInfoFileBytes = std::uintmax_t{1} << 20;

struct InstalledModel {
    std::filesystem::path path;          // the inspected folder, as passed
    std::optional<std::string> version;  // info.toml's top-level string `version`, when read
    std::set<ModelPart> parts;           // whose file is a regular file in the folder
    bool has_info = false;               // info.toml is a regular file

    // has_info, version equal to `expected_version` byte for byte, and all
    // four parts.
    bool is_complete(std::string_view expected_version) const;

    friend bool operator==(const InstalledModel&, const InstalledModel&) = default;
};

// Looks only directly in `folder`; no subfolder is searched.
InstalledModel inspect_model_path(const std::filesystem::path& folder);

// MODELS/ID when it is a complete install of `model`'s version.
std::optional<std::filesystem::path> model_path(const std::filesystem::path& models_dir,
                                                const ModelMetadata& model);

// model_path of the catalogue's default model; none for an empty catalogue.
std::optional<std::filesystem::path> default_model_path(const std::filesystem::path& models_dir,
                                                        const ModelCatalog& catalog);
std::optional<std::filesystem::path> default_model_path(const std::filesystem::path& models_dir);

// A catalogue model's shown name: its display_name in Localized mode when it
// has one, else its name.
[[nodiscard]] const std::string& model_display_text(const ModelMetadata& model,
                                                    settings::ModelNameMode mode);

// Points `cast` at the model folder `model_path` (VocalCast::align_with_model_path;
// the cast's own model_path field is left to the caller), then names it
// after the catalogue model of that folder, matched by id ignoring ASCII
// case, when its name is blank, begins with "Cast " (the default names) or
// equals the model id ignoring ASCII case. The name is the model's
// display_name in Localized mode when it has one, else its name.
void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path,
                             settings::ModelNameMode mode, const ModelCatalog& catalog);
void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path,
                             settings::ModelNameMode mode);

}  // namespace velmora::models
