// Several tracks' stage chains rendered side by side, their results sent
// track by track and their progress as it comes; and the request for the stems of a list of tracks,
// which the tracks of the mix share.

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "event_relay.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/base/thread.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;
namespace vb = velmora::base;

std::expected<void, StudioFailure> StageChain::side_by_side(
    std::size_t count, std::uint64_t budget, const progress::CancellationToken& cancel,
    const EventSink& sink, const SideBySideTrack& render) {
    // Each track on a thread of its own, as many at once as the largest
    // thread count among the definitions allows. The tracks take turns on
    // `gate` for everything but their models' runs (the store and the
    // section tables serve one caller at a time), and their events reach
    // `sink` through the relay: the results track by track, the progress as
    // it comes. One at a time, the relay
    // sends each event as it comes and the gate stays untouched.
    //
    // The tracks at once should stay within the budget's threads, and what
    // they store must be what a track rendered alone stores; the runtime's
    // results follow how a session divides its work, which its thread count
    // decides (the realistic voice's mel differs between four threads and
    // one), so no section may divide it otherwise. When the budget leaves a
    // track no more than one thread, the sections the tracks load for
    // themselves run on the tracks' own threads alone, their work divided
    // as the definitions' thread counts divide it: at_once threads in all,
    // the same bits. With two or more to each (no more tracks at once than
    // half the budget), every section keeps its definition's threads, up to
    // at_once times them in all: a session runs either on its caller or on
    // all its threads. Resident sections always run their own; the stage
    // keys and device texts stay the definitions'.
    const std::size_t at_once =
        std::min<std::size_t>({count, std::max<std::uint64_t>(budget, 1), mix_tracks_at_once_});
    const progress::CancellationToken stop = cancel.child();
    detail::EventRelay relay(sink, count, stop);
    std::mutex gate;
    std::vector<std::optional<std::expected<void, StudioFailure>>> results(count);
    const auto work = [&](std::size_t i) {
        std::unique_lock turn(gate, std::defer_lock);
        if (at_once > 1) {
            turn.lock();
        }
        try {
            results[i] = render(i, stop, relay.track_sink(i));
        } catch (const std::exception& thrown) {
            results[i] = std::unexpected(
                StudioFailure{vs::FailureCode::Engine,
                              fmt::format("unexpected failure: {}", thrown.what()), false});
        } catch (...) {
            results[i] = std::unexpected(
                StudioFailure{vs::FailureCode::Engine, "unexpected failure", false});
        }
    };
    const auto ended = [&](std::size_t i) { relay.end(i, !results[i]->has_value()); };
    if (at_once > 1) {
        sections_.share_between_tracks(&gate, budget / at_once < 2);
    }
    vb::run_side_by_side("quorvantel-mix", count, at_once, work, ended);
    if (at_once > 1) {
        sections_.share_between_tracks(nullptr);
    }

    // The first failure in track order ends the request, as it would have
    // stopped the tracks one at a time. A track's progress goes out ahead of
    // the tracks before it: when the request's sink failed on it, the
    // tracks it stopped end cancelled, and the sink's failure is the cause.
    const std::optional<detail::EventRelay::Failure> unsent = relay.failure();
    const StudioFailure stopped = StudioFailure::cancelled();
    for (std::size_t i = 0; i < count; ++i) {
        const bool stopped_by_sink = unsent.has_value() && !results[i]->has_value() &&
                                     results[i]->error().code == stopped.code;
        if (unsent.has_value() && (unsent->track == i || stopped_by_sink)) {
            return std::unexpected(StudioFailure::from_generic(unsent->error));
        }
        if (!results[i]->has_value()) {
            return std::unexpected(std::move(results[i]->error()));
        }
    }
    return {};
}

std::expected<std::vector<std::string>, StudioFailure> StageChain::ensure_stems(
    const vs::Request& request, std::span<const std::string> track_ids,
    const progress::CancellationToken& cancel, const EventSink& sink) {
    // Every definition read first, in order, so that the budget is known
    // before any track starts; a track twice over would share its run's
    // facts between two threads.
    std::vector<std::shared_ptr<detail::CommittedTrack>> tracks;
    tracks.reserve(track_ids.size());
    std::set<std::string_view> seen;
    std::uint64_t budget = 1;
    for (const std::string& track_id : track_ids) {
        if (!seen.insert(track_id).second) {
            return std::unexpected(
                detail::invalid_project(fmt::format("track `{}` is asked for twice", track_id)));
        }
        VELMORA_TRY(std::shared_ptr<detail::CommittedTrack> read, committed(track_id));
        budget = std::max<std::uint64_t>(budget, read->definition.threads);
        tracks.push_back(std::move(read));
    }

    const std::uint64_t n = tracks.size();
    detail::FingerprintMemo fingerprints;
    std::vector<std::string> stems(tracks.size());
    VELMORA_TRY_VOID(
        side_by_side(tracks.size(), budget, cancel, sink,
                     [&](std::size_t i, const progress::CancellationToken& stop,
                         const EventSink& track_sink) -> std::expected<void, StudioFailure> {
                         const std::string& track_id = track_ids[i];
                         auto sent = track_sink(vs::Event::for_request(
                             request, vs::EventKind::TrackProgress{track_id, i, n}));
                         if (!sent) {
                             return std::unexpected(StudioFailure::from_generic(sent.error()));
                         }
                         detail::TrackRun run(store_, request, track_id, tracks[i], stop,
                                              track_sink, &fingerprints);
                         VELMORA_TRY(stems[i], stem_stage(run));
                         return {};
                     }));
    return stems;
}

}  // namespace quorvantel::studio
