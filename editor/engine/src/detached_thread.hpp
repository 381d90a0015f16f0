#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "velmora/base/thread.hpp"

namespace velmora::engine {

// Starts a named thread that is never joined. A thread that cannot be made is
// a fault of the calling thread: it ends the process with `what`.
template <class F>
void spawn_detached(std::string name, std::string_view what, F&& body) {
    try {
        base::spawn_named_thread(std::move(name), std::forward<F>(body)).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "fatal: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                     error.what());
        std::abort();
    }
}

}  // namespace velmora::engine
