#pragma once

// The cancel flags of the jobs studio mode is running, by job id. The stdin
// reader sets a flag the moment a CancelJob arrives; the main loop registers
// each job before handling it and removes it afterwards. The lock is held for
// one insertion, removal or lookup at a time.

#include <cstddef>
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
    // Registers `token` under `job_id`, replacing any token held under it.
    void insert(std::string job_id, progress::CancellationToken token);
    void remove(std::string_view job_id);
    [[nodiscard]] std::optional<progress::CancellationToken> find(std::string_view job_id) const;
    // Cancels the job's token; false when no job runs under that id.
    bool cancel(std::string_view job_id) const;
    // Cancels every job running now (the input has ended: nobody waits for
    // their answers).
    void cancel_all() const;
    [[nodiscard]] std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, progress::CancellationToken, std::less<>> jobs_;
};

}  // namespace quorvantel::studio
