// Note editing: fitting spans into a channel's free space, adding, resizing,
// splitting, joining, slurring, rigid moves and the monophony repair.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "note_lookup.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/id_index.hpp"
#include "velmora/score/orderings.hpp"

namespace velmora::score {

namespace {

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMoveLimit = std::numeric_limits<std::int32_t>::max();

// An end not after the start becomes start + 1, in 32-bit arithmetic: at the
// last tick the sum wraps to 0 and nothing can fit.
std::uint32_t raised_end(std::uint32_t start, std::uint32_t end) {
    return end > start ? end : static_cast<std::uint32_t>(start + 1u);
}

// At least one tick: a note whose end is not after its start counts as one.
std::int64_t length_of(std::int64_t start, std::int64_t end) {
    return end > start ? end - start : 1;
}

// start + length, staying at the last tick when the sum passes it.
std::uint32_t saturated_end(std::int64_t start, std::int64_t length) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(start + length, kLastTick));
}

std::uint8_t capped_key(std::uint8_t key) {
    return std::min<std::uint8_t>(key, 127);
}

// The spans of a channel's notes that `keep` accepts, in span order.
template <class Keep>
std::vector<OccupiedSpan> channel_spans(const std::vector<Note>& notes, MidiChannel channel,
                                        Keep keep) {
    std::vector<OccupiedSpan> spans;
    for (const Note& n : notes) {
        if (n.channel == channel && keep(n)) {
            spans.push_back(OccupiedSpan{n.start_tick, n.end_tick});
        }
    }
    if (!std::ranges::is_sorted(spans, {}, &OccupiedSpan::start)) {
        sort_spans_by_start(spans);
    }
    return spans;
}

}  // namespace

const Note* ScoreDocument::note(NoteId id) const {
    const std::size_t i = detail::first_index(notes, id);
    return i == detail::kNoNote ? nullptr : &notes[i];
}

Note* ScoreDocument::note(NoteId id) {
    const std::size_t i = detail::first_index(notes, id);
    return i == detail::kNoNote ? nullptr : &notes[i];
}

std::optional<OccupiedSpan> ScoreDocument::fit_interval_ignoring(
    MidiChannel channel, std::uint32_t start, std::uint32_t end,
    const std::set<NoteId>& ignored) const {
    if (start >= end) {
        return std::nullopt;
    }
    return detail::FreeSpace(channel_spans(notes, channel,
                                           [&](const Note& n) { return !ignored.contains(n.id); }))
        .fit(start, end);
}

std::optional<OccupiedSpan> ScoreDocument::fit_interval(MidiChannel channel, std::uint32_t start,
                                                        std::uint32_t end,
                                                        std::optional<NoteId> ignored) const {
    std::set<NoteId> set;
    if (ignored) {
        set.insert(*ignored);
    }
    return fit_interval_ignoring(channel, start, end, set);
}

std::optional<NoteId> ScoreDocument::add_note_on_channel(std::uint32_t start, std::uint32_t end,
                                                         std::uint8_t key, MidiChannel channel) {
    const std::optional<OccupiedSpan> span =
        fit_interval(channel, start, raised_end(start, end), {});
    if (!span) {
        return std::nullopt;
    }
    const std::optional<NoteId> id = detail::allocate_id(*this);
    if (!id) {
        return std::nullopt;
    }
    Note fresh;
    fresh.id = *id;
    fresh.start_tick = span->start;
    fresh.end_tick = span->end;
    fresh.midi = capped_key(key);
    fresh.channel = channel;
    notes.push_back(std::move(fresh));
    sort_notes();
    return id;
}

