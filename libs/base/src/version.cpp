/*
 * Hands out the version text held by the VELMORA_VERSION_TEXT macro.
 */
#include "velmora/base/version.hpp"

namespace velmora::base {

std::string_view product_version() {
    return VELMORA_VERSION_TEXT;
}

}  // namespace velmora::base
