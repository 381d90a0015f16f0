#include "quorvantel/studio/job_table.hpp"

namespace quorvantel::studio {

void JobTable::insert(std::string job_id, progress::CancellationToken token) {
    std::lock_guard lock(mutex_);
    jobs_.insert_or_assign(std::move(job_id), std::move(token));
}

void JobTable::remove(std::string_view job_id) {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(job_id); it != jobs_.end()) {
        jobs_.erase(it);
    }
}

std::optional<progress::CancellationToken> JobTable::find(std::string_view job_id) const {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(job_id); it != jobs_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool JobTable::cancel(std::string_view job_id) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end()) {
        return false;
    }
    it->second.cancel();
    return true;
}

void JobTable::cancel_all() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, token] : jobs_) {
        token.cancel();
    }
}

std::size_t JobTable::size() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace quorvantel::studio
