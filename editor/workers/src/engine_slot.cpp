/*
 * Keeps one engine child in a slot and replaces it when the project file or runtime library
 * changes. The replacement is started and must complete its handshake before the slot is touched,
 * so a failed launch leaves the previous child in place. Engine errors become job failures with a
 * context in front.
 */
#include "velmora/workers/engine_slot.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::workers {

namespace {

// Dropping empty and "." parts makes "a/./b/" equal to "a/b". The comparison is purely textual:
// ".." and symbolic links are not resolved.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& part : path) {
        if (!part.empty() && part != ".") {
            out.push_back(part);
        }
    }
    return out;
}

// Two absent libraries match; an absent one never matches a given one.
bool same_library(const std::optional<std::filesystem::path>& a,
                  const std::optional<std::filesystem::path>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a.has_value() || same_path(*a, *b);
}

JobFailure launch_failure(const engine::EngineError& error) {
    return JobFailure{fmt::format("Launch Quorvantel: {}", error.display()), std::nullopt};
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

std::expected<void, JobFailure> ensure_engine(
    EngineSlot& slot, const engine::EngineLaunch& launch, const std::filesystem::path& project_path,
    std::uint64_t revision, const std::optional<std::filesystem::path>& runtime_library) {
    // On reuse the launch settings and revision are not looked at; they matter only when a child
    // is started.
    if (slot.has_value() && same_path(slot->project_path(), project_path) &&
        same_library(slot->runtime_library(), runtime_library)) {
        return {};
    }
    auto started = engine::EngineChild::start(launch, project_path, runtime_library);
    if (!started) {
        return std::unexpected(launch_failure(started.error()));
    }
    if (auto shaken = started->handshake(revision); !shaken) {
        return std::unexpected(launch_failure(started->stop_and_report(shaken.error())));
    }
    // The old child ran until the new one was ready; now it shuts down.
    slot.reset();
    slot.emplace(std::move(*started));
    return {};
}

JobFailure engine_failure(std::string_view context, const engine::EngineError& error) {
    // Only this kind of error carries a failure code to pass on; the others are reduced to their
    // display text.
    if (const auto* failed = error.get_if<engine::EngineError::Failed>()) {
        return JobFailure{fmt::format("{}: {}", context, failed->message), failed->code};
    }
    return JobFailure{fmt::format("{}: {}", context, error.display()), std::nullopt};
}

}  // namespace velmora::workers