namespace {

// The ticks a channel's notes occupy, as closed ranges [first, last] kept
// apart by at least one free tick: a note [s, e) occupies [s, e], so notes
// that touch join one range, and a note with no length (or an end before
// its start) is the point [s, s]. The fitting walk over the spans only ever
// pushes a start to the end of the range it lies in and clips an end at the
// next range's first tick, so these ranges answer it as the spans do.
class ChannelOccupancy {
  public:
    void occupy(std::uint32_t start, std::uint32_t end) {
        std::uint32_t first = start;
        std::uint32_t last = std::max(start, end);
        // Notes added in time order start at or after the last range's first
        // tick: it is the one they can meet, found without a search.
        if (!ranges_.empty() && first >= ranges_.rbegin()->first) {
            const auto back = std::prev(ranges_.end());
            if (first <= back->second) {
                back->second = std::max(back->second, last);
            } else {
                ranges_.emplace_hint(ranges_.end(), first, last);
            }
            return;
        }
        auto it = ranges_.upper_bound(last);
        // The range starting last at or before `last` holds `first`: the new
        // range joins it alone (any other it meets would start after it), so
        // it only grows in place. Notes added in time order meet this case.
        if (it != ranges_.begin()) {
            const auto before = std::prev(it);
            if (before->first <= first && first <= before->second) {
                before->second = std::max(before->second, last);
                return;
            }
        }
        while (it != ranges_.begin()) {
            const auto before = std::prev(it);
            if (before->second < first) {
                break;
            }
            first = std::min(first, before->first);
            last = std::max(last, before->second);
            it = ranges_.erase(before);
        }
        ranges_.emplace_hint(it, first, last);
    }

    std::optional<OccupiedSpan> fit(std::uint32_t start, std::uint32_t end) const {
        if (start >= end) {
            return std::nullopt;
        }
        // A start at or after the last range's first tick has no range after
        // it: the search is left out for notes added in time order.
        const auto next = !ranges_.empty() && start >= ranges_.rbegin()->first
                              ? ranges_.end()
                              : ranges_.upper_bound(start);
        std::uint32_t current = start;
        if (next != ranges_.begin()) {
            current = std::max(current, std::prev(next)->second);
        }
        if (current >= end) {
            return std::nullopt;
        }
        if (next != ranges_.end() && next->first < end) {
            end = next->first;
        }
        return OccupiedSpan{current, end};
    }

  private:
    std::map<std::uint32_t, std::uint32_t> ranges_;
};

}  // namespace

std::vector<std::optional<NoteId>> ScoreDocument::add_notes_on_channels(
    std::span<const NoteToAdd> additions) {
    std::vector<std::optional<NoteId>> ids;
    ids.reserve(additions.size());
    for (const std::optional<PlacedNote>& placed : place_notes_on_channels(additions)) {
        ids.push_back(placed ? std::optional(placed->id) : std::nullopt);
    }
    return ids;
}

std::vector<std::optional<PlacedNote>> ScoreDocument::place_notes_on_channels(
    std::span<const NoteToAdd> additions) {
    std::vector<std::optional<PlacedNote>> placed;
    placed.reserve(additions.size());
    if (additions.empty()) {
        return placed;
    }
    std::array<ChannelOccupancy, 256> channels;
    for (const Note& n : notes) {
        channels[n.channel.value].occupy(n.start_tick, n.end_tick);
    }
    // Ids held before the batch; the batch's own placed grow with `next_id`, so
    // one of them is handed out again only at the top of the range.
    const IdIndex held(notes);
    std::optional<NoteId> last_added;
    // The added notes as their keys in note order, with their ends.
    using Key = std::tuple<std::uint8_t, std::uint32_t, std::uint8_t, std::uint64_t>;
    std::vector<std::pair<Key, std::uint32_t>> fresh;
    fresh.reserve(additions.size());
    for (const NoteToAdd& a : additions) {
        ChannelOccupancy& channel = channels[a.channel.value];
        const std::optional<OccupiedSpan> span = channel.fit(a.start, raised_end(a.start, a.end));
        const NoteId id{next_id};
        if (!span || held.find(id) != IdIndex::npos || last_added == id) {
            placed.emplace_back();
            continue;
        }
        if (next_id != std::numeric_limits<std::uint64_t>::max()) {
            ++next_id;
        }
        fresh.emplace_back(Key{a.channel.value, span->start, capped_key(a.key), id.value},
                           span->end);
        channel.occupy(span->start, span->end);
        last_added = id;
        placed.emplace_back(PlacedNote{id, *span});
    }
    if (fresh.empty()) {
        return placed;
    }
    // No two added notes have equal keys (their placed are held by no other
    // note), and in the stable sort of the whole list each follows the notes
    // that were there with its key. When those were in note order already,
    // the added notes are merged in, each note built or moved once.
    const auto key_of = [](const Note& n) {
        return Key{n.channel.value, n.start_tick, n.midi, n.id.value};
    };
    const bool in_order = std::ranges::is_sorted(
        notes, [&](const Note& a, const Note& b) { return key_of(a) < key_of(b); });
    if (!std::ranges::is_sorted(fresh)) {
        std::ranges::sort(fresh);
    }
    std::vector<Note> merged;
    merged.reserve(notes.size() + fresh.size());
    // Each added note is a copy of one default-initialised note with its
    // fields set: `emplace_back()` would value-initialise, clearing every
    // byte of the large note before its members are set.
    Note added;
    const auto add_fresh = [&](const std::pair<Key, std::uint32_t>& f) {
        added.channel = MidiChannel{std::get<0>(f.first)};
        added.start_tick = std::get<1>(f.first);
        added.midi = std::get<2>(f.first);
        added.id = NoteId{std::get<3>(f.first)};
        added.end_tick = f.second;
        merged.push_back(added);
    };
    std::size_t next = 0;
    for (Note& n : notes) {
        while (in_order && next < fresh.size() && fresh[next].first < key_of(n)) {
            add_fresh(fresh[next++]);
        }
        merged.push_back(std::move(n));
    }
    for (; next < fresh.size(); ++next) {
        add_fresh(fresh[next]);
    }
    notes = std::move(merged);
    if (!in_order) {
        sort_notes();
    }
    return placed;
}

