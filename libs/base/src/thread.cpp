#include "velmora/base/thread.hpp"

#include <pthread.h>

namespace velmora::base {

namespace {

thread_local std::string full_thread_name;

}  // namespace

std::string os_thread_name(std::string_view name) {
    if (name.size() <= kOsThreadNameMax) {
        return std::string(name);
    }
    std::size_t cut = kOsThreadNameMax;
    // Step back over UTF-8 continuation bytes so the cut falls between characters.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    full_thread_name = std::string(name);
    std::string os_name = os_thread_name(name);
    // Only fails for names longer than the limit, which os_thread_name rules out.
    (void)::pthread_setname_np(::pthread_self(), os_name.c_str());
}

std::string_view current_thread_name() {
    return full_thread_name;
}

}  // namespace velmora::base
