#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What a package is and where a hook runs, as manifests and describe
// answers name them: lower-case texts matched byte for byte.
namespace velmora::plugin {

enum class PackageRole : std::uint8_t { Language, Hook, Importer, Exporter };

inline constexpr std::array<std::string_view, 4> package_role_texts{"language", "hook", "importer",
                                                                    "exporter"};

// The pipeline point a hook serves.
enum class PluginStage : std::uint8_t { PostPitch, LanguagePlan, LanguageFinalize };

inline constexpr std::array<std::string_view, 3> plugin_stage_texts{"post_pitch", "language.plan",
                                                                    "language.finalize"};

constexpr std::string_view text(PackageRole r) {
    return package_role_texts[static_cast<std::size_t>(r)];
}
constexpr std::string_view text(PluginStage s) {
    return plugin_stage_texts[static_cast<std::size_t>(s)];
}

}  // namespace velmora::plugin
