#pragma once

// What an imported score sings, as the import jobs report it.

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/score/document.hpp"

namespace velmora::workers::jobs {

struct LyricSummary {
    // The notes with a real lyric, on every channel.
    std::uint64_t count = 0;
    // The lyrics of those on the document's active channel as stored
    // (untrimmed), in that channel's note order (start tick, key, note id),
    // joined with single spaces; absent when there is none: the words the
    // lyrics panel offers to the active voice.
    std::optional<std::string> text;

    bool operator==(const LyricSummary&) const = default;
};

// A lyric that is present and, trimmed of white space, neither empty nor a
// continuation mark ("+" or "-").
[[nodiscard]] bool is_real_lyric(const std::optional<std::string>& lyric);

[[nodiscard]] LyricSummary summarize_lyrics(const score::ScoreDocument& document);

}  // namespace velmora::workers::jobs
