#pragma once

// The events of tracks rendered side by side. Those that only tell how far
// a track is (stage and phrase progress, cache outcomes, singer and section
// loading) go out at once, whichever track sends them, so that every
// track's progress is seen while it renders. The others, which carry results
// (artifacts, metrics) or count the tracks before (TrackProgress), keep
// track order: while every track before it has ended, a
// track's go out at once; a later track's wait, in the order it sent them,
// until the tracks before it have ended. So the request's sink sees the
// results that rendering the tracks one after another would have sent,
// track by track, however the work overlaps, and each track's progress in
// the order the track told it.
//
// A track that ends failed closes the relay once its events are out: no
// later track's event is sent, and their sinks answer as if the request's
// sink had failed. So does every sink after the request's sink failed. Both
// cancel `stop`, the tracks' own token, so that the tracks still running end
// at their next cancellation check.
//
// Thread-safe: the track sinks are called from the tracks' threads, ended
// from any; the request's sink is called under the relay's lock, one event
// at a time.

#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio::detail {

class EventRelay {
  public:
    EventRelay(const EventSink& sink, std::size_t tracks, const progress::CancellationToken& stop)
        : sink_(sink), stop_(stop), tracks_(tracks) {}
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    // The sink of track `track`.
    EventSink track_sink(std::size_t track);
    // Track `track` sends nothing more; `failed` when it ended with a failure.
    void end(std::size_t track, bool failed);

    // The request's sink failed sending an event of track `track` with `error`.
    struct Failure {
        std::size_t track = 0;
        SinkError error;
    };
    std::optional<Failure> failure() const;

  private:
    std::expected<void, SinkError> send(std::size_t track, velmora::studio::Event event);
    // Sends one event through the request's sink, under the lock.
    std::expected<void, SinkError> forward(std::size_t track, velmora::studio::Event event);
    void close();

    const EventSink& sink_;
    const progress::CancellationToken& stop_;
    mutable std::mutex mutex_;
    struct Track {
        std::deque<velmora::studio::Event> waiting;
        bool ended = false;
        bool failed = false;
    };
    // Guarded by `mutex_`: the track whose events go out at once, and each
    // track's state.
    std::size_t head_ = 0;
    std::vector<Track> tracks_;
    bool closed_ = false;
    std::optional<Failure> failure_;
};

}  // namespace quorvantel::studio::detail
