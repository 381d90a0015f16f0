#include "velmora/score/orderings.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velmora::score {

namespace {

template <class T, class Key>
void stable_sort_by(std::span<T> items, Key key) {
    if (items.size() < 2) {
        return;
    }
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace

void sort_notes(std::span<Note> notes) {
    stable_sort_by(notes, [](const Note& n) {
        return std::tuple{n.channel.value, n.start_tick, n.midi, n.id.value};
    });
}

void sort_ids_by_slot(std::span<const Note> notes, std::span<NoteId> ids) {
    if (ids.size() < 2) {
        return;
    }
    // The key of each id is found once, from the first note carrying it,
    // looked up through a map of the wanted ids only.
    constexpr std::uint64_t kMissing = std::numeric_limits<std::uint64_t>::max();
    std::unordered_map<std::uint64_t, std::uint64_t> starts;
    starts.reserve(ids.size());
    for (NoteId id : ids) {
        starts.try_emplace(id.value, kMissing);
    }
    std::size_t remaining = starts.size();
    for (const Note& n : notes) {
        if (remaining == 0) {
            break;
        }
        if (auto it = starts.find(n.id.value); it != starts.end() && it->second == kMissing) {
            it->second = n.start_tick;
            --remaining;
        }
    }

    struct Keyed {
        std::uint32_t start;
        std::uint64_t key_id;
        NoteId id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ids.size());
    for (NoteId id : ids) {
        const std::uint64_t start = starts.find(id.value)->second;
        keyed.push_back(start == kMissing ? Keyed{0, 0, id}
                                          : Keyed{static_cast<std::uint32_t>(start), id.value, id});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.start, a.key_id) < std::tie(b.start, b.key_id);
    });
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = keyed[i].id;
    }
}

void sort_note_refs_by_slot(std::span<const Note*> refs) {
    stable_sort_by(refs, [](const Note* n) { return std::tuple{n->start_tick, n->id.value}; });
}

void sort_moved_by_start(std::span<MovedNote> moved) {
    stable_sort_by(moved, [](const MovedNote& m) { return m.start; });
}

void sort_spans_by_start(std::span<OccupiedSpan> spans) {
    stable_sort_by(spans, [](const OccupiedSpan& s) { return s.start; });
}

void sort_tempo_points_by_tick(std::span<language::TempoPoint> points) {
    stable_sort_by(points, [](const language::TempoPoint& p) { return p.tick; });
}

}  // namespace velmora::score
