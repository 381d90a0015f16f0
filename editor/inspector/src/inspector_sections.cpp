#include "velmora/inspector/inspector_sections.hpp"

#include "velmora/phoneme_palette/phoneme_editor.hpp"

namespace velmora::inspector {

InspectorSections standard_sections() {
    InspectorSections sections;
    sections.phoneme = [](InspectorContext& ctx, const score::Note& note) {
        return phoneme_palette::show_phoneme_editor(ctx.document, ctx.state, note, ctx.timed_phones,
                                                    ctx.plan_scope);
    };
    sections.groups = [](score::ScoreDocument&, std::span<const app_state::PluginAttributeRow>,
                         foundation::EditorMode, bool*, bool) { return false; };
    sections.profile_row = [] { return F0FxPresetAction::None; };
    sections.layer_stack = [](InspectorContext&) { return false; };
    return sections;
}

}  // namespace velmora::inspector
