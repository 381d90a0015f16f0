#pragma once

// A look at the limits guest calls run under: while a SessionWatch lives,
// every guest session opened, on any thread, hands it its profile. So a test
// tells which clock a caller's calls are timed by without timing them.

#include <mutex>
#include <vector>

#include "velmora/plugins/host/profile.hpp"

namespace velmora::plugins::host {

class SessionWatch {
  public:
    // One watch at a time; drop it only once the calls it watches ended.
    SessionWatch();
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;
    SessionWatch(SessionWatch&&) = delete;
    SessionWatch& operator=(SessionWatch&&) = delete;

    // The profiles of the sessions opened so far, in the order they opened.
    [[nodiscard]] std::vector<Profile> opened() const;

    // Called by every session as it opens; nothing while no watch lives.
    static void session_opened(const Profile& profile);

  private:
    mutable std::mutex mutex_;
    std::vector<Profile> opened_;
};

}  // namespace velmora::plugins::host
