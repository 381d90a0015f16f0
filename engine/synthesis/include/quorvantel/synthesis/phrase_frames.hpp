#pragma once

// Where a phrase lies in the complete track, and the track-wide steps the
// phrase loops share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/synthesis/observer.hpp"

namespace quorvantel::synthesis {

// The frames [start, end) of a phrase within the complete track.
struct FrameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - start; }
    bool empty() const { return start >= end; }
    bool operator==(const FrameRange&) const = default;
};

// end = min(boundary[phrase end], total frames), start = min(boundary[phrase
// start], end). The phrase's label range must lie within the geometry.
// Inline: the onnx module's pitch track uses it too, and needs nothing of
// this module's library for it.
inline FrameRange phrase_frame_range(const score::FrameGeometry& geometry,
                                     const score::InferencePhrase& phrase) {
    const std::uint64_t end = std::min(geometry.boundaries[phrase.end], geometry.frame_count);
    const std::uint64_t start = std::min(geometry.boundaries[phrase.start], end);
    return FrameRange{start, end};
}

// A complete track of frames x per_frame values, every one `fill`; the size
// is checked as `operation`.
std::expected<std::vector<float>, error::Error> complete_track(std::uint64_t frames,
                                                               std::size_t per_frame, float fill,
                                                               std::string_view operation);

// Copies a phrase's values over frames [range.start, range.end) of a complete
// track of per_frame values a frame. The offsets are checked as `operation`;
// `values` must hold range.size() x per_frame values and the range must lie
// in the track.
std::expected<void, error::Error> place_phrase(std::span<float> track, FrameRange range,
                                               std::size_t per_frame, std::span<const float> values,
                                               std::string_view operation);

// The walk of a phrase loop: for every sung phrase with frames, in order, a
// cancellation check (Cancelled ends the walk), progress at the phrase's
// start (frame end = frame start), `body(phrase, frames)` and progress at its
// end. Indexes and counts refer to the whole phrase list. The first failure
// of `body` ends the walk.
template <RenderObserver Observer, class Body>
std::expected<void, error::Error> walk_sung_phrases(std::span<const score::InferencePhrase> phrases,
                                                    const score::FrameGeometry& geometry,
                                                    RenderPhase phase, Observer& observer,
                                                    Body&& body) {
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::InferencePhrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        const FrameRange frames = phrase_frame_range(geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        if (observer.is_cancelled()) {
            return std::unexpected(error::Error(error::Cancelled{}));
        }
        PhraseProgressUpdate progress{index,        phrases.size(),       frames.start,
                                      frames.start, geometry.frame_count, phase};
        observer.progress(progress);
        if (auto done = body(phrase, frames); !done) {
            return std::unexpected(std::move(done.error()));
        }
        progress.frame_end = frames.end;
        observer.progress(progress);
    }
    return {};
}

}  // namespace quorvantel::synthesis
