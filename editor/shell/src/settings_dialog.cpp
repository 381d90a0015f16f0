/*
 * Holds the settings dialog's logic apart from its drawing: the body height, the remembered page
 * and the check for settings that need a restart.
 */
#include <algorithm>

#include "velmora/shell/settings_dialog.hpp"

namespace velmora::shell {

float settings_body_height(float available, float scale, float notice) {
    // The minimum wins in a low window, where body, footer and notice together may exceed the
    // available height.
    return std::max(available - kSettingsFooterHeight * scale - notice,
                    kSettingsMinBodyHeight * scale);
}

app_state::SettingsCategory settings_page(const foundation::UiMemory& memory) {
    const std::optional<float> stored = memory.get(kSettingsPageMemory);
    return stored ? app_state::settings_category_from(*stored) : app_state::SettingsCategory::Frame;
}

void set_settings_page(foundation::UiMemory& memory, app_state::SettingsCategory page) {
    // The memory stores floats, so the page is kept as its enum number.
    memory.set(kSettingsPageMemory, static_cast<float>(page));
}

GraphicsBaseline GraphicsBaseline::of(const settings::AppSettings& s) {
    return GraphicsBaseline{s.renderer, s.present_mode, s.max_frame_latency};
}

bool restart_needed(const GraphicsBaseline& baseline, const settings::AppSettings& s) {
    // Compares values, not edits, so putting a setting back to its baseline withdraws the notice.
    return s.renderer != baseline.renderer || s.present_mode != baseline.present_mode ||
           s.max_frame_latency != baseline.max_frame_latency;
}

}  // namespace velmora::shell
