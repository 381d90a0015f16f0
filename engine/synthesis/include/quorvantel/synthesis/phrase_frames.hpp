#pragma once

// The track-wide steps the phrase loops share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"

namespace quorvantel::synthesis {

// A complete track of frames x per_frame values, every one `fill`; the size
// is checked as `operation`.
std::expected<std::vector<float>, error::Error> complete_track(std::uint64_t frames,
                                                               std::size_t per_frame, float fill,
                                                               std::string_view operation);

// Copies a phrase's values over frames [range.start, range.end) of a complete
// track of per_frame values a frame. The offsets are checked as `operation`;
// `values` must hold range.size() x per_frame values and the range must lie
// in the track.
std::expected<void, error::Error> place_phrase(std::span<float> track, score::FrameRange range,
                                               std::size_t per_frame, std::span<const float> values,
                                               std::string_view operation);

// The walk of a phrase loop: for every sung phrase with frames, in order, a
// cancellation check (Cancelled ends the walk), progress at the phrase's
// start (frame end = frame start), `body(phrase, frames)` and progress at its
// end. Indexes and counts refer to the whole phrase list. The first failure
// of `body` ends the walk.
template <progress::RenderObserver Observer, class Body>
std::expected<void, error::Error> walk_sung_phrases(std::span<const score::InferencePhrase> phrases,
                                                    const score::FrameGeometry& geometry,
                                                    progress::RenderPhase phase, Observer& observer,
                                                    Body&& body) {
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::InferencePhrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        const score::FrameRange frames = score::phrase_frame_range(geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        if (observer.is_cancelled()) {
            return std::unexpected(error::Error(error::Cancelled{}));
        }
        progress::PhraseProgressUpdate update{index,        phrases.size(),       frames.start,
                                              frames.start, geometry.frame_count, phase};
        observer.progress(update);
        if (auto done = body(phrase, frames); !done) {
            return std::unexpected(std::move(done.error()));
        }
        update.frame_end = frames.end;
        observer.progress(update);
    }
    return {};
}

}  // namespace quorvantel::synthesis
