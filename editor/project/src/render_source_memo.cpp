/*
 * Keeps prepared voices by digest, up to a fixed capacity, and drops the least recently used one
 * beyond that. find and keep both stamp the entry with a rising tick, which sets the order of
 * eviction. One mutex guards the map, the tick and the counts.
 */
#include "velmora/project/render_source_memo.hpp"

#include <algorithm>
#include <utility>

#include "prepared_voice.hpp"

namespace velmora::project {

RenderSourceMemo::RenderSourceMemo() = default;
RenderSourceMemo::~RenderSourceMemo() = default;

RenderSourceMemo& RenderSourceMemo::shared() {
    static RenderSourceMemo memo;
    return memo;
}

std::shared_ptr<const PreparedVoice> RenderSourceMemo::find(std::string_view digest) {
    const std::scoped_lock lock(mutex_);
    const auto found = voices_.find(digest);
    if (found == voices_.end()) {
        return nullptr;
    }
    found->second.used = ++tick_;
    ++counts_.reused;
    // The caller shares ownership, so a voice stays alive while in use even if it is evicted or
    // cleared.
    return found->second.voice;
}

void RenderSourceMemo::keep(std::string digest, std::shared_ptr<const PreparedVoice> voice) {
    const std::scoped_lock lock(mutex_);
    ++counts_.planned;
    voices_.insert_or_assign(std::move(digest), Kept{std::move(voice), ++tick_});
    if (voices_.size() > capacity) {
        // The smallest stamp is the oldest use: with stamps 4, 9 and 7, the entry stamped 4 goes.
        // One removal per insertion is enough.
        voices_.erase(std::ranges::min_element(
            voices_, {}, [](const auto& entry) { return entry.second.used; }));
    }
}

RenderSourceMemo::Counts RenderSourceMemo::counts() const {
    const std::scoped_lock lock(mutex_);
    return counts_;
}

std::size_t RenderSourceMemo::size() const {
    const std::scoped_lock lock(mutex_);
    return voices_.size();
}

void RenderSourceMemo::clear() {
    const std::scoped_lock lock(mutex_);
    voices_.clear();
    counts_ = {};
}

}  // namespace velmora::project
