#include "velmora/im_export/midi/orders.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "velmora/score/orderings.hpp"

namespace velmora::im_export::midi {

namespace {

// Each order sorts small keys read once from the items, their positions
// last, so that equal items keep their order as in a stable sort, without
// moving the items themselves. The keys usually come in a few ascending runs
// (one per track or channel): the runs are found and merged pairwise.
template <class Key>
void sort_keys(std::vector<Key>& keys) {
    std::vector<std::size_t> bounds = {0};
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] < keys[i - 1]) {
            bounds.push_back(i);
        }
    }
    bounds.push_back(keys.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged = {0};
        for (std::size_t r = 2; r < bounds.size(); r += 2) {
            const auto at = [&](std::size_t b) {
                return keys.begin() + static_cast<std::ptrdiff_t>(bounds[b]);
            };
            std::inplace_merge(at(r - 2), at(r - 1), at(r));
            merged.push_back(bounds[r]);
        }
        if (bounds.size() % 2 == 0) {
            merged.push_back(bounds.back());
        }
        bounds = std::move(merged);
    }
}

}  // namespace

std::vector<LyricEvent> lyric_order(std::span<const LyricEvent> events) {
    std::vector<std::pair<std::uint32_t, std::size_t>> keys;
    keys.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        keys.emplace_back(events[i].tick, i);
    }
    sort_keys(keys);
    std::vector<LyricEvent> ordered;
    ordered.reserve(events.size());
    for (const auto& key : keys) {
        ordered.push_back(events[key.second]);
    }
    return ordered;
}

std::vector<std::size_t> note_match_order(std::span<const score::Note> notes) {
    using Key = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint64_t, std::size_t>;
    std::vector<Key> keys;
    keys.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Note& n = notes[i];
        keys.emplace_back(n.start_tick, n.channel.value, n.midi, n.id.value, i);
    }
    sort_keys(keys);
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const Key& key : keys) {
        order.push_back(std::get<4>(key));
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
