#pragma once

#include <chrono>
#include <optional>

// Test seam of the update client. Only the tests include this header.
namespace velmora::plugins::update {

// While alive, every update client built gives each request `timeout` in
// place of kRequestTimeout. Scopes nest; the innermost wins; scopes must end
// in the reverse order of their start.
class ScopedRequestTimeout {
  public:
    explicit ScopedRequestTimeout(std::chrono::milliseconds timeout);
    ~ScopedRequestTimeout();
    ScopedRequestTimeout(const ScopedRequestTimeout&) = delete;
    ScopedRequestTimeout& operator=(const ScopedRequestTimeout&) = delete;
};

// The time-out of the innermost live scope, if any.
std::optional<std::chrono::milliseconds> scoped_request_timeout();

}  // namespace velmora::plugins::update
