#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::piano_roll {

// The part of a note under the pointer.
enum class NoteHit : std::uint8_t { Body, LeftEdge, RightEdge, Phoneme };
static_assert(sizeof(NoteHit) == 1);

// The edge a resize drag moves: the note's start or its end.
enum class ResizeEdge : std::uint8_t { Left, Right };
static_assert(sizeof(ResizeEdge) == 1);

// The value's name, as the debug readouts print it: "Body", "LeftEdge",
// "RightEdge", "Phoneme".
[[nodiscard]] constexpr std::string_view name(NoteHit hit) {
    switch (hit) {
        case NoteHit::Body:
            return "Body";
        case NoteHit::LeftEdge:
            return "LeftEdge";
        case NoteHit::RightEdge:
            return "RightEdge";
        case NoteHit::Phoneme:
            return "Phoneme";
    }
    return "Body";
}

// "Left" or "Right".
[[nodiscard]] constexpr std::string_view name(ResizeEdge edge) {
    return edge == ResizeEdge::Left ? "Left" : "Right";
}

}  // namespace velmora::piano_roll
