#include "velmora/im_export/midi/orders.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "velmora/score/orderings.hpp"

namespace velmora::im_export::midi {

namespace {

// Each order sorts small keys read once from the items, their positions
// last, so that equal items keep their order as in a stable sort, without
// moving the items themselves. The keys usually come in a few ascending runs
// (one per track or channel): the runs are found and merged pairwise, each
// round from one buffer into the other.
template <class Key>
void sort_keys(std::vector<Key>& keys) {
    std::vector<std::size_t> bounds = {0};
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] < keys[i - 1]) {
            bounds.push_back(i);
        }
    }
    bounds.push_back(keys.size());
    if (bounds.size() <= 2) {
        return;
    }
    std::vector<Key> other(keys.size());
    std::vector<std::size_t> merged;
    while (bounds.size() > 2) {
        merged.assign(1, 0);
        const auto from = [&](std::size_t b) {
            return keys.begin() + static_cast<std::ptrdiff_t>(bounds[b]);
        };
        const auto to = [&](std::size_t b) {
            return other.begin() + static_cast<std::ptrdiff_t>(bounds[b]);
        };
        std::size_t r = 2;
        for (; r < bounds.size(); r += 2) {
            std::merge(from(r - 2), from(r - 1), from(r - 1), from(r), to(r - 2));
            merged.push_back(bounds[r]);
        }
        if (r == bounds.size()) {
            // An odd run out: copied over as it is.
            std::copy(from(r - 2), from(r - 1), to(r - 2));
            merged.push_back(bounds[r - 1]);
        }
        keys.swap(other);
        bounds.swap(merged);
    }
}

}  // namespace

std::vector<std::size_t> lyric_positions(std::span<const LyricEvent> events) {
    std::vector<std::size_t> positions;
    positions.reserve(events.size());
    if (events.size() > std::numeric_limits<std::uint32_t>::max()) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            positions.push_back(i);
        }
        std::ranges::stable_sort(positions, {}, [&](std::size_t i) { return events[i].tick; });
        return positions;
    }
    // The tick above the position in one word.
    std::vector<std::uint64_t> keys;
    keys.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        keys.push_back((std::uint64_t{events[i].tick} << 32) | std::uint64_t{i});
    }
    sort_keys(keys);
    for (const std::uint64_t key : keys) {
        positions.push_back(static_cast<std::size_t>(key & 0xFFFFFFFFu));
    }
    return positions;
}

std::vector<LyricEvent> lyric_order(std::span<const LyricEvent> events) {
    std::vector<LyricEvent> ordered;
    ordered.reserve(events.size());
    for (std::size_t i : lyric_positions(events)) {
        ordered.push_back(events[i]);
    }
    return ordered;
}

namespace {

// The notes in match order when they are in note order, (channel, start,
// key, id), as the document keeps them: at one start the list's order is the
// match order already, so (start, position) in one word is the whole key,
// 8 bytes a note where the general key takes 32, and the sort stays in the
// core's cache. None as soon as a note is out of note order.
std::optional<std::vector<MatchSpan>> note_ordered_match_spans(std::span<const score::Note> notes) {
    if (notes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const auto note_key = [](const score::Note& n) {
        return std::tuple(n.channel.value, n.start_tick, n.midi, n.id.value);
    };
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> ends;
    keys.reserve(notes.size());
    ends.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Note& n = notes[i];
        if (i > 0 && note_key(n) < note_key(notes[i - 1])) {
            return std::nullopt;
        }
        keys.push_back((std::uint64_t{n.start_tick} << 32) | std::uint64_t{i});
        ends.push_back(n.end_tick);
    }
    sort_keys(keys);
    std::vector<MatchSpan> spans;
    spans.reserve(keys.size());
    for (const std::uint64_t key : keys) {
        const auto at = static_cast<std::size_t>(key & 0xFFFFFFFFu);
        spans.push_back({at, static_cast<std::uint32_t>(key >> 32), ends[at]});
    }
    return spans;
}

}  // namespace

std::vector<MatchSpan> note_match_spans(std::span<const score::Note> notes) {
    if (std::optional<std::vector<MatchSpan>> spans = note_ordered_match_spans(notes)) {
        return std::move(*spans);
    }
    // (start, channel, key) packed in one word, then the id and the position;
    // the end rides along.
    struct Key {
        std::uint64_t slot;
        std::uint64_t id;
        std::size_t at;
        std::uint32_t end;
        bool operator<(const Key& other) const {
            return std::tie(slot, id, at) < std::tie(other.slot, other.id, other.at);
        }
    };
    std::vector<Key> keys;
    keys.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Note& n = notes[i];
        keys.push_back({(std::uint64_t{n.start_tick} << 16) |
                            (std::uint64_t{n.channel.value} << 8) | std::uint64_t{n.midi},
                        n.id.value, i, n.end_tick});
    }
    sort_keys(keys);
    std::vector<MatchSpan> spans;
    spans.reserve(keys.size());
    for (const Key& key : keys) {
        spans.push_back({key.at, static_cast<std::uint32_t>(key.slot >> 16), key.end});
    }
    return spans;
}

std::vector<std::size_t> note_match_order(std::span<const score::Note> notes) {
    std::vector<std::size_t> order;
    order.reserve(notes.size());
    for (const MatchSpan& span : note_match_spans(notes)) {
        order.push_back(span.position);
    }
    return order;
}

std::vector<score::NoteId> slur_walk_order(const score::ScoreDocument& document,
                                           score::MidiChannel channel) {
    std::vector<score::NoteId> ids;
    for (const score::Note& note : document.notes) {
        if (note.channel == channel) {
            ids.push_back(note.id);
        }
    }
    score::sort_ids_by_slot(document.notes, ids);
    return ids;
}

}  // namespace velmora::im_export::midi
