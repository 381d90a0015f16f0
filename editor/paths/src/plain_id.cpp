/*
 * Checks an id's length and first byte, then its remaining bytes, then its ending.
 */
#include "velmora/paths/plain_id.hpp"

namespace velmora::paths {

namespace {

// Explicit ranges keep the locale out, and bytes outside ASCII fail.
constexpr bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_plain_id(std::string_view id) {
    if (id.empty() || id.size() > 128 || !is_alnum(id.front())) {
        return false;
    }
    for (char c : id) {
        if (!is_alnum(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return !id.ends_with(".previous");
}

}  // namespace velmora::paths
