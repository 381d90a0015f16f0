#pragma once

#include <string_view>

namespace velmora::base {

// Writes all of `bytes` to the descriptor, retrying partial writes and
// interrupted calls. Any other failure, a closed pipe's EPIPE included, drops
// the rest: the callers are log and console lines, which have nobody to tell.
// A program that writes into pipes ignores SIGPIPE at start-up, or a closed
// reader ends it before the write returns.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace velmora::base
