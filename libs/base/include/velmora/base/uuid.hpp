#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora::base {

// A random version-4 UUID as 36 lower-case characters in the hyphenated
// 8-4-4-4-12 form. The 16 bytes come from the operating system's random source
// (getrandom); the version nibble is set to 4 and the variant bits to 10.
std::string uuid_v4();

// The text form of 16 bytes taken as they are (no version or variant change).
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace velmora::base
