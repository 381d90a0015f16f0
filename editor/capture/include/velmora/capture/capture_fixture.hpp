#pragma once

#include <string>

#include "velmora/foundation/tools.hpp"
#include "velmora/score/document.hpp"

namespace velmora::capture {

inline constexpr std::string_view kFixtureName = "Slur 60-64-67";
inline constexpr std::string_view kFixtureLyric = "là";
inline constexpr std::string_view kFixtureStatus = "Debug capture — authored 60 → 64 → 67 slur";

// What the application installs for a capture with a mode.
struct CaptureFixture {
    score::ScoreDocument document;
    score::NoteId selected;  // the first note
    std::string lyrics_text;
    std::string status;
    foundation::EditorMode mode;  // also the previous frame's mode
};

// A fresh document named "Slur 60-64-67" whose channel 0 sings with a copy of
// the start-up document's active cast (channel 0's when the active channel
// has no cast), holding keys 60, 64 and 67 over ticks 0–480–960–1440 on its
// active channel, "là" on the first, the three slurred.
[[nodiscard]] CaptureFixture capture_fixture(const score::ScoreDocument& startup,
                                             foundation::EditorMode mode);

}  // namespace velmora::capture
