#pragma once

#include <expected>

#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::project {

// What stage_with_store hands the store, made as it describes (its steps 1
// to 4, the render cache rows written on the way), without staging it:
// saving stages and commits it in one transaction.
[[nodiscard]] std::expected<store::SnapshotDraft, ProjectError> snapshot_draft(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const StagingOptions& options);

}  // namespace velmora::project
