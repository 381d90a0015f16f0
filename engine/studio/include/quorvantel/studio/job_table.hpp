#pragma once

// The cancel flags of the jobs studio mode has read and not yet finished, by
// job id. The stdin reader notes each request as it reads it, before the
// request waits in the queue for the main loop, and sets the flags the moment
// a CancelJob arrives; the main loop takes the request's flag when it
// receives it, registers the job as running before handling it and removes it
// afterwards. A CancelJob that follows its request closely thus reaches the
// request still waiting. The lock is held for one note, insertion, removal or
// lookup at a time.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantel/progress/observer.hpp"

namespace quorvantel::studio {

class JobTable {
  public:
    // A request read under `job_id` that the main loop has still to receive:
    // its flag is made now. Only the reader notes, once per request it
    // forwards other than CancelJob, so the requests noted are those waiting
    // in the queue.
    void note_read(std::string job_id);
    // The flag noted for the oldest request read under `job_id` and not yet
    // taken, which the main loop takes as it receives that request (the
    // queue keeps the reading order); a fresh flag when none was noted.
    [[nodiscard]] progress::CancellationToken take_read(std::string_view job_id);
    // Registers `token` as the job running under `job_id`, replacing any
    // token held under it.
    void insert(std::string job_id, progress::CancellationToken token);
    void remove(std::string_view job_id);
    // The job running under that id.
    [[nodiscard]] std::optional<progress::CancellationToken> find(std::string_view job_id) const;
    // Cancels the job running under that id and the requests read under it
    // that still wait; false when there is none.
    bool cancel(std::string_view job_id) const;
    // Cancels every job running now (the input has ended: nobody waits for
    // their answers).
    void cancel_all() const;
    // How many jobs run.
    [[nodiscard]] std::size_t size() const;
    // How many requests read wait for the main loop.
    [[nodiscard]] std::size_t waiting() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, progress::CancellationToken, std::less<>> jobs_;
    std::map<std::string, std::deque<progress::CancellationToken>, std::less<>> read_;
};

}  // namespace quorvantel::studio
