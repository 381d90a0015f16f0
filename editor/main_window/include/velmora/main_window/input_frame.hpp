#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "velmora/settings/key.hpp"

namespace velmora::main_window {

// One frame's keyboard: the presses of each key (auto-repeats included) and
// the modifiers held at the frame. Built once per frame by the view.
struct InputFrame {
    std::array<std::uint8_t, settings::key_count> presses{};
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;

    [[nodiscard]] bool pressed(settings::Key key) const {
        return presses[static_cast<std::size_t>(key)] > 0;
    }
    // One more press of `key`, saturating.
    void press(settings::Key key) {
        std::uint8_t& count = presses[static_cast<std::size_t>(key)];
        if (count < UINT8_MAX) {
            ++count;
        }
    }
};

}  // namespace velmora::main_window
