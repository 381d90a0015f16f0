/*
 * Writes a text to a descriptor, going on after partial writes and interrupted calls; any other
 * error silently drops the rest.
 */
#include "velmora/base/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace velmora::base {

void write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace velmora::base
