#pragma once

// The edit-previews scene's gestures, shared with the end-to-end test that
// reads their pixels: a Create drag over an empty row, a selection box from
// an empty spot and the inline lyric editor open on the second note.

#include <cmath>

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"

namespace velmora::piano_roll::gallery {

struct EditPreviews {
    static constexpr drag::Create kCreate{.start_tick = 2000, .cur_tick = 2600, .midi = 72};
    // The box's corners: ticks and the tops of keys' rows, on whole points.
    static constexpr double kBoxFrom = 2900.0;
    static constexpr double kBoxTo = 3300.0;
    static constexpr std::uint8_t kBoxTopKey = 86;
    static constexpr std::uint8_t kBoxBottomKey = 80;
    // A row inside the box, clear of every note.
    static constexpr std::uint8_t kBoxInsideKey = 83;

    [[nodiscard]] static ImVec2 box_press(const Mapping& map) {
        return ImVec2(std::round(map.x(kBoxFrom)), std::round(map.key_top(kBoxTopKey)));
    }
    [[nodiscard]] static ImVec2 box_pointer(const Mapping& map) {
        return ImVec2(std::round(map.x(kBoxTo)), std::round(map.key_top(kBoxBottomKey)));
    }
};

}  // namespace velmora::piano_roll::gallery
