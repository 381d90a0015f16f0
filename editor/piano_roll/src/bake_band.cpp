/*
 * Turns a bake's progress, counted in frames of a hundredth of a second, into coloured bars along
 * the notes and a short status label. Frame counts become ticks in `bake_marks`, and `bake_bars`
 * then clips those marks to one note at a time, so both sides must use the same tempo map. The
 * label depends only on the phase and the stale flag, and nothing is kept between calls.
 */
#include "velmora/piano_roll/bake_band.hpp"

#include <algorithm>

namespace velmora::piano_roll {

namespace {

constexpr double kFrameSeconds = 0.01;

// With a steady 120 beats per minute and 480 ticks per beat, frame 250 is 2.5 s, or tick 2400.
double frame_tick(const score::tempo_map::TempoConverter& tempo, std::uint64_t frame) {
    return tempo.seconds_to_tick(static_cast<double>(frame) * kFrameSeconds);
}

}  // namespace

BakeMarks bake_marks(const render_data::BakeStatus& status,
                     const score::tempo_map::TempoConverter& tempo) {
    BakeMarks m;
    m.ready = frame_tick(tempo, status.ready_frames);
    if (status.phrase) {
        m.phrase = std::array<double, 2>{frame_tick(tempo, status.phrase->start_frame),
                                         frame_tick(tempo, status.phrase->end_frame)};
    }
    return m;
}

BakeBars bake_bars(const score::Note& note, const BakeMarks& marks) {
    BakeBars out;
    const double s = note.start_tick;
    const double e = note.end_tick;
    // Drops empty and reversed spans, so the clipping below may yield `from` past `to` when a mark
    // misses the note. At most three bars are written, which `bars` must have room for.
    const auto add = [&](double from, double to, foundation::Rgba colour) {
        if (from < to) {
            out.bars[out.count++] = BakeBar{from, to, colour};
        }
    };
    add(s, e, kBakeNoteColour);
    // A note from 480 to 960 with ready at 700 and a phrase from 600 to 1200 gives 480–960,
    // 480–700 and 600–960. The bars overlap, so their order matters to whoever draws them.
    add(s, std::min(marks.ready, e), kBakeReadyColour);
    if (marks.phrase) {
        add(std::max(s, (*marks.phrase)[0]), std::min((*marks.phrase)[1], e), kBakePhraseColour);
    }
    return out;
}

BakeLabel bake_label(const render_data::BakeStatus* shown, bool preview_stale) {
    using render_data::BakePhase;
    if (shown == nullptr) {
        return {"NOT BAKED", kBakeMuted};
    }
    switch (shown->phase) {
        case BakePhase::Queued:
            return {"QUEUED", kBakeMuted};
        case BakePhase::Baking:
            return {"BAKING", kBakePhraseColour};
        case BakePhase::Ready:
            // Staleness changes the label only here; in the other phases the flag is ignored.
            return preview_stale ? BakeLabel{"STALE - LAST RESULT SHOWN", kBakeMuted}
                                 : BakeLabel{"READY", kBakeReadyColour};
        case BakePhase::Failed:
            return {"FAILED - LAST RESULT SHOWN", kBakeFailedColour};
        case BakePhase::Cancelled:
            return {"CANCELLED - LAST RESULT SHOWN", kBakeMuted};
    }
    // Reached only when the phase holds none of the values listed above.
    return {"NOT BAKED", kBakeMuted};
}

}  // namespace velmora::piano_roll
