#pragma once

// The one text of a duration in the engine's logs.

#include <string>

namespace velmora::base {

// A duration in milliseconds with two decimals ("12.50"), as every
// `elapsed_ms` log field writes it.
std::string ms_text(double ms);

}  // namespace velmora::base
