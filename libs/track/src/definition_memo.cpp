/*
 * Keeps parsed definitions by the digest of their text, so that a text already read is shared and
 * not parsed again. An entry also records the projects it was read for, and a lookup by digest
 * alone succeeds only for one of those. One mutex guards the map, the counters and the use tick;
 * parsing happens outside it. Past the capacity, the entry used longest ago is dropped.
 */
#include "velmora/track/definition_memo.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "velmora/base/hash.hpp"

namespace velmora::track {

namespace {

// The project file as the memo names it: its absolute path, made lexically
// normal; another spelling of the same file is taken for another file, which
// costs a reading and nothing else. An in-memory container (":memory:") or
// an unnamed one is no file: a digest of its rows finds nothing.
std::optional<std::string> project_name(const std::filesystem::path& project) {
    if (project.empty() || project == ":memory:") {
        return std::nullopt;
    }
    std::error_code ec;
    return std::filesystem::absolute(project, ec).lexically_normal().native();
}

}  // namespace

DefinitionMemo& DefinitionMemo::shared() {
    // The language makes the first construction of a local static thread-safe, so no lock is
    // needed here.
    static DefinitionMemo memo;
    return memo;
}

std::string DefinitionMemo::digest(std::string_view text) {
    return base::blake3_hex(text);
}

std::shared_ptr<const VocalTrackDefinition> DefinitionMemo::find(
    const std::filesystem::path& project, std::string_view digest) {
    const std::optional<std::string> name = project_name(project);
    if (!name) {
        return nullptr;
    }
    const std::scoped_lock lock(mutex_);
    const auto found = definitions_.find(digest);
    // A digest known only from another project is a miss, since the caller has shown no text for
    // this one.
    if (found == definitions_.end() || !found->second.projects.contains(*name)) {
        return nullptr;
    }
    found->second.used = ++tick_;
    ++counts_.reused;
    return found->second.definition;
}

ron::Result<std::shared_ptr<const VocalTrackDefinition>> DefinitionMemo::read(
    const std::filesystem::path& project, std::string_view text) {
    std::optional<std::string> name = project_name(project);
    std::string key = digest(text);
    {
        const std::scoped_lock lock(mutex_);
        // Here the text itself is in hand, so a hit from any project will do, and this project
        // joins the entry.
        if (const auto found = definitions_.find(key); found != definitions_.end()) {
            if (name) {
                found->second.projects.insert(std::move(*name));
            }
            found->second.used = ++tick_;
            ++counts_.reused;
            return found->second.definition;
        }
    }
    // Parsed without the lock: other readers go on meanwhile.
    ron::Result<VocalTrackDefinition> parsed = VocalTrackDefinition::from_ron_str(text);
    const std::scoped_lock lock(mutex_);
    if (!parsed) {
        // Nothing is kept for a failed text, so the next read parses it again.
        ++counts_.unread;
        return std::unexpected(std::move(parsed.error()));
    }
    ++counts_.parsed;
    auto definition = std::make_shared<const VocalTrackDefinition>(std::move(*parsed));
    // Another thread may have stored the same text meanwhile; its entry is reused and its projects
    // stay.
    Kept& kept = definitions_[std::move(key)];
    kept.definition = definition;
    if (name) {
        kept.projects.insert(std::move(*name));
    }
    // Stamped before the eviction below, so the new entry has the highest tick and is not the one
    // dropped.
    kept.used = ++tick_;
    // A call adds at most one entry, so dropping one is enough. Definitions already handed out
    // live on through their shared pointers.
    if (definitions_.size() > capacity) {
        definitions_.erase(std::ranges::min_element(
            definitions_, {}, [](const auto& entry) { return entry.second.used; }));
    }
    return definition;
}

ron::Result<std::shared_ptr<const VocalTrackDefinition>> DefinitionMemo::read(
    const std::filesystem::path& project, std::string_view digest, std::string_view text) {
    if (std::shared_ptr<const VocalTrackDefinition> found = find(project, digest)) {
        return found;
    }
    return read(project, text);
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
