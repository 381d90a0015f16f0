/*
 * Supplies the callbacks through which the panel draws its phoneme editor, plugin groups, profile
 * row and layer stack; show_inspector tests the last three before calling them, so a table may
 * leave those unset.
 */
#include "velmora/inspector/inspector_sections.hpp"

#include "velmora/inspector/plugin_sections.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"

namespace velmora::inspector {

InspectorSections standard_sections() {
    InspectorSections sections;
    sections.phoneme = [](InspectorContext& ctx, const score::Note& note) {
        return phoneme_palette::show_phoneme_editor(ctx.document, ctx.state, note, ctx.timed_phones,
                                                    ctx.plan_scope);
    };
    sections.groups = flat_plugin_groups;
    sections.profile_row = show_profile_row;
    sections.layer_stack = pitch_component_stack;
    return sections;
}

}  // namespace velmora::inspector
