#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"

namespace velmora::engine {

// Starts a named thread that is never joined; what escapes its body is
// recorded by the panic hook and ends the thread. A thread that cannot be
// made is a panic of the calling thread with the message `what`.
template <class F>
void spawn_detached(std::string name, std::string_view what, F&& body) {
    try {
        base::spawn_named_thread(std::move(name), [body = std::forward<F>(body)]() mutable {
            try {
                std::move(body)();
            } catch (...) {
                diagnostics::record_escaped_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error&) {
        diagnostics::panic(what);
    }
}

}  // namespace velmora::engine