std::optional<NoteId> ScoreDocument::add_note(std::uint32_t start, std::uint32_t end,
                                              std::uint8_t key) {
    return add_note_on_channel(start, end, key, MidiChannel::make(active_channel.value));
}

bool ScoreDocument::set_note_span(NoteId id, std::uint32_t start, std::uint32_t end,
                                  std::optional<std::uint8_t> key) {
    Note* target = note(id);
    if (target == nullptr) {
        return false;
    }
    const std::optional<OccupiedSpan> span =
        fit_interval(target->channel, start, raised_end(start, end), id);
    if (!span) {
        return false;
    }
    target->start_tick = span->start;
    target->end_tick = span->end;
    if (key) {
        target->midi = capped_key(*key);
    }
    return true;
}

void ScoreDocument::remove_notes(const std::set<NoteId>& ids) {
    if (ids.empty()) {
        return;
    }
    std::erase_if(notes, [&](const Note& n) { return ids.contains(n.id); });
}

std::optional<NoteId> ScoreDocument::split_note(NoteId id, std::uint32_t at) {
    Note* left = note(id);
    if (left == nullptr || !(left->start_tick < at && at < left->end_tick)) {
        return std::nullopt;
    }
    const std::optional<NoteId> right_id = detail::allocate_id(*this);
    if (!right_id) {
        return std::nullopt;
    }
    Note right;
    right.id = *right_id;
    right.start_tick = at;
    right.end_tick = left->end_tick;
    right.midi = left->midi;
    right.channel = left->channel;
    right.phoneme_override = left->phoneme_override;
    right.dynamic = left->dynamic;
    right.breath = left->breath;
    right.accent = left->accent;
    right.staccato = left->staccato;
    if (left->slur) {
        right.slur = SlurEdge::Stop;
    }

    left->end_tick = at;
    left->timing_nudge_ticks = 0;
    left->timing_boundary_offsets.clear();
    if (left->slur == SlurEdge::Stop) {
        left->slur.reset();
    }

    notes.push_back(std::move(right));
    sort_notes();
    return right_id;
}

