/*
 * Checks the sort functions for notes, note ids, note pointers, moved notes, spans and tempo
 * points. Small helpers run one sort each and reduce the result to a list of numbers, so a single
 * table and test body can cover different element types. Rows pick inputs whose order changes if a
 * key is dropped, swapped or compared as signed, or if ties stop keeping their given order. A
 * randomised test then compares the sort by slot with a plain version that looks up the keys by
 * scanning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/orderings.hpp"

namespace velmora::score {
namespace {

// The largest values have their top bit set, so a comparison that treated them as signed would
// sort them first instead of last.
constexpr std::uint32_t kTickMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kIdMax = std::numeric_limits<std::uint64_t>::max();

// Parameters follow the order id, channel, start, key, which is not the order in which the sorts
// rank them. The end is start + 1, and for a start of kTickMax that unsigned sum wraps to 0.
Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint8_t midi = 60) {
    Note n;
    n.id = NoteId{id};
    n.channel = MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = start + 1;
    n.midi = midi;
    return n;
}

std::vector<std::uint64_t> ids_of(const std::vector<Note>& notes) {
    std::vector<std::uint64_t> out;
    out.reserve(notes.size());
    for (const Note& n : notes) {
        out.push_back(n.id.value);
    }
    return out;
}

// One ordering applied to a small fixture; the result named by numbers
// (note ids, or the bpm of tempo points).
struct OrderCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. The sort runs
    // inside the test body and not while the table is built.
    std::vector<std::uint64_t> (*run)();
    std::vector<std::uint64_t> expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the list by value, since sort_notes reorders it in place.
std::vector<std::uint64_t> note_order(std::vector<Note> notes) {
    sort_notes(notes);
    return ids_of(notes);
}

// Wraps the numbers as NoteId, sorts them against the notes and unwraps them. The notes only
// supply the keys; the result has as many entries as the list, including ids that no note has.
std::vector<std::uint64_t> slot_order(const std::vector<Note>& notes,
                                      const std::vector<std::uint64_t>& list) {
    std::vector<NoteId> ids;
    ids.reserve(list.size());
    for (std::uint64_t v : list) {
        ids.push_back(NoteId{v});
    }
    sort_ids_by_slot(notes, ids);
    std::vector<std::uint64_t> out;
    out.reserve(ids.size());
    for (NoteId id : ids) {
        out.push_back(id.value);
    }
    return out;
}

// The pointers refer to elements of the caller's vector, which must outlive the call; a temporary
// in the argument list does. The sort moves only the pointers, and the ids are read through them
// afterwards. Passing another sort function reuses the same steps for a different order.
std::vector<std::uint64_t> ref_order(
    const std::vector<Note>& notes, void (*sort)(std::span<const Note*>) = sort_note_refs_by_slot) {
    std::vector<const Note*> refs;
    refs.reserve(notes.size());
    for (const Note& n : notes) {
        refs.push_back(&n);
    }
    sort(refs);
    std::vector<std::uint64_t> out;
    out.reserve(refs.size());
    for (const Note* n : refs) {
        out.push_back(n->id.value);
    }
    return out;
}

std::vector<std::uint64_t> moved_order(std::vector<MovedNote> moved) {
    sort_moved_by_start(moved);
    std::vector<std::uint64_t> out;
    out.reserve(moved.size());
    for (const MovedNote& m : moved) {
        out.push_back(m.id.value);
    }
    return out;
}

// Spans named by their end.
std::vector<std::uint64_t> span_order(std::vector<OccupiedSpan> spans) {
    sort_spans_by_start(spans);
    std::vector<std::uint64_t> out;
    out.reserve(spans.size());
    for (const OccupiedSpan& s : spans) {
        out.push_back(s.end);
    }
    return out;
}

// Points named by their bpm.
std::vector<std::uint64_t> tick_order(std::vector<language::TempoPoint> points) {
    sort_tempo_points_by_tick(points);
    std::vector<std::uint64_t> out;
    out.reserve(points.size());
    for (const language::TempoPoint& p : points) {
        out.push_back(static_cast<std::uint64_t>(p.bpm));
    }
    return out;
}

class Orderings : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Orderings, SortsByTheirKeys) {
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// Expected lists name elements by their number and not by position. Several rows give a later key
// the opposite order to an earlier one, so that swapping the two keys would change the result.
INSTANTIATE_TEST_SUITE_P(
    score_order, Orderings,
    ::testing::Values(
        OrderCase{"note_order_channel_before_start",
                  [] {
                      return note_order({note(1, 1, 0), note(2, 0, 480)});
                  },
                  {2, 1}},
        OrderCase{"note_order_key_before_id",
                  [] {
                      return note_order({note(2, 0, 0, 64), note(5, 0, 0, 60)});
                  },
                  {5, 2}},
        OrderCase{"note_order_unsigned_widths",
                  [] {
                      // Channel 15 puts note 1 last despite its start of 0. Within channel 0, the
                      // starts place ids 6 and kIdMax first and note 2 at the end. At start 5, key
                      // 127 comes before key 200, which read as a signed byte would be -56 and
                      // come first.
                      return note_order({note(1, 15, 0), note(2, 0, kTickMax), note(3, 0, 5, 200),
                                         note(4, 0, 5, 127), note(kIdMax, 0, 0), note(6, 0, 0)});
                  },
                  {6, kIdMax, 4, 3, 2, 1}},
        OrderCase{"note_order_equal_keys_keep_their_order",
                  [] {
                      // Both notes share channel, start, key and id, so only the end ticks reveal
                      // whether the sort kept their order.
                      std::vector<Note> notes{note(7, 0, 0), note(7, 0, 0)};
                      notes[0].end_tick = 10;
                      notes[1].end_tick = 20;
                      sort_notes(notes);
                      return std::vector<std::uint64_t>{notes[0].end_tick, notes[1].end_tick};
                  },
                  {10, 20}},
        OrderCase{"slot_order_start_then_id_ignoring_key",
                  [] {
                      return slot_order({note(2, 0, 0, 64), note(5, 0, 0, 60)}, {5, 2});
                  },
                  {2, 5}},
        OrderCase{"slot_order_missing_id_first",
                  [] {
                      // An id without a note takes the key (0, 0). Here 9 sorts as (0, 0), 2 as
                      // (0, 2) and 1 as (480, 1), giving 9, 2, 1.
                      return slot_order({note(1, 0, 480), note(2, 0, 0)}, {1, 2, 9});
                  },
                  {9, 2, 1}},
        OrderCase{"slot_order_missing_ids_keep_their_order_and_tie_with_id_0_at_0",
                  [] {
                      // Note 0 at tick 0 has the real key (0, 0), the same as the missing ids 9
                      // and 8, so those three stay in list order and id 1 follows with (0, 1).
                      return slot_order({note(0, 0, 0), note(1, 0, 0)}, {1, 9, 0, 8});
                  },
                  {9, 0, 8, 1}},
        OrderCase{
            "slot_order_duplicated_id_stays_together",
            [] {
                return slot_order({note(1, 0, 480), note(2, 0, 0), note(3, 0, 960)}, {1, 3, 2, 1});
            },
            {2, 1, 1, 3}},
        OrderCase{
            "slot_order_first_note_with_the_id_gives_the_key",
            [] {
                // Two notes carry id 4, at 900 and at 100. The first one found counts, so 4 sorts
                // at 900, after 3 at 500; taking the later note would reverse the result.
                return slot_order({note(4, 0, 900), note(3, 0, 500), note(4, 1, 100)}, {4, 3});
            },
            {3, 4}},
        OrderCase{"slot_order_largest_tick_and_id",
                  [] {
                      return slot_order({note(kIdMax, 0, kTickMax), note(1, 0, kTickMax - 1)},
                                        {kIdMax, 1});
                  },
                  {1, kIdMax}},
        OrderCase{"slot_order_empty_and_single",
                  [] {
                      std::vector<std::uint64_t> out = slot_order({note(1, 0, 0)}, {});
                      for (std::uint64_t v : slot_order({}, {4})) {
                          out.push_back(v);
                      }
                      return out;
                  },
                  {4}},
        OrderCase{"note_refs_slot_order",
                  [] {
                      return ref_order({note(2, 0, 0, 64), note(1, 3, 480), note(5, 0, 0, 60)});
                  },
                  {2, 5, 1}},
        OrderCase{"note_refs_note_order",
                  [] {
                      return ref_order({note(1, 1, 0), note(2, 0, 480, 60), note(3, 0, 480, 59),
                                        note(4, 0, 480, 59)},
                                       sort_note_refs);
                  },
                  {3, 4, 2, 1}},
        OrderCase{"note_refs_time_order_start_channel_key_id",
                  [] {
                      // Start ranks above channel here, so note 5 comes last although its channel
                      // is the lowest. Notes 3 and 4 agree in start, channel and key, and the id
                      // puts 3 first against the given order.
                      return ref_order({note(1, 2, 0), note(2, 1, 0, 64), note(4, 1, 0, 60),
                                        note(3, 1, 0, 60), note(5, 0, 480)},
                                       sort_note_refs_by_time);
                  },
                  {3, 4, 2, 1, 5}},
        OrderCase{"moved_by_new_start_ties_in_given_order",
                  [] {
                      return moved_order({MovedNote{NoteId{1}, 10, 20}, MovedNote{NoteId{2}, 0, 5},
                                          MovedNote{NoteId{3}, 10, 11}});
                  },
                  {2, 1, 3}},
        OrderCase{"spans_by_start_alone",
                  [] {
                      // Ends 9 and 7 share start 5 and stay as given; ranking by end as well would
                      // swap them.
                      return span_order({OccupiedSpan{kTickMax, 1}, OccupiedSpan{5, 9},
                                         OccupiedSpan{5, 7}, OccupiedSpan{0, 3}});
                  },
                  {3, 9, 7, 1}},
        OrderCase{"tempo_points_by_tick_equal_ticks_in_given_order",
                  [] {
                      return tick_order({{.tick = 960, .bpm = 100.0},
                                         {.tick = 0, .bpm = 120.0},
                                         {.tick = 960, .bpm = 90.0}});
                  },
                  {120, 100, 90}},
        OrderCase{"empty_and_single_lists_unchanged",
                  [] {
                      // The results are joined into one list: nothing from the empty sorts, 3 from
                      // the single note and 60 from the single tempo point.
                      std::vector<std::uint64_t> out = note_order({});
                      for (std::uint64_t v : note_order({note(3, 9, 9)})) {
                          out.push_back(v);
                      }
                      for (std::uint64_t v : moved_order({})) {
                          out.push_back(v);
                      }
                      for (std::uint64_t v : tick_order({{.tick = 7, .bpm = 60.0}})) {
                          out.push_back(v);
                      }
                      return out;
                  },
                  {3, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_order, DocumentSortsItsNotes) {
    ScoreDocument doc;
    doc.notes = {note(1, 1, 0), note(2, 0, 480), note(3, 0, 0)};
    doc.sort_notes();
    EXPECT_EQ(ids_of(doc.notes), (std::vector<std::uint64_t>{3, 2, 1}));
}

// The slot order as first described: each key found by a scan of the notes
// at every comparison.
std::vector<NoteId> slot_order_by_scan(const std::vector<Note>& notes, std::vector<NoteId> ids) {
    const auto key = [&](NoteId id) {
        for (const Note& n : notes) {
            if (n.id == id) {
                return std::pair<std::uint32_t, std::uint64_t>{n.start_tick, id.value};
            }
        }
        return std::pair<std::uint32_t, std::uint64_t>{0, 0};
    };
    std::stable_sort(ids.begin(), ids.end(), [&](NoteId a, NoteId b) { return key(a) < key(b); });
    return ids;
}

TEST(score_order, SlotOrderMatchesAScanPerComparison) {
    // The fixed seed repeats the same rounds on each run of a build, so the round number printed
    // on failure is enough to find the input again.
    std::mt19937_64 rng(0x510f);
    for (int round = 0; round < 300; ++round) {
        // Few distinct ids and starts, so duplicates, ties and missing ids
        // are common.
        std::vector<Note> notes;
        // The count is drawn once, in the loop's initialiser, and gives 0 to 39 notes, so empty
        // lists occur too.
        for (std::size_t i = rng() % 40; i > 0; --i) {
            notes.push_back(note(rng() % 30, 0, static_cast<std::uint32_t>(rng() % 8) * 100));
        }
        std::vector<NoteId> ids;
        for (std::size_t i = rng() % 60; i > 0; --i) {
            // Notes have ids below 30 while this list draws from 0 to 39, so 30 to 39 are missing
            // in every round.
            ids.push_back(NoteId{rng() % 40});
        }
        // Sorting a copy leaves ids in its drawn order, which the reference needs to settle ties
        // the same way.
        std::vector<NoteId> sorted = ids;
        sort_ids_by_slot(notes, sorted);
        ASSERT_EQ(sorted, slot_order_by_scan(notes, ids)) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora::score
