#pragma once

// What the request kinds share: sending one event of the request, the
// project-revision checks around the work, and the kinds whose work is one
// stage of the chain (request_stages.cpp).

#include <expected>
#include <string>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio::requests {

// Sends one event of the request; a sink failure is the generic failure.
std::expected<void, StudioFailure> send(const velmora::studio::Request& request,
                                        velmora::studio::EventKind kind, const EventSink& sink);

// The project's revision against the request's: stale before any work when
// it differs.
std::expected<void, StudioFailure> check_revision(const velmora::store::ProjectStore& store,
                                                  const velmora::studio::Request& request);
// Whether the revision moved away from the request's while the work ran.
std::expected<bool, StudioFailure> revision_moved(const velmora::store::ProjectStore& store,
                                                  const velmora::studio::Request& request);

// ArtifactReady for the artifact (stale when the revision moved), then
// Completed with its id, or the stale failure instead of Completed.
std::expected<void, StudioFailure> finish_with_artifact(const velmora::store::ProjectStore& store,
                                                        const velmora::studio::Request& request,
                                                        const std::string& track_id,
                                                        velmora::studio::Stage stage,
                                                        const std::string& artifact_id,
                                                        const EventSink& sink);

using Cancel = progress::CancellationToken;

std::expected<void, StudioFailure> ensure_stage(
    StageChain& chain, const velmora::studio::Request& request,
    const velmora::studio::RequestKind::EnsureStage& kind, const Cancel& cancel,
    const EventSink& sink);
std::expected<void, StudioFailure> ensure_stems(
    StageChain& chain, const velmora::studio::Request& request,
    const velmora::studio::RequestKind::EnsureStems& kind, const Cancel& cancel,
    const EventSink& sink);
std::expected<void, StudioFailure> export_mix(StageChain& chain,
                                              const velmora::studio::Request& request,
                                              const velmora::studio::RequestKind::ExportMix& kind,
                                              const Cancel& cancel, const EventSink& sink);

}  // namespace quorvantel::studio::requests
