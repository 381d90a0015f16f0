#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "quorvantel/error/error.hpp"

namespace quorvantel::synthesis {

// A newly predicted F0 spliced into an existing one from a cursor frame on:
// the base's frames [0, cursor), then the new track's [cursor, length). Both
// tracks must be complete (the same length, the cursor within it) and hold
// only finite values that are not negative (-0.0 counts as 0).
std::expected<std::vector<float>, error::Error> regenerate_f0_from_cursor(
    std::span<const float> base, std::span<const float> fresh, std::uint64_t cursor);

}  // namespace quorvantel::synthesis
