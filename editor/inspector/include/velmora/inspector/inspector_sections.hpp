#pragma once

#include <functional>
#include <span>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"

namespace velmora::inspector {

// The pieces of the panel that other parts of the editor draw, called by
// `show_inspector` where they stand in the panel. Each draws into the current
// window at the cursor and answers what it did; an empty callable draws
// nothing and reports nothing.
struct InspectorSections {
    // The phoneme section of one note (modes Plan and Timing), between the
    // lyric field and the articulation rows: the context and a copy of the
    // note taken at the start of the note section; whether the document
    // changed. The current item width is the panel's width.
    std::function<bool(InspectorContext& ctx, const score::Note& note)> phoneme;
    // The plugin parameter groups of a mode: the document, the rows, the
    // mode, the phone-split toggle and whether the rows of post-pitch
    // packages are skipped (set in Pitch mode, where the layer stack shows
    // them); whether the document changed.
    std::function<bool(score::ScoreDocument& document,
                       std::span<const app_state::PluginAttributeRow> rows,
                       foundation::EditorMode mode, bool* phone_split_toggle, bool skip_post_pitch)>
        groups;
    // The "Profile" row of Pitch mode: the preset action chosen this frame.
    std::function<F0FxPresetAction()> profile_row;
    // The Pitch FX layer stack of the active voice (Pitch mode); whether the
    // document changed.
    std::function<bool(InspectorContext& ctx)> layer_stack;
};

// The editor's own sections.
[[nodiscard]] InspectorSections standard_sections();

}  // namespace velmora::inspector
