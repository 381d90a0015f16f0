#pragma once

#include <cstdint>

namespace velmora::sinsy {

// Seconds as a label time in 100 ns units: seconds × 10,000,000 rounded to
// the nearest unit, halves away from zero. A time that is not finite, or not
// above zero, gives 0; one at or beyond 2^63 units gives the largest signed
// 64-bit value.
std::int64_t seconds_to_100ns(double seconds);

}  // namespace velmora::sinsy
