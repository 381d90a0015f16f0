/*
 * Turns a playhead position into a tick and inserts copied notes into one channel of a document.
 * Placement goes through pointers sorted by start and id, spans shifted to the anchor, and one
 * batch insertion that decides which spans survive. The pasted fields are then copied onto the
 * inserted notes, matched by their fresh ids.
 */
#include "velmora/note_plan/place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "velmora/base/checked.hpp"

namespace velmora::note_plan {
namespace {

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add(std::uint32_t a, std::uint32_t b) {
    return base::saturating_add(a, b);
}

std::uint32_t sub(std::uint32_t a, std::uint32_t b) {
    return base::saturating_sub(a, b);
}

}  // namespace

std::uint32_t anchor_tick(double playhead_tick) {
    if (std::isnan(playhead_tick) || playhead_tick <= 0.0) {
        return 0;
    }
    const double rounded = std::round(playhead_tick);
    // The comparison comes before the cast, because converting a double outside the integer's
    // range is undefined; infinity ends here as kLastTick.
    return rounded >= static_cast<double>(kLastTick) ? kLastTick
                                                     : static_cast<std::uint32_t>(rounded);
}

std::vector<score::NoteId> place(score::ScoreDocument& document, std::span<const score::Note> notes,
                                 std::uint32_t anchor, score::MidiChannel channel) {
    std::vector<const score::Note*> order;
    order.reserve(notes.size());
    for (const score::Note& note : notes) {
        order.push_back(&note);
    }
    // Pointers are sorted so the caller's notes stay untouched; being stable, the sort keeps input
    // order for equal start and id.
    std::ranges::stable_sort(order, [](const score::Note* a, const score::Note* b) {
        return std::pair(a->start_tick, a->id) < std::pair(b->start_tick, b->id);
    });
    if (order.empty()) {
        return {};
    }
    const std::uint32_t base = order.front()->start_tick;

    // The channel's occupied spans are indexed once by the document's batch
    // insertion, which fits each span as fit_interval does against the notes
    // already there and those placed before it.
    std::vector<score::NoteToAdd> additions;
    additions.reserve(order.size());
    for (const score::Note* note : order) {
        const std::uint32_t relative_start = sub(note->start_tick, base);
        // With base 500, a note 700..600 has relative start 200 and end 100, which is raised to
        // 201.
        const std::uint32_t relative_end =
            std::max(sub(note->end_tick, base), add(relative_start, 1));
        const std::uint32_t start = add(anchor, relative_start);
        const std::uint32_t end = std::max(add(anchor, relative_end), add(start, 1));
        additions.push_back({start, end, note->midi, channel});
    }
    const std::vector<std::optional<score::NoteId>> added =
        document.add_notes_on_channels(additions);

    // The batch made bare notes: they take the pasted fields but for id,
    // channel and span. Fresh ids ascend in placing order.
    std::vector<std::pair<score::NoteId, const score::Note*>> sources;
    std::vector<score::NoteId> placed;
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i]) {
            // Results line up with `order` by index, and ascending ids leave `sources` sorted for
            // the binary search below.
            sources.emplace_back(*added[i], order[i]);
            placed.push_back(*added[i]);
        }
    }
    if (sources.empty()) {
        return placed;
    }
    for (score::Note& note : document.notes) {
        const auto source = std::ranges::lower_bound(
            sources, note.id, {}, &std::pair<score::NoteId, const score::Note*>::first);
        if (source == sources.end() || source->first != note.id) {
            continue;
        }
        // The whole pasted note is copied first, then the values settled by the batch are put
        // back, including the fitted span and the key.
        score::Note filled = *source->second;
        filled.id = note.id;
        filled.channel = note.channel;
        filled.start_tick = note.start_tick;
        filled.end_tick = note.end_tick;
        filled.midi = note.midi;
        note = std::move(filled);
    }
    return placed;
}

}  // namespace velmora::note_plan
