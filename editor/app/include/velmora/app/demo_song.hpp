#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "velmora/score/document.hpp"

namespace velmora::app {

// The document shown when no project was opened, with the lyrics panel's
// text and the status line.
struct DemoSong {
    score::ScoreDocument document;
    std::string lyrics_text;
    std::string status;
};

// The fallback lyrics line when the imported song has no lyric: the first
// four words of the demo's lyric.
inline constexpr std::string_view kDemoFallbackLyrics = "Đếm sao đếm sao";

// Imports the MIDI bytes with automatic slurs and names a blank or
// "untitled" song "dem_sao". The lyrics text is every present lyric (empty
// ones included) of the notes in (start tick, id) order, joined by single
// spaces, or the fallback line when no note has one; the status is "Loaded
// demo «Đếm sao» — {n} notes, {m} lyrics", counting the lyrics that, trimmed,
// are neither empty nor "+" nor "-". Bytes that do not import give the
// default document named "demo" with one note, ticks 0–480 at key 67 sung
// "sao" on its active channel, the lyrics text "sao" and the status "Demo
// MIDI failed ({error}) — stub track".
[[nodiscard]] DemoSong demo_document(std::span<const std::uint8_t> bytes);

}  // namespace velmora::app
