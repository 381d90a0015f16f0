#pragma once

#include <string>
#include <string_view>

namespace velmora::plugins::store {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string hex_sha256(std::string_view bytes);

// Whether a digest matches the manifest's `sha256` text: equal lengths and
// equal texts once ASCII letters are folded to one case. Nothing is trimmed.
bool digest_matches(std::string_view expected, std::string_view actual);

}  // namespace velmora::plugins::store
