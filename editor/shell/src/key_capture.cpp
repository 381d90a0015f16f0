/*
 * Advances a shortcut rebind by one frame of key presses and returns the listening state to carry
 * into the next frame.
 */
#include "velmora/shell/key_capture.hpp"

#include <cstddef>
#include <string>

namespace velmora::shell {

std::optional<settings::KeyAction> capture_step(std::optional<settings::KeyAction> listened,
                                                const CaptureInput& input,
                                                settings::Keymap& keymap) {
    if (!listened) {
        return std::nullopt;
    }
    // The lowest pressed key in settings::Key order wins when several go down in one frame.
    for (std::size_t i = 0; i < settings::key_count; ++i) {
        if (!input.pressed[i]) {
            continue;
        }
        const auto key = static_cast<settings::Key>(i);
        // Escape ends the listening with the old chord kept, so it can't itself be bound here.
        if (key != settings::Key::Escape) {
            keymap.set(*listened, settings::KeyChord{input.ctrl, input.alt, input.shift,
                                                     std::string(settings::capture_name(key))});
        }
        return std::nullopt;
    }
    return listened;
}

}  // namespace velmora::shell
