#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::inspector {

// The F0 FX preset action the user chose in the Pitch FX menu, one byte.
enum class F0FxPresetAction : std::uint8_t {
    Load = 0,
    SaveAs = 1,
    SetAsDefault = 2,
    None = 255,
};

// What the inspector host hands the panel each frame; the document, the
// selection, the state and the toggle are edited in place.
struct InspectorContext {
    score::ScoreDocument& document;  // made unique for this frame by the host
    std::set<score::NoteId>& selection;
    app_state::InspectorState& state;
    sinsy::apply_scope::ApplyOptions plan_scope;  // the plan apply scope, handed on unchanged
    std::span<const app_state::PluginAttributeRow> rows;  // the plugin parameters offered
    // The render progress's hook timings: milliseconds by hook id.
    const std::unordered_map<std::string, double>& hook_timings;
    std::span<const sinsy::PhoneEvent> timed_phones;
    bool& phone_split_toggle;  // the language module's timing display option
    foundation::EditorMode mode;
};

// What one frame of the panel did.
struct InspectorOutcome {
    bool changed = false;  // the document changed: the host records one undo step
    F0FxPresetAction preset = F0FxPresetAction::None;  // None outside Pitch mode

    friend bool operator==(const InspectorOutcome&, const InspectorOutcome&) = default;
};

}  // namespace velmora::inspector
