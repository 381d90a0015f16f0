#pragma once

// The setup wizard's events, one per control the views draw, and how they
// change the wizard. Each event obeys its control's enable rule in the same
// frame's view (wizard_view.hpp): an event for a control that is disabled or
// not shown on the current step changes nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "velmora/setup/setup_action.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup {

// The forward button: the next step with the error cleared, or on Ready
// RunFirstInference with step and error left alone.
struct Forward {};
// "Back": the previous step, the error cleared.
struct Back {};
// "Set up later": the close request.
struct SetUpLater {};
// The licence checkbox of the EULA step.
struct SetEulaAccepted {
    bool accepted = false;
};
// A line of the runtime chooser.
struct SelectRuntime {
    std::size_t index = 0;
};
// A voice's checkbox; a change clears voice_terms_accepted.
struct SetVoiceSelected {
    std::string id;
    bool selected = false;
};
// The linked-terms checkbox of the Voices step.
struct SetTermsAccepted {
    bool accepted = false;
};
// "Download {} ONNX Runtime": InstallRuntime, the error cleared.
struct DownloadRuntime {};
// "Download {} selected voice(s)": InstallModels, the error cleared.
struct DownloadVoices {};

using SetupEvent =
    std::variant<Forward, Back, SetUpLater, SetEulaAccepted, SelectRuntime, SetVoiceSelected,
                 SetTermsAccepted, DownloadRuntime, DownloadVoices>;

// What one event asked of the host.
struct EventOutcome {
    std::optional<SetupAction> action;
    bool close_requested = false;  // "Set up later": the host closes the window

    friend bool operator==(const EventOutcome&, const EventOutcome&) = default;
};

// Applies `event` to `state` as its control would in `frame`.
EventOutcome apply(SetupState& state, const SetupEvent& event, const SetupFrame& frame);

}  // namespace velmora::setup
