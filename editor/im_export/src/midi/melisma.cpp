/*
 * Slurs runs of notes sung on one syllable, channel by channel. Within a channel's walk order, a
 * note with a real lyric opens a run, and the notes after it join while they carry no new syllable
 * and start soon enough.
 */
#include "velmora/im_export/midi/melisma.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmora/im_export/midi/orders.hpp"

namespace velmora::im_export::midi {

namespace {

bool opens_run(const score::Note& note) {
    return note.lyric && !note.lyric->empty() && *note.lyric != "+" && *note.lyric != "-";
}

bool continues_run(const score::Note& note) {
    return !note.lyric || note.lyric->empty() || *note.lyric == "+" || *note.lyric == "-";
}

// Stays at the largest tick, where adding one would wrap to 0 and break the adjacency test.
std::uint32_t one_past(std::uint32_t tick) {
    return tick == std::numeric_limits<std::uint32_t>::max() ? tick : tick + 1;
}

}  // namespace

void infer_melisma_slurs(score::ScoreDocument& document) {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const std::vector<score::NoteId> ids =
            slur_walk_order(document, score::MidiChannel{channel});
        if (ids.size() < 2) {
            continue;
        }
        // The pointers hold because the walk only edits note fields and never adds or removes
        // notes.
        std::vector<score::Note*> walk;
        walk.reserve(ids.size());
        for (score::NoteId id : ids) {
            walk.push_back(document.note(id));
        }
        std::size_t i = 0;
        while (i < walk.size()) {
            if (!opens_run(*walk[i])) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            // A gap of one tick still joins: after an end at 480, a start at 481 continues the run
            // and 482 ends it.
            while (end < walk.size() && continues_run(*walk[end]) &&
                   walk[end]->start_tick <= one_past(walk[end - 1]->end_tick)) {
                ++end;
            }
            if (end - i >= 2) {
                walk[i]->slur = score::SlurEdge::Start;
                for (std::size_t k = i + 1; k < end; ++k) {
                    score::Note& note = *walk[k];
                    // Inner notes lose any earlier slur edge: in a run of three, the second is
                    // cleared and the third gets Stop.
                    note.slur = k + 1 == end ? std::optional(score::SlurEdge::Stop) : std::nullopt;
                    if (!note.lyric) {
                        note.lyric = "-";
                    }
                }
            }
            i = end;
        }
    }
}

}  // namespace velmora::im_export::midi
