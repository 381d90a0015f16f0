/*
 * Keeps cancellation tokens by job id in two maps behind one mutex: a queue per id for requests
 * noted but not yet taken, and one token per id for inserted jobs. A cancel by id reaches both, so
 * it also finds a job that has not been inserted yet.
 */
#include "quorvantel/studio/job_table.hpp"

#include <utility>

namespace quorvantel::studio {

void JobTable::note_read(std::string job_id) {
    std::lock_guard lock(mutex_);
    // An id noted twice gets two tokens, queued in order.
    read_[std::move(job_id)].emplace_back();
}

progress::CancellationToken JobTable::take_read(std::string_view job_id) {
    std::lock_guard lock(mutex_);
    auto it = read_.find(job_id);
    if (it == read_.end()) {
        // Nothing is noted under this id: the caller gets a default token.
        return {};
    }
    progress::CancellationToken token = std::move(it->second.front());
    it->second.pop_front();
    // An emptied queue is erased at once, so front() above does not meet an empty one.
    if (it->second.empty()) {
        read_.erase(it);
    }
    return token;
}

void JobTable::insert(std::string job_id, progress::CancellationToken token) {
    std::lock_guard lock(mutex_);
    // A second insert under one id replaces the first token.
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
    bool found = false;
    if (auto it = jobs_.find(job_id); it != jobs_.end()) {
        it->second.cancel();
        found = true;
    }
    if (auto it = read_.find(job_id); it != read_.end()) {
        for (const progress::CancellationToken& token : it->second) {
            token.cancel();
        }
        found = true;
    }
    return found;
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

std::size_t JobTable::waiting() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // Counts tokens, not ids: one id noted twice adds 2.
    for (const auto& [id, tokens] : read_) {
        count += tokens.size();
    }
    return count;
}

}  // namespace quorvantel::studio
