/*
 * Changes the editor mode and carries out the side effects that main_window::mode_switch_effects
 * picks for the move.
 */
#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

void VelmoraApp::switch_editor_mode(foundation::EditorMode target,
                                    main_window::ModeSwitchSource source) {
    // Computed before editor_mode is overwritten, since the effects depend on the mode being left
    // as well as on the target.
    const main_window::ModeSwitchEffects effects =
        main_window::mode_switch_effects(target, editor_mode, source);
    editor_mode = target;
    if (effects.drop_lyric_edits) {
        app_state::InspectorState& inspector = panels.inspector;
        inspector.lyric_note.reset();
        inspector.inline_lyric_note.reset();
        inspector.phoneme_edit_note.reset();
        inspector.lyric_text.clear();
        inspector.inline_lyric_text.clear();
    }
    if (effects.enter_timing) {
        edit.plan_preview_stale = true;
        edit.phone_rows_stale = true;
        render_progress.push_target(settings::RenderLogLevel::Debug, std::nullopt,
                                    "plan→timing: rebuild gaps + reassociate overrides");
    }
    if (effects.preview) {
        // schedule_engine_preview reads editor_mode, so the new mode must be stored by now.
        schedule_engine_preview(previews.preview_generation + 1);
    }
}

}  // namespace velmora::app
