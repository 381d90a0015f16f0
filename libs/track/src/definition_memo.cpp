#include "velmora/track/definition_memo.hpp"

#include <algorithm>
#include <utility>

#include "velmora/base/hash.hpp"

namespace velmora::track {

DefinitionMemo& DefinitionMemo::shared() {
    static DefinitionMemo memo;
    return memo;
}

std::string DefinitionMemo::digest(std::string_view text) {
    return base::blake3_hex(text);
}

std::shared_ptr<const VocalTrackDefinition> DefinitionMemo::kept(std::string_view digest) {
    const std::scoped_lock lock(mutex_);
    const auto found = definitions_.find(digest);
    if (found == definitions_.end()) {
        return nullptr;
    }
    found->second.used = ++tick_;
    ++counts_.reused;
    return found->second.definition;
}

std::shared_ptr<const VocalTrackDefinition> DefinitionMemo::find(std::string_view digest) {
    return kept(digest);
}

ron::Result<std::shared_ptr<const VocalTrackDefinition>> DefinitionMemo::read(
    std::string_view text) {
    std::string key = digest(text);
    if (std::shared_ptr<const VocalTrackDefinition> found = kept(key)) {
        return found;
    }
    // Parsed without the lock: other readers go on meanwhile.
    ron::Result<VocalTrackDefinition> parsed = VocalTrackDefinition::from_ron_str(text);
    const std::scoped_lock lock(mutex_);
    if (!parsed) {
        ++counts_.unread;
        return std::unexpected(std::move(parsed.error()));
    }
    ++counts_.parsed;
    auto definition = std::make_shared<const VocalTrackDefinition>(std::move(*parsed));
    definitions_.insert_or_assign(std::move(key), Kept{definition, ++tick_});
    if (definitions_.size() > capacity) {
        definitions_.erase(std::ranges::min_element(
            definitions_, {}, [](const auto& entry) { return entry.second.used; }));
    }
    return definition;
}

ron::Result<std::shared_ptr<const VocalTrackDefinition>> DefinitionMemo::read(
    std::string_view digest, std::string_view text) {
    if (std::shared_ptr<const VocalTrackDefinition> found = kept(digest)) {
        return found;
    }
    return read(text);
}

DefinitionMemo::Counts DefinitionMemo::counts() const {
    const std::scoped_lock lock(mutex_);
    return counts_;
}

std::size_t DefinitionMemo::size() const {
    const std::scoped_lock lock(mutex_);
    return definitions_.size();
}

void DefinitionMemo::clear() {
    const std::scoped_lock lock(mutex_);
    definitions_.clear();
    counts_ = {};
}

}  // namespace velmora::track
