/*
 * Produces SHA-256 digests as hex text and compares digests ignoring ASCII letter case, so "AB12"
 * matches "ab12".
 */
#include "velmora/plugins/store/entry_digest.hpp"

#include "velmora/base/hash.hpp"
#include "velmora/base/text.hpp"

namespace velmora::plugins::store {

std::string hex_sha256(std::string_view bytes) {
    return base::sha256_hex(bytes);
}

bool digest_matches(std::string_view expected, std::string_view actual) {
    return base::equals_ignore_ascii_case(expected, actual);
}

}  // namespace velmora::plugins::store
