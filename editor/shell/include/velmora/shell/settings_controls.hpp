#pragma once

// The two controls the settings pages share: a section heading with an "i"
// button whose popup explains the section, and the combo box that picks one
// model stage's execution provider.

#include <array>
#include <cstddef>
#include <string_view>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::shell {

// The providers' labels, the same in both languages, in enumeration order.
inline constexpr std::array<std::string_view, 6> kProviderLabels{
    "ORT CPU", "ORT CUDA", "OpenVINO CPU", "OpenVINO GPU", "OpenVINO NPU", "OpenVINO Auto"};

constexpr std::string_view provider_label(settings::InferenceProvider provider) {
    return kProviderLabels[static_cast<std::size_t>(provider)];
}

inline constexpr float kInfoPopupWidth = 280.0f;
inline constexpr float kProviderComboWidth = 160.0f;
inline constexpr float kHeadingTextSize = 14.0f;

// The heading in 14-point text and beside it a small "i" button that toggles
// a popup 280 points wide with `info_text` wrapped; the popup's id is the
// row's combined with `info_key`, so every heading keeps its own. A press
// outside closes it; a press on the button while it is open closes it too
// (`memory` remembers that it was open at the press, and the button's
// click on the release is ignored). The button is probed as `probe`, the
// popup window as `probe` + ".popup".
void heading_with_info(foundation::UiMemory& memory, std::string_view heading,
                       std::string_view info_key, std::string_view info_text,
                       std::string_view probe);

// A 160-point combo box with `label` beside it, its id made from the label.
// Picking an entry other than the current one writes it and answers true;
// picking the current one is no change. The box is probed as `probe`, the
// open list's entries as `probe` + ".item.{index}".
bool inference_provider_combo(std::string_view label, settings::InferenceProvider& provider,
                              std::string_view probe);

}  // namespace velmora::shell
