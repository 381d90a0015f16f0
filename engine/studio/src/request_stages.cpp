// The request kinds whose work is the stage chain. The stages are not part of
// this build yet: after the revision check these requests fail.

#include "requests.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace {

std::expected<void, StudioFailure> unavailable(const velmora::store::ProjectStore& store,
                                               const vs::Request& request) {
    if (auto current = requests::check_revision(store, request); !current) {
        return current;
    }
    return std::unexpected(StudioFailure{vs::FailureCode::Engine,
                                         "the stage chain is not available in this build", false});
}

}  // namespace

namespace requests {

std::expected<void, StudioFailure> ensure_stage(StudioEngine& engine, const vs::Request& request,
                                                const vs::RequestKind::EnsureStage&, const Cancel&,
                                                const EventSink&) {
    return unavailable(engine.store(), request);
}

std::expected<void, StudioFailure> export_mix(StudioEngine& engine, const vs::Request& request,
                                              const vs::RequestKind::ExportMix&, const Cancel&,
                                              const EventSink&) {
    return unavailable(engine.store(), request);
}

}  // namespace requests

std::expected<void, StudioFailure> StudioEngine::ensure_preview_timing_pitch(
    const vs::Request& request, const vs::RequestKind::PreviewTimingPitch&,
    const synthesis::CancellationToken&, const EventSink&) {
    return unavailable(store_, request);
}

std::expected<void, StudioFailure> StudioEngine::regenerate_f0(const vs::Request& request,
                                                               const vs::RequestKind::RegenerateF0&,
                                                               const synthesis::CancellationToken&,
                                                               const EventSink&) {
    return unavailable(store_, request);
}

}  // namespace quorvantel::studio
