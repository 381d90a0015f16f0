#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::app_state {

// The page the settings dialog shows, in the order of its navigation. The
// page lives in the view memory between openings, so each run starts on Frame.
enum class SettingsCategory : std::uint8_t {
    Frame = 0,
    Synthesis = 1,
    AudioOutput = 2,
    Export = 3,
    Graphics = 4,
    Window = 5,
    Playhead = 6,
    Editor = 7,
    Keybinds = 8,
};

inline constexpr std::size_t kSettingsCategoryCount = 9;

struct SettingsCategoryLabel {
    std::string_view english;
    std::string_view vietnamese;
};

// The navigation's label of each page, in value order.
inline constexpr std::array<SettingsCategoryLabel, kSettingsCategoryCount> kSettingsCategoryLabels{{
    {"Frame", "Khung hình"},
    {"Synthesis", "Tổng hợp"},
    {"Audio Output", "Đầu ra âm thanh"},
    {"Export", "Export"},
    {"Graphics", "Đồ họa"},
    {"Window", "Cửa sổ"},
    {"Playhead", "Đầu phát"},
    {"Editor", "Biên tập"},
    {"Keybinds", "Phím tắt"},
}};

constexpr std::string_view settings_category_label(SettingsCategory category, bool vietnamese) {
    const SettingsCategoryLabel& label =
        kSettingsCategoryLabels[static_cast<std::size_t>(category)];
    return vietnamese ? label.vietnamese : label.english;
}

// A stored page number, or Frame for one out of range.
constexpr SettingsCategory settings_category_from(float stored) {
    if (!(stored >= 0.0f) || stored >= static_cast<float>(kSettingsCategoryCount)) {
        return SettingsCategory::Frame;
    }
    return static_cast<SettingsCategory>(static_cast<std::uint8_t>(stored));
}

}  // namespace velmora::app_state
