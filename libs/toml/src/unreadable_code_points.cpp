#include "unreadable_code_points.hpp"

#include <cstring>

namespace velmora::toml::detail {

// U+FE9A to U+FEBF are EF BA 9A to EF BA BF in UTF-8, U+FEC0 to U+FEFE are
// EF BB 80 to EF BB BE.
UnreadableCodePoint find_unreadable_code_point(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (end - p >= 3) {
        const void* hit = std::memchr(p, 0xEF, static_cast<std::size_t>(end - p - 2));
        if (hit == nullptr) {
            break;
        }
        p = static_cast<const char*>(hit);
        const auto b1 = static_cast<unsigned char>(p[1]);
        const auto b2 = static_cast<unsigned char>(p[2]);
        if ((b1 == 0xBA && b2 >= 0x9A && b2 <= 0xBF) || (b1 == 0xBB && b2 >= 0x80 && b2 <= 0xBE)) {
            const char32_t cp = 0xF000U | ((b1 & 0x3FU) << 6U) | (b2 & 0x3FU);
            return {static_cast<std::size_t>(p - begin), cp};
        }
        ++p;
    }
    return {std::string_view::npos, 0};
}

}  // namespace velmora::toml::detail
