#include "velmora/score/id_index.hpp"

#include <algorithm>
#include <bit>

namespace velmora::score {

void IdIndex::reserve(std::size_t count) {
    // At most half full, so every probe ends at a free slot.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count * 2));
    slots_.resize(capacity);
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
}

}  // namespace velmora::score
