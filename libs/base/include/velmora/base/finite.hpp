#pragma once

#include <span>

namespace velmora::base {

// Whether no value is a NaN or an infinity. The values are read in whole
// blocks with no early exit inside one, which the compiler vectorises.
bool all_finite(std::span<const float> values);

}  // namespace velmora::base
