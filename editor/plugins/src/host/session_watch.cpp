/*
 * Records the profile of each session reported while a watch is alive, through one process-wide
 * pointer to that watch.
 */
#include "velmora/plugins/host/session_watch.hpp"

#include <atomic>
#include <cstdlib>

namespace velmora::plugins::host {

namespace {

std::atomic<SessionWatch*> watching{nullptr};

}  // namespace

SessionWatch::SessionWatch() {
    SessionWatch* none = nullptr;
    if (!watching.compare_exchange_strong(none, this)) {
        std::abort();  // a second watch would see the first one's sessions
    }
}

SessionWatch::~SessionWatch() {
    watching.store(nullptr);
}

std::vector<Profile> SessionWatch::opened() const {
    // The copy is made under the lock, because session_opened may be appending from another thread
    // and could reallocate the vector.
    const std::scoped_lock lock(mutex_);
    return opened_;
}

void SessionWatch::session_opened(const Profile& profile) {
    SessionWatch* watch = watching.load();
    if (watch == nullptr) {
        return;
    }
    const std::scoped_lock lock(watch->mutex_);
    watch->opened_.push_back(profile);
}

}  // namespace velmora::plugins::host
