#pragma once

// The keybinds page's capture of a new chord: `CaptureInput`, the keys
// pressed in one frame with the held modifiers, and `capture_step`, which
// binds the first of them to the listened action. Pure: no ImGui call.

#include <array>
#include <optional>

#include "velmora/settings/key.hpp"
#include "velmora/settings/keymap.hpp"

namespace velmora::shell {

// One frame's keyboard as the capture reads it.
struct CaptureInput {
    // Keys pressed or repeated this frame, indexed by settings::Key.
    std::array<bool, settings::key_count> pressed{};
    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    void press(settings::Key key) { pressed[static_cast<std::size_t>(key)] = true; }
};

// One frame of a capture for `listened`: the first pressed key in capture
// order (the order of settings::Key). Esc stops the capture and changes
// nothing, whatever the modifiers; any other key becomes the action's chord
// with the held modifiers and stops the capture; no key keeps listening.
// There is no conflict check. Without a listened action nothing happens.
[[nodiscard]] std::optional<settings::KeyAction> capture_step(
    std::optional<settings::KeyAction> listened, const CaptureInput& input,
    settings::Keymap& keymap);

}  // namespace velmora::shell
