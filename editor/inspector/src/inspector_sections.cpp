#include "velmora/inspector/inspector_sections.hpp"

namespace velmora::inspector {

InspectorSections standard_sections() {
    InspectorSections sections;
    sections.phoneme = [](InspectorContext&, const score::Note&) { return false; };
    sections.groups = [](score::ScoreDocument&, std::span<const app_state::PluginAttributeRow>,
                         foundation::EditorMode, bool*, bool) { return false; };
    sections.profile_row = [] { return F0FxPresetAction::None; };
    sections.layer_stack = [](InspectorContext&) { return false; };
    return sections;
}

}  // namespace velmora::inspector
