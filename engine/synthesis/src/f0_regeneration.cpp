/*
 * Splices two F0 tracks of equal length at a cursor: frames before it keep the base values, and
 * frames from it onward take the fresh ones.
 */
#include "quorvantel/synthesis/f0_regeneration.hpp"

#include <algorithm>
#include <cmath>

namespace quorvantel::synthesis {

namespace {

bool complete(std::span<const float> track) {
    // -0.0 is not below 0 and passes.
    return std::all_of(track.begin(), track.end(),
                       [](float hz) { return std::isfinite(hz) && !(hz < 0.0f); });
}

error::Error invalid(const char* message) {
    return error::InvalidTiming{message};
}

}  // namespace

std::expected<std::vector<float>, error::Error> regenerate_f0_from_cursor(
    std::span<const float> base, std::span<const float> fresh, std::uint64_t cursor) {
    // A cursor equal to the size is allowed and returns base unchanged.
    if (base.size() != fresh.size() || cursor > base.size()) {
        return std::unexpected(invalid("F0 regeneration must cover the complete track"));
    }
    // Both tracks are checked in full, including the values that the splice discards.
    if (!complete(base) || !complete(fresh)) {
        return std::unexpected(invalid("F0 regeneration requires complete non-negative tracks"));
    }
    std::vector<float> spliced(base.begin(), base.end());
    // With 5 frames and cursor 3, frames 0 to 2 stay from base and frames 3 and 4 come from fresh.
    std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(cursor), fresh.end(),
              spliced.begin() + static_cast<std::ptrdiff_t>(cursor));
    return spliced;
}

}  // namespace quorvantel::synthesis
