/*
 * Ends the process on a fatal error, whether raised directly or by a failed library assertion.
 * Both entry points format into stack buffers and pass the text to one exit routine, which calls
 * the installed hook, if any, then prints to stderr and aborts. A hook may return: the abort still
 * follows.
 */
#include "velmora/base/fatal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velmora::base {
namespace {

// Null means no hook is installed. The release store pairs with the acquire load in end(), so what
// the installing thread wrote beforehand is visible to the hook.
std::atomic<FatalHook> hook_in_use{nullptr};

// The texts are built in fixed buffers: a fault may come from a failed
// allocation.
constexpr int kTextBytes = 2048;

[[noreturn]] void end(std::string_view message, std::string_view location) noexcept {
    if (const FatalHook hook = hook_in_use.load(std::memory_order_acquire)) {
        hook(message, location);
    }
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

// snprintf returns the length the full text would have had, so 3000 becomes 2047, the characters
// that fit before the terminator; a negative result gives an empty view.
std::string_view clipped(const char* text, int written) {
    return {text, static_cast<std::size_t>(written < 0 ? 0 : std::min(written, kTextBytes - 1))};
}

}  // namespace

void set_fatal_hook(FatalHook hook) noexcept {
    hook_in_use.store(hook, std::memory_order_release);
}

void fatal(std::string_view message, std::source_location location) noexcept {
    char place[kTextBytes];
    const int written = std::snprintf(place, sizeof place, "%s:%u:%u", location.file_name(),
                                      static_cast<unsigned>(location.line()),
                                      static_cast<unsigned>(location.column()));
    end(message, clipped(place, written));
}

void fatal_assertion(std::string_view library, std::string_view expression, const char* file,
                     int line) noexcept {
    char message[kTextBytes];
    const int message_size =
        std::snprintf(message, sizeof message, "%.*s assertion failed: %.*s (%s:%d)",
                      static_cast<int>(library.size()), library.data(),
                      static_cast<int>(expression.size()), expression.data(), file, line);
    char place[kTextBytes];
    const int place_size = std::snprintf(place, sizeof place, "%s:%d", file, line);
    end(clipped(message, message_size), clipped(place, place_size));
}

}  // namespace velmora::base
