#pragma once

#include <cstdint>
#include <limits>

namespace velmora::score {

// Whether a document whose `next_id` is `next_id` can hand out `count` fresh
// note ids one after another, none of them twice. `next_id` grows by one per
// id and stays at the largest id instead of wrapping, so kLargestId − next_id
// + 1 ids are left; 0 is the id no fresh note takes. Every operation that
// numbers several notes from `next_id` asks first and, when the ids do not
// suffice, changes nothing.
[[nodiscard]] constexpr bool fresh_ids_left(std::uint64_t next_id, std::uint64_t count) {
    if (count == 0) {
        return true;
    }
    return next_id != 0 && std::numeric_limits<std::uint64_t>::max() - next_id >= count - 1;
}

}  // namespace velmora::score
