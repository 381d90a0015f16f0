#pragma once

// The texts painted on a note's body: its lyric (or an ellipsis asking for
// one) and its breath mark.

#include <optional>
#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/score/note.hpp"

namespace velmora::piano_roll {

inline constexpr float kLyricInset = 6.0f;
inline constexpr float kLyricSize = 11.0f;
inline constexpr foundation::Rgba kLyricColour{255, 255, 255};
inline constexpr foundation::Rgba kGhostLyricColour{100, 116, 139};
inline constexpr std::string_view kNoLyricMark = "…";
inline constexpr foundation::Rgba kNoLyricColour{255, 255, 255, 120};
inline constexpr float kLyricMinVisible = 12.0f;
inline constexpr float kNoLyricMinVisible = 28.0f;

inline constexpr std::string_view kBreathMark = "br";
inline constexpr float kBreathInset = 3.0f;  // left of the right edge
inline constexpr float kBreathDrop = 2.0f;   // below the top
inline constexpr float kBreathSize = 9.0f;
inline constexpr foundation::Rgba kBreathColour{71, 85, 105};

// How much of a body's width lies within the grid.
[[nodiscard]] float visible_width(const foundation::Rect& body, const foundation::Rect& grid);

struct NoteText {
    std::string_view text;
    foundation::Rgba colour;

    bool operator==(const NoteText&) const = default;
};

// The text inside a body, drawn left-centre at kLyricInset from its left:
// the lyric when more than 12 points are visible (white on the active
// channel, grey on ghosts); for a selected active note without one, "…"
// when more than 28 are. Nothing while the inline editor is on the note.
[[nodiscard]] std::optional<NoteText> lyric_text(const score::Note& note, bool active,
                                                 bool selected, bool editing, float visible);

}  // namespace velmora::piano_roll