bool ScoreDocument::join_notes(NoteId a, NoteId b) {
    const std::size_t ia = detail::first_index(notes, a);
    const std::size_t ib = detail::first_index(notes, b);
    // One note named twice is no join: removing "the later note" would lose it.
    if (ia == detail::kNoNote || ib == detail::kNoNote || ia == ib) {
        return false;
    }
    if (notes[ia].midi != notes[ib].midi || notes[ia].channel != notes[ib].channel) {
        return false;
    }
    const bool a_first = notes[ia].start_tick <= notes[ib].start_tick;
    Note& earlier = notes[a_first ? ia : ib];
    const Note& later = notes[a_first ? ib : ia];
    if (earlier.end_tick < later.start_tick) {
        return false;
    }
    earlier.end_tick = std::max(earlier.end_tick, later.end_tick);
    if (!earlier.lyric) {
        earlier.lyric = later.lyric;
    }
    const NoteId gone = later.id;
    std::erase_if(notes, [&](const Note& n) { return n.id == gone; });
    return true;
}

void ScoreDocument::clear_slurs(const std::set<NoteId>& ids) {
    for (NoteId id : ids) {
        if (Note* n = note(id)) {
            n->slur.reset();
        }
    }
}

void ScoreDocument::slur_selection(const std::vector<NoteId>& ids) {
    if (ids.size() < 2) {
        return;
    }
    std::optional<MidiChannel> channel;
    for (NoteId id : ids) {
        if (const Note* n = note(id)) {
            if (channel && *channel != n->channel) {
                return;
            }
            channel = n->channel;
        }
    }
    std::vector<NoteId> ordered = ids;
    sort_ids_by_slot(notes, ordered);
    for (NoteId id : ordered) {
        if (Note* n = note(id)) {
            n->slur.reset();
        }
    }
    if (Note* first = note(ordered.front())) {
        first->slur = SlurEdge::Start;
    }
    if (Note* last = note(ordered.back())) {
        last->slur = SlurEdge::Stop;
    }
    if (ordered.size() > 2) {
        for (std::size_t i = 1; i < ordered.size(); ++i) {
            if (Note* n = note(ordered[i])) {
                n->lyric.reset();
            }
        }
    }
}

namespace {

// What a rigid move needs of one channel: the spans of its unmoved notes for
// fitting, and their ends in ascending order for the left limit; and where
// the last query of each kind ended, as the next one's starting point (a
// drag's entries come mostly in time order).
struct UnmovedChannel {
    std::vector<OccupiedSpan> spans;  // in list order, sorted by `prepare`
    std::vector<std::uint32_t> ends;
    std::optional<detail::FreeSpace> space;
    std::size_t next_start_hint = 0;
    std::size_t end_hint = 0;
    std::size_t fit_hint = 0;

    void prepare() {
        if (space) {
            return;
        }
        if (!std::ranges::is_sorted(spans, {}, &OccupiedSpan::start)) {
            sort_spans_by_start(spans);
        }
        ends.reserve(spans.size());
        for (const OccupiedSpan& s : spans) {
            ends.push_back(s.end);
        }
        if (!std::ranges::is_sorted(ends)) {
            std::ranges::sort(ends);
        }
        space.emplace(spans);
    }
};

// The channels a move touches, made on first use: a note's channel number can
// be anything up to 255, but a document uses a few.
class UnmovedChannels {
  public:
    UnmovedChannel& operator[](MidiChannel channel) {
        std::uint16_t& slot = slot_[channel.value];
        if (slot == 0) {
            used_.emplace_back();
            slot = static_cast<std::uint16_t>(used_.size());
        }
        return used_[slot - 1U];
    }

  private:
    std::array<std::uint16_t, 256> slot_{};  // 1 + position in `used_`, 0 for none
    std::vector<UnmovedChannel> used_;
};

}  // namespace

