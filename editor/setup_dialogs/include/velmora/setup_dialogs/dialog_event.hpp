#pragma once

// The event both setup dialogs share: their install button.

namespace velmora::setup_dialogs {

// "Install selected" of the runtime dialog, "Install model" of the
// voice-model dialog.
struct Install {
    friend bool operator==(const Install&, const Install&) = default;
};

}  // namespace velmora::setup_dialogs
