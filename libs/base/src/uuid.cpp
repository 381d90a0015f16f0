#include "velmora/base/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "velmora/base/fatal.hpp"

namespace velmora::base {

namespace {

// getrandom without flags blocks only until the kernel's pool is first
// initialised and then never fails for requests of at most 256 bytes, except
// when interrupted. Any other failure means the system cannot give secure
// randomness at all, which no caller can work around.
void fill_random(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::getrandom(out + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            char text[256];
            std::snprintf(text, sizeof text, "getrandom failed: %s", std::strerror(errno));
            fatal(text);
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    fill_random(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return uuid_text(bytes);
}

}  // namespace velmora::base
