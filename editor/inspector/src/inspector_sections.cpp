#include "velmora/inspector/inspector_sections.hpp"

#include "velmora/inspector/plugin_sections.hpp"

namespace velmora::inspector {

InspectorSections standard_sections() {
    InspectorSections sections;
    // The phoneme editor's slot draws nothing until it lands.
    sections.phoneme = [](InspectorContext&, const score::Note&) { return false; };
    sections.groups = flat_plugin_groups;
    sections.profile_row = show_profile_row;
    sections.layer_stack = pitch_component_stack;
    return sections;
}

}  // namespace velmora::inspector
