#pragma once

// The lyric text of MIDI files: what a Text or Lyric event's bytes say, and
// how many sung syllables a document holds.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {

// Nullopt for no bytes; the bytes when they are UTF-8, else their lossy
// UTF-8 form (each invalid sequence one U+FFFD).
std::optional<std::string> decode_midi_text(std::string_view bytes);

// One word cleaned: trimmed of white space; "+", "-", "—" and "–" become
// "-"; otherwise the characters that are not alphabetic are stripped at
// both ends ("(la)," gives "la", "hel-lo" stays whole). Nullopt when nothing
// alphabetic is left.
std::optional<std::string> clean_word_token(std::string_view word);

// The token of an event: its decoded text with tab, line feed, carriage
// return, "/" and "\" read as spaces, split at white space, and the first
// word that survives clean_word_token ("ly/ric" gives "ly").
std::optional<std::string> normalize_lyric_token(std::string_view bytes);

// The notes whose lyric, trimmed of white space, is neither empty nor "+"
// nor "-".
std::size_t count_lyrics(const score::ScoreDocument& document);

}  // namespace velmora::im_export::midi
