/*
 * Chooses which kind of inspector refresh an edit to a vocal cast calls for. The casts before and
 * after the edit are compared; a change in pitch settings leads to a curve or effect refresh
 * depending on the editor mode, and other edits refresh the notes only.
 */
#include "velmora/main_window/inspector_refresh.hpp"

#include <cmath>
#include <cstddef>

namespace velmora::main_window {

// Falls back to the first cast when the active channel lies past the list, and returns null only
// when there are no casts. The pointer refers into the document.
const score::VocalCast* active_cast(const score::ScoreDocument& doc) {
    const std::size_t channel = doc.active_channel.value;
    if (channel < doc.casts.size()) {
        return &doc.casts[channel];
    }
    return doc.casts.empty() ? nullptr : &doc.casts.front();
}

bool pitch_settings_changed(const score::VocalCast& before, const score::VocalCast& after) {
    // Weights this close count as equal. The test below is a negated "less or equal", so a NaN
    // weight counts as a change.
    constexpr float kEpsilon = 1.1920929e-7f;
    // A layer's equality is its package id and enabled flag.
    return before.plugin_layers != after.plugin_layers ||
           before.plugin_parameters != after.plugin_parameters ||
           before.pitch_influence_enabled != after.pitch_influence_enabled ||
           before.pitch_influence_amount != after.pitch_influence_amount ||
           before.pitch_influence_policy != after.pitch_influence_policy ||
           !(std::abs(before.vietnamese_tone_weight - after.vietnamese_tone_weight) <= kEpsilon);
}

InspectorRefresh inspector_refresh(const score::VocalCast& before, const score::VocalCast& after,
                                   foundation::EditorMode mode) {
    if (!pitch_settings_changed(before, after)) {
        return InspectorRefresh::Notes;
    }
    return mode == foundation::EditorMode::Plan ? InspectorRefresh::PlanCurve
                                                : InspectorRefresh::PitchFx;
}

}  // namespace velmora::main_window
