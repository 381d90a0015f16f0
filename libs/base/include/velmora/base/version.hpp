#pragma once

#include <string_view>

namespace velmora::base {

// The product version shared by the editor and the engine. The studio
// handshake requires both sides to report exactly the same text.
std::string_view product_version();

}  // namespace velmora::base
