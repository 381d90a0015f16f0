#include "velmora/score/orderings.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "note_lookup.hpp"

namespace velmora::score {

namespace {

template <class T, class Key>
void stable_sort_by(std::span<T> items, Key key) {
    const auto before = [&](const T& a, const T& b) { return key(a) < key(b); };
    // A list already in order is left as it is, as the sort would leave it.
    if (items.size() < 2 || std::ranges::is_sorted(items, before)) {
        return;
    }
    std::stable_sort(items.begin(), items.end(), before);
}

}  // namespace

void sort_notes(std::span<Note> notes) {
    const auto key = [](const Note& n) {
        return std::tuple{n.channel.value, n.start_tick, n.midi, n.id.value};
    };
    if (notes.size() < 2 || std::ranges::is_sorted(notes, [&](const Note& a, const Note& b) {
            return key(a) < key(b);
        })) {
        return;
    }
    // A note is large: the keys are sorted, with their positions breaking
    // ties as the stable sort would, and each note is moved twice.
    using Keyed = std::pair<decltype(key(notes[0])), std::size_t>;
    std::vector<Keyed> order;
    order.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        order.emplace_back(key(notes[i]), i);
    }
    std::ranges::sort(order);
    std::vector<Note> sorted;
    sorted.reserve(notes.size());
    for (const Keyed& k : order) {
        sorted.push_back(std::move(notes[k.second]));
    }
    std::ranges::move(sorted, notes.begin());
}

void sort_ids_by_slot(std::span<const Note> notes, std::span<NoteId> ids) {
    if (ids.size() < 2) {
        return;
    }
    // The key of each id is found once, from the first note carrying it:
    // `first[p]` is the start for the id first listed at position p.
    constexpr std::uint64_t kMissing = std::numeric_limits<std::uint64_t>::max();
    const IdIndex wanted(ids.size(), [&](std::size_t i) { return ids[i]; });
    std::vector<std::uint64_t> first(ids.size(), kMissing);
    std::size_t remaining = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        remaining += wanted.find(ids[i]) == i ? 1 : 0;
    }
    for (const Note& n : notes) {
        if (remaining == 0) {
            break;
        }
        const std::size_t at = wanted.find(n.id);
        if (at != detail::kNoNote && first[at] == kMissing) {
            first[at] = n.start_tick;
            --remaining;
        }
    }

    // 16-byte entries, sorted stably by (start, key id); `at` names the id's
    // place in the given list.
    struct Keyed {
        std::uint32_t start;
        std::uint32_t at;
        std::uint64_t key_id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint64_t start = first[wanted.find(ids[i])];
        keyed.push_back(start == kMissing ? Keyed{0, static_cast<std::uint32_t>(i), 0}
                                          : Keyed{static_cast<std::uint32_t>(start),
                                                  static_cast<std::uint32_t>(i), ids[i].value});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.start, a.key_id) < std::tie(b.start, b.key_id);
    });
    const std::vector<NoteId> given(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = given[keyed[i].at];
    }
}

void sort_note_refs_by_slot(std::span<const Note*> refs) {
    stable_sort_by(refs, [](const Note* n) { return std::tuple{n->start_tick, n->id.value}; });
}

void sort_note_refs(std::span<const Note*> refs) {
    stable_sort_by(refs, [](const Note* n) {
        return std::tuple{n->channel.value, n->start_tick, n->midi, n->id.value};
    });
}

void sort_note_refs_by_time(std::span<const Note*> refs) {
    stable_sort_by(refs, [](const Note* n) {
        return std::tuple{n->start_tick, n->channel.value, n->midi, n->id.value};
    });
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
