#include "event_relay.hpp"

#include <string>
#include <string_view>

namespace quorvantel::studio::detail {

namespace vs = velmora::studio;

namespace {

// What a closed relay answers the tracks after the one that closed it.
constexpr std::string_view kClosed = "the mix ended at an earlier track";

// Whether the event only tells how far its track is, and so may pass the
// events of the tracks before it. A TrackProgress keeps its place: it counts
// the tracks before it as completed.
bool tells_progress_only(const vs::EventKind& kind) {
    return kind.holds<vs::EventKind::StageProgress>() ||
           kind.holds<vs::EventKind::PhraseProgress>() || kind.holds<vs::EventKind::Cache>() ||
           kind.holds<vs::EventKind::SingerLoading>() ||
           kind.holds<vs::EventKind::ModelSectionState>();
}

}  // namespace

EventSink EventRelay::track_sink(std::size_t track) {
    return [this, track](vs::Event event) { return send(track, std::move(event)); };
}

std::expected<void, SinkError> EventRelay::send(std::size_t track, vs::Event event) {
    const std::scoped_lock lock(mutex_);
    if (failure_.has_value()) {
        return std::unexpected(failure_->error);
    }
    if (closed_) {
        return std::unexpected(SinkError{std::string(kClosed)});
    }
    if (track == head_ || tells_progress_only(event.kind)) {
        return forward(track, std::move(event));
    }
    tracks_[track].waiting.push_back(std::move(event));
    return {};
}

std::expected<void, SinkError> EventRelay::forward(std::size_t track, vs::Event event) {
    auto sent = sink_(std::move(event));
    if (!sent) {
        failure_ = Failure{track, sent.error()};
        close();
    }
    return sent;
}

void EventRelay::close() {
    closed_ = true;
    stop_.cancel();
}

void EventRelay::end(std::size_t track, bool failed) {
    const std::scoped_lock lock(mutex_);
    tracks_[track].ended = true;
    tracks_[track].failed = failed;
    while (!closed_ && head_ < tracks_.size() && tracks_[head_].ended) {
        if (tracks_[head_].failed) {
            close();
            return;
        }
        ++head_;
        if (head_ == tracks_.size()) {
            return;
        }
        // The new head's events so far, in the order it sent them.
        std::deque<vs::Event> events = std::exchange(tracks_[head_].waiting, {});
        for (vs::Event& event : events) {
            if (!forward(head_, std::move(event))) {
                return;
            }
        }
    }
}

std::optional<EventRelay::Failure> EventRelay::failure() const {
    const std::scoped_lock lock(mutex_);
    return failure_;
}

}  // namespace quorvantel::studio::detail
