#pragma once

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/setup_dialogs/model_dialog_model.hpp"

namespace velmora::setup_ui {

// The colour of "Installed" in the parts table.
inline constexpr foundation::Rgba kInstalledColour{0x34, 0xD3, 0x99};

inline constexpr float kModelDialogWidth = 760.0f;
inline constexpr float kModelDialogHeight = 520.0f;

// The voice-model dialog's body, inside a window the caller began: the
// catalogue column, a separator and the chosen model's pane. "Later" answers
// `close`; a link the launcher refuses is the answer's link_error.
app_state::ModelDialogAnswer show_model_dialog_body(const setup_dialogs::ModelDialogFields& fields,
                                                    const setup_dialogs::ModelDialogInputs& inputs,
                                                    platform::Launcher& launcher,
                                                    platform::Repaint& repaint);

// The whole window ("Casts" or "Cast", 760 × 520 at first use, 680 × 420 to
// 1100 × 650, not collapsible, its close button bound to `open`), drawn while
// `open` is set.
app_state::ModelDialogAnswer show_model_dialog(bool& open,
                                               const setup_dialogs::ModelDialogFields& fields,
                                               const setup_dialogs::ModelDialogInputs& inputs,
                                               platform::Launcher& launcher,
                                               platform::Repaint& repaint);

}  // namespace velmora::setup_ui
