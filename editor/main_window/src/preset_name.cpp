/*
 * Proposes a preset file name from the document name: the name is normalized as a path and only
 * its last component is kept. A fixed fallback covers a missing component and one that is not
 * valid UTF-8.
 */
#include "velmora/main_window/preset_name.hpp"

#include <filesystem>

#include "velmora/base/unicode.hpp"
#include "velmora/f0fxp/preset_file.hpp"

namespace velmora::main_window {

std::string proposed_preset_name(std::string_view document_name) {
    const std::filesystem::path normalized =
        f0fxp::normalize_f0fxp_path(std::filesystem::path(std::string(document_name)));
    if (!normalized.has_filename()) {
        return std::string(kFallbackPresetName);
    }
    std::string name = normalized.filename().native();
    if (!base::is_valid_utf8(name)) {
        return std::string(kFallbackPresetName);
    }
    return name;
}

}  // namespace velmora::main_window
