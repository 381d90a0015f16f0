#pragma once

// The setup wizard's window and body: draws setup::wizard_view of each frame
// and turns clicks into setup::SetupEvent, so it keeps no rule of its own.

#include <string>
#include <string_view>

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup_ui {

inline constexpr std::string_view kSetupWindowTitle = "Velmora setup###velmora_setup";
inline constexpr float kSetupWindowWidth = 680.0f;
inline constexpr float kSetupWindowHeight = 540.0f;
// The most the Voices step's list of voices is high, points.
inline constexpr float kVoicesMaxHeight = 235.0f;

// "Active runtime ready · {}", "Installed", "Runtime · {}" and "Voice · {}".
inline constexpr foundation::Rgba kReadyColour{52, 211, 153};
// "This platform is not available in the runtime catalog."
inline constexpr foundation::Rgba kNoPlatformColour{255, 255, 0};

// The two fixed documents of the Welcome and EULA steps.
std::string_view welcome_text();
std::string_view eula_text();

// What the window reads besides the wizard's state.
struct SetupWindowInputs {
    const settings::AppSettings& settings;
    bool busy = false;   // a job lane is running a job
    std::string status;  // the application's status line
    platform::Launcher& launcher;
    platform::Repaint& repaint;  // asked for the spinner's next frame
};

// The body of one frame over `frame`, inside a window the caller began:
// the step header, the step, the footer and the navigation row. It applies
// each click to `state` (setup::apply); a link the launcher refuses is the
// answer's link_error.
app_state::SetupAnswer show_setup_wizard(setup::SetupState& state, const setup::SetupFrame& frame,
                                         platform::Launcher& launcher, platform::Repaint& repaint);

// The whole window ("Velmora setup", 680 × 540 at first use, neither
// resizable nor collapsible, its close button bound to `show_setup`), drawn
// while `show_setup` is set, over this frame's setup::SetupFrame::gather.
// "Set up later" answers `close`; the host clears `show_setup`.
app_state::SetupAnswer show_setup_window(bool& show_setup, setup::SetupState& state,
                                         const SetupWindowInputs& inputs);
// The same window over a frame the caller made.
app_state::SetupAnswer show_setup_window(bool& show_setup, setup::SetupState& state,
                                         const setup::SetupFrame& frame,
                                         platform::Launcher& launcher, platform::Repaint& repaint);

}  // namespace velmora::setup_ui
