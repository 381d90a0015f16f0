#pragma once

// The engine slot: one optional engine child that a lane hands to every job
// it runs, so that later engine jobs reuse the child an earlier job started
// while it serves the same project file with the same runtime library.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/engine_error.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/workers/job_failure.hpp"

namespace velmora::workers {

using EngineSlot = std::optional<engine::EngineChild>;

// Whether two paths name the same file as written: their components compared
// without empty and "." components, so that doubled and trailing separators
// make no difference ("/p//a/./b/" is "/p/a/b"). ".." is kept, and the file
// system is not asked.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes sure the slot holds a handshaken child for the project and runtime
// library. A child already there for both is kept as it is (whether it still
// runs is found out by the next request). Otherwise a new child is started
// and handshaken first, and only then replaces the old one, which is shut
// down; a new child that fails leaves the slot as it was. Failures are
// "Launch Quorvantel: {}" with the engine error's text.
[[nodiscard]] std::expected<void, JobFailure> ensure_engine(
    EngineSlot& slot, const engine::EngineLaunch& launch, const std::filesystem::path& project_path,
    std::uint64_t revision, const std::optional<std::filesystem::path>& runtime_library);

// A job's failure from an engine error: "{context}: {the engine's own
// message}" with its code for an engine Failed answer, "{context}: {the
// error's text}" for any other error (Cancelled included).
[[nodiscard]] JobFailure engine_failure(std::string_view context, const engine::EngineError& error);

}  // namespace velmora::workers
