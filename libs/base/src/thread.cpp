#include "velmora/base/thread.hpp"

#include <pthread.h>

#include <array>
#include <cstring>

namespace velmora::base {

namespace {

thread_local std::string full_thread_name;
// Constant-initialised, so reading it needs no TLS initialiser call.
thread_local std::array<char, kFixedThreadNameSize> fixed_thread_name{};

// At most `max` bytes of `name`, stepping back over UTF-8 continuation bytes
// so the cut falls between characters.
std::string_view utf8_prefix(std::string_view name, std::size_t max) {
    if (name.size() <= max) {
        return name;
    }
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

}  // namespace

std::string os_thread_name(std::string_view name) {
    return std::string(utf8_prefix(name, kOsThreadNameMax));
}

void set_current_thread_name(std::string_view name) {
    full_thread_name = std::string(name);
    const std::string_view kept = utf8_prefix(name, kFixedThreadNameSize - 1);
    std::memcpy(fixed_thread_name.data(), kept.data(), kept.size());
    fixed_thread_name[kept.size()] = '\0';
    std::string os_name = os_thread_name(name);
    // Only fails for names longer than the limit, which os_thread_name rules out.
    (void)::pthread_setname_np(::pthread_self(), os_name.c_str());
}

std::string_view current_thread_name() {
    return full_thread_name;
}

const char* current_thread_name_signal_safe() {
    return fixed_thread_name.data();
}

}  // namespace velmora::base
