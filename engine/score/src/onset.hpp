#pragma once

// Ranks within shared-onset groups: labels that follow one another with one
// start time form a group of at most eight.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvantel/score/label.hpp"

namespace quorvantel::score::detail {

inline constexpr std::string_view kOnsetGroupTooLarge =
    "a shared-onset group contains more than eight phonemes";

// The onset rank of a label starting at `start` that follows `labels`, or
// nothing when it would be the ninth of its group.
inline std::optional<std::uint8_t> next_onset(const std::vector<Label>& labels, Ticks start) {
    constexpr std::uint8_t kLastRank = 7;
    if (labels.empty() || labels.back().start != start) {
        return std::uint8_t{0};
    }
    if (labels.back().onset >= kLastRank) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(labels.back().onset + 1);
}

}  // namespace quorvantel::score::detail
