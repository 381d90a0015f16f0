#pragma once

// The track-wide steps the phrase loops share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/tracks.hpp"

namespace quorvantel::synthesis {

// A complete track of geometry.frame_count x per_frame values for the phrase
// loop over `phrases`: `fill` in every frame that no sung phrase with frames
// covers, the frames of those phrases left uninitialised for the loop to
// write (a loop that fails drops the track). The size is checked as
// `operation` before anything is allocated. `storage` is a buffer to reuse:
// when its capacity holds the track, the track is made in it with `fill` in
// every value (no stale value of an earlier track survives), which spares
// faulting in fresh pages for a long track; else it is freed.
std::expected<TrackValues, error::Error> complete_track(
    const score::FrameGeometry& geometry, std::span<const score::InferencePhrase> phrases,
    std::size_t per_frame, float fill, std::string_view operation, TrackValues storage = {});

// Copies a phrase's values over frames [range.start, range.end) of a complete
// track of per_frame values a frame. The offsets are checked as `operation`;
// `values` must hold range.size() x per_frame values and the range must lie
// in the track.
std::expected<void, error::Error> place_phrase(std::span<float> track, score::FrameRange range,
                                               std::size_t per_frame, std::span<const float> values,
                                               std::string_view operation);

// What a phrase loop does around its phrases beside running them.
struct PhraseWalk {
    progress::RenderPhase phase = progress::RenderPhase::Mel;
    // A cancellation check before each phrase (Cancelled ends the walk) and
    // progress at its start (frame end = frame start) and at its end: the mel
    // and vocoder loops. The timing and pitch loops report no progress and
    // never read the cancellation flag.
    bool reports_progress = true;
    // Whether a sung phrase without frames runs too (the timing loop) or is
    // skipped.
    bool runs_frameless = false;
};

// The one walk of the phrase loops: for every sung phrase (with frames,
// unless the walk runs frameless ones too), in order, what `walk` reports
// around `body(index, phrase, frames)`. Indexes and counts refer to the whole
// phrase list. The first failure of `body` ends the walk.
template <progress::RenderObserver Observer, class Body>
std::expected<void, error::Error> walk_sung_phrases(std::span<const score::InferencePhrase> phrases,
                                                    const score::FrameGeometry& geometry,
                                                    PhraseWalk walk, Observer& observer,
                                                    Body&& body) {
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::InferencePhrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        const score::FrameRange frames = score::phrase_frame_range(geometry, phrase);
        if (frames.empty() && !walk.runs_frameless) {
            continue;
        }
        if (!walk.reports_progress) {
            if (auto done = body(index, phrase, frames); !done) {
                return std::unexpected(std::move(done.error()));
            }
            continue;
        }
        if (observer.is_cancelled()) {
            return std::unexpected(error::Error(error::Cancelled{}));
        }
        progress::PhraseProgressUpdate update{index,        phrases.size(),       frames.start,
                                              frames.start, geometry.frame_count, walk.phase};
        observer.progress(update);
        if (auto done = body(index, phrase, frames); !done) {
            return std::unexpected(std::move(done.error()));
        }
        update.frame_end = frames.end;
        observer.progress(update);
    }
    return {};
}

}  // namespace quorvantel::synthesis
