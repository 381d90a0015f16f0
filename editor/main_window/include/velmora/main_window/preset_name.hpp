#pragma once

#include <string>
#include <string_view>

namespace velmora::main_window {

inline constexpr std::string_view kFallbackPresetName = "preset.f0fxp.ron";

// The file name the Pitch FX preset save proposes for a document: only the
// file-name part of the document's name normalised to ".f0fxp.ron", or
// "preset.f0fxp.ron" when there is none or it is not valid UTF-8.
[[nodiscard]] std::string proposed_preset_name(std::string_view document_name);

}  // namespace velmora::main_window