std::int32_t ScoreDocument::move_notes_rigid(const std::vector<MovedNote>& entries,
                                             std::int32_t offset) {
    if (entries.empty()) {
        return 0;
    }
    // The moved set, by the position of each id's first entry, with the
    // first note of each id.
    const IdIndex moved(entries.size(), [&](std::size_t i) { return entries[i].id; });
    std::vector<std::size_t> first(entries.size(), detail::kNoNote);
    UnmovedChannels channels;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (const std::size_t entry = moved.find(n.id); entry != detail::kNoNote) {
            if (first[entry] == detail::kNoNote) {
                first[entry] = i;
            }
        } else {
            channels[n.channel].spans.push_back(OccupiedSpan{n.start_tick, n.end_tick});
        }
    }
    auto note_of = [&](NoteId id) { return first[moved.find(id)]; };

    // Limits in 64 bits: an origin can lie anywhere in the 32-bit tick range.
    std::int64_t right = kMoveLimit;
    std::int64_t left = kMoveLimit;
    for (const MovedNote& e : entries) {
        const std::size_t i = note_of(e.id);
        if (i == detail::kNoNote) {
            continue;
        }
        UnmovedChannel& ch = channels[notes[i].channel];
        ch.prepare();
        const std::int64_t origin_start = e.start;
        const std::int64_t origin_end = e.end;
        // The nearest unmoved start at or after the origin start, and the
        // latest unmoved end at or before the origin end.
        if (const std::optional<std::uint32_t> next =
                ch.space->first_start_from(e.start, ch.next_start_hint)) {
            right = std::min(right, std::max<std::int64_t>(0, *next - origin_end));
        }
        ch.end_hint = detail::partition_point_near(ch.ends, ch.end_hint,
                                                   [&](std::uint32_t end) { return end <= e.end; });
        if (ch.end_hint != 0) {
            left =
                std::min(left, std::max<std::int64_t>(0, origin_start - ch.ends[ch.end_hint - 1]));
        }
        left = std::min(left, origin_start);
    }
    const std::int64_t applied = std::clamp<std::int64_t>(offset, -left, right);

    std::vector<MovedNote> targets;
    targets.reserve(entries.size());
    for (const MovedNote& e : entries) {
        const std::int64_t start = std::clamp<std::int64_t>(e.start + applied, 0, kLastTick);
        targets.push_back(MovedNote{e.id, static_cast<std::uint32_t>(start),
                                    saturated_end(start, length_of(e.start, e.end))});
    }
    sort_moved_by_start(targets);
    for (const MovedNote& t : targets) {
        const std::size_t i = note_of(t.id);
        if (i == detail::kNoNote) {
            continue;
        }
        UnmovedChannel& ch = channels[notes[i].channel];
        ch.prepare();
        if (const std::optional<OccupiedSpan> span =
                ch.space->fit(t.start, raised_end(t.start, t.end), ch.fit_hint)) {
            notes[i].start_tick = span->start;
            notes[i].end_tick = span->end;
        }
    }
    return static_cast<std::int32_t>(applied);
}

std::optional<NoteId> ScoreDocument::next_note_on_channel(NoteId id) const {
    const Note* self = note(id);
    if (self == nullptr) {
        return std::nullopt;
    }
    const std::vector<const Note*> order = detail::notes_in_time_order(notes, self->channel);
    const auto at = std::ranges::find(order, self);
    if (at == order.end() || at + 1 == order.end()) {
        return std::nullopt;
    }
    return (*(at + 1))->id;
}

void ScoreDocument::resolve_all_overlaps() {
    // Each channel's notes in list order, gathered in one pass; a channel is
    // put in time order only when its turn comes, after the channels before
    // it changed, as `notes_in_time_order` would give it then (a change
    // touches only its own channel's notes).
    std::array<std::vector<const Note*>, 16> channels;
    for (const Note& n : notes) {
        if (n.channel.value < channels.size()) {
            channels[n.channel.value].push_back(&n);
        }
    }
    const auto time_key = [](const Note* n) { return std::pair(n->start_tick, n->id.value); };
    for (std::vector<const Note*>& refs : channels) {
        if (!std::ranges::is_sorted(refs, {}, time_key)) {
            sort_note_refs_by_slot(refs);
        }
        std::uint32_t running_end = 0;
        for (const Note* ref : refs) {
            Note& n = notes[static_cast<std::size_t>(ref - notes.data())];
            if (n.start_tick < running_end) {
                const std::int64_t length = length_of(n.start_tick, n.end_tick);
                n.start_tick = running_end;
                n.end_tick = saturated_end(running_end, length);
            }
            running_end = n.end_tick;
        }
    }
}

}  // namespace velmora::score
