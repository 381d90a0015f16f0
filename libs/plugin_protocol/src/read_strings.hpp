#pragma once

#include <string>
#include <vector>

#include "velmora/json/decode.hpp"

namespace velmora::plugin::detail {

// A list of strings, read through any decoder (TOML or JSON).
json::Result<std::vector<std::string>> read_strings(json::Decoder& d);

}  // namespace velmora::plugin::detail
