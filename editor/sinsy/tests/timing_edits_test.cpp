/*
 * Checks apply_timing_edits, which moves the shown times of planned phones by the tick edits of a
 * score's notes. Fixed cases pair a small document with a planned list and compare the resulting
 * starts and ends to exact 100 ns values. A second test sends 2000 random documents and lists
 * through the same call and checks properties instead: list size, other fields untouched, positive
 * lengths. The call changes its list in place, so both tests work on clones and keep the plan for
 * comparison. Both also apply the edits again and expect no further movement.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"
#include "velmora/sinsy/timing_edits.hpp"

namespace velmora::sinsy {
namespace {

using language::PhoneOwnerKind;
using language::PhoneRole;
using language::TempoPoint;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A planned phone: shown times equal to the planned ones, as events arrive.
PhoneEvent planned(std::string phone, std::string owner, PhoneRole role, std::int64_t start,
                   std::int64_t end, std::uint64_t segment = 0) {
    PhoneEvent e;
    e.phone = std::move(phone);
    // The kind follows the first letter, so "n+1" is a note and "x" a gap. It has to be read
    // before owner is moved away.
    e.owner_kind = owner.starts_with('n') ? PhoneOwnerKind::Note : PhoneOwnerKind::Gap;
    e.owner_id = std::move(owner);
    e.note_name = "C4";
    // Uses the event's own fields because both parameters have been moved from, giving for example
    // "n1:a:1000000".
    e.phone_id = e.owner_id + ":" + e.phone + ":" + std::to_string(start);
    e.start_100ns = e.plan_start_100ns = e.note_start_100ns = start;
    e.end_100ns = e.plan_end_100ns = e.note_end_100ns = end;
    // The segment selects the boundary offset of the note; the count is the smallest that makes
    // this index valid.
    e.source_index = segment;
    e.source_count = segment + 1;
    e.role = role;
    return e;
}

// The edits of one note, in ticks: offsets[i] moves the phones whose source_index is i, and nudge
// is added for segment 0 only. A segment beyond the list has no offset, so {0, 480} leaves segment
// 2 in place.
struct NoteEdits {
    std::uint64_t id;
    std::vector<std::int32_t> offsets;
    std::int32_t nudge = 0;
    std::uint8_t channel = 0;
};

// Lays the notes end to end in the order given, 480 ticks each. Ids are not checked, so a case can
// hold the same id twice.
score::ScoreDocument document(std::vector<TempoPoint> map, const std::vector<NoteEdits>& notes) {
    score::ScoreDocument doc;
    doc.ppq = 480;
    doc.tempo_map = std::move(map);
    std::uint32_t tick = 0;
    for (const NoteEdits& n : notes) {
        score::Note note;
        note.id = score::NoteId{n.id};
        note.start_tick = tick;
        // Sets this note's end and the next one's start in one step: 0 to 480, then 480 to 960.
        note.end_tick = tick += 480;
        note.channel = score::MidiChannel{n.channel};
        note.timing_boundary_offsets = n.offsets;
        note.timing_nudge_ticks = n.nudge;
        doc.notes.push_back(std::move(note));
    }
    return doc;
}

// 480 ticks last 0.5 s here, so they are 5,000,000 units, and 48 ticks are 500,000.
const std::vector<TempoPoint> k120{{.tick = 0, .bpm = 120.0}};
// The change at tick 480 falls at 5,000,000 units, and from there 480 ticks take 10,000,000. Tick
// 600 is therefore 5,000,000 + 2,500,000 = 7,500,000, against 6,250,000 at a steady 120.
const std::vector<TempoPoint> k120Then60{{.tick = 0, .bpm = 120.0}, {.tick = 480, .bpm = 60.0}};
// One tick is 100 units at 480 ppq.
const std::vector<TempoPoint> k12500{{.tick = 0, .bpm = 12'500.0}};

// The end is checked on its own, since it need not equal the next start: a pushed phone leaves the
// gap from 1,000,000 to 1,004,000.
struct Shown {
    std::int64_t start;
    std::int64_t end;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages
// instead of raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.start << "–" << s.end;
}

// events and shown run in parallel: shown[i] is what events[i] must show after the edits.
struct TimingCase {
    const char* name;
    std::vector<TempoPoint> map;
    std::vector<NoteEdits> notes;
    std::vector<PhoneEvent> events;
    std::vector<Shown> shown;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<PhoneEvent> clones(const std::vector<PhoneEvent>& events) {
    std::vector<PhoneEvent> out;
    out.reserve(events.size());
    for (const PhoneEvent& e : events) {
        out.push_back(e.clone());
    }
    return out;
}

class TimingEvents : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingEvents, ShowsTheEditedTimes) {
    const TimingCase& c = GetParam();
    const score::ScoreDocument doc = document(c.map, c.notes);
    // The parameter is const and the edits are made in place, so each run needs its own list.
    std::vector<PhoneEvent> events = clones(c.events);
    apply_timing_edits(doc, events);
    std::vector<Shown> shown;
    shown.reserve(events.size());
    for (const PhoneEvent& e : events) {
        shown.push_back({e.start_100ns, e.end_100ns});
    }
    EXPECT_EQ(shown, c.shown);

    // Fresh clones give the same list, and so does applying again.
    std::vector<PhoneEvent> again = clones(c.events);
    apply_timing_edits(doc, again);
    EXPECT_EQ(again, events);
    // The list now holds moved times. A shift taken from the shown start would add up here:
    // 3,750,000 moved by 240 ticks to 6,250,000 would go on to 8,750,000.
    apply_timing_edits(doc, again);
    EXPECT_EQ(again, events);
}

// Where starts come closer than 5,000 units, an edited start at 1,000,000 pulls the pause before
// it from 999,000 to 995,000, while an unedited one is pushed to 1,004,000. An unedited anchor
// holds its place, and a phone dragged past it stops one unit short, at 1,999,999. A moved last
// phone keeps its length, 1,250,000 in the offset cases, unless that is under 5,000. In
// shift_saturates, offset plus nudge passes the 32-bit range and stays at 2,147,483,647 ticks,
// which gives the start of 22,369,621,322,917.
INSTANTIATE_TEST_SUITE_P(
    timing_events, TimingEvents,
    ::testing::Values(
        TimingCase{"unmoved_list_keeps_the_plan",
                   k120,
                   {{1, {}}, {2, {0, 0}}},
                   {planned("k", "n1", PhoneRole::Pre, 0, 1'000'000),
                    planned("a", "n1", PhoneRole::Anchor, 1'000'000, 5'000'000),
                    planned("pau", "g1", PhoneRole::Breath, 5'000'000, 6'000'000),
                    planned("s", "n2", PhoneRole::Pre, 6'500'000, 7'000'000),
                    planned("a", "n2", PhoneRole::Anchor, 7'000'000, 8'000'000, 1),
                    planned("N", "n99", PhoneRole::Tail, 8'000'000, 9'000'000)},
                   {{0, 1'000'000},
                    {1'000'000, 5'000'000},
                    {5'000'000, 6'000'000},
                    {6'500'000, 7'000'000},
                    {7'000'000, 8'000'000},
                    {8'000'000, 9'000'000}}},
        // Segment 1 at 360 ticks moves to 600, past the tempo change at 480.
        TimingCase{"offset_through_a_tempo_change",
                   k120Then60,
                   {{1, {0, 240}}},
                   {planned("a", "n1", PhoneRole::Anchor, 0, 3'750'000),
                    planned("N", "n1", PhoneRole::Tail, 3'750'000, 5'000'000, 1)},
                   {{0, 7'500'000}, {7'500'000, 8'750'000}}},
        TimingCase{"offset_at_a_constant_tempo",
                   k120,
                   {{1, {0, 240}}},
                   {planned("a", "n1", PhoneRole::Anchor, 0, 3'750'000),
                    planned("N", "n1", PhoneRole::Tail, 3'750'000, 5'000'000, 1)},
                   {{0, 6'250'000}, {6'250'000, 7'500'000}}},
        // The first note with the id is the one whatever its channel; "n+1"
        // names it too.
        TimingCase{"nudge_moves_only_segment_0",
                   k120,
                   {{1, {}, -60, 2}, {1, {0, 480}, 0, 0}},
                   {planned("pau", "g0", PhoneRole::Breath, 0, 2'000'000),
                    planned("k", "n1", PhoneRole::Pre, 2'000'000, 2'500'000),
                    planned("a", "n+1", PhoneRole::Anchor, 2'500'000, 4'000'000),
                    planned("N", "n1", PhoneRole::Tail, 4'000'000, 5'000'000, 1)},
                   {{0, 1'375'000},
                    {1'375'000, 1'875'000},
                    {1'875'000, 4'000'000},
                    {4'000'000, 5'000'000}}},
        TimingCase{"shift_saturates",
                   k120,
                   {{1, {2'147'483'647}, 10}},
                   {planned("a", "n1", PhoneRole::Anchor, 0, 1'000'000)},
                   {{22'369'621'322'917, 22'369'622'322'917}}},
        TimingCase{"edited_start_pulls_its_predecessor",
                   k120,
                   {{2, {-96}}},
                   {planned("pau", "g1", PhoneRole::Breath, 999'000, 2'000'000),
                    planned("k", "n2", PhoneRole::Pre, 2'000'000, 2'500'000),
                    planned("a", "n2", PhoneRole::Anchor, 2'500'000, 4'000'000, 1)},
                   {{995'000, 1'000'000}, {1'000'000, 2'500'000}, {2'500'000, 4'000'000}}},
        TimingCase{"pulled_predecessor_stops_at_0",
                   k120,
                   {{2, {-96}}},
                   {planned("pau", "g1", PhoneRole::Breath, 2'000, 1'003'000),
                    planned("k", "n2", PhoneRole::Pre, 1'003'000, 2'500'000),
                    planned("a", "n2", PhoneRole::Anchor, 2'500'000, 4'000'000, 1)},
                   {{0, 5'000}, {5'000, 2'500'000}, {2'500'000, 4'000'000}}},
        TimingCase{"unedited_start_is_pushed",
                   k120,
                   {{2, {}}},
                   {planned("pau", "g1", PhoneRole::Breath, 999'000, 1'000'000),
                    planned("k", "n2", PhoneRole::Pre, 1'000'000, 2'500'000),
                    planned("a", "n2", PhoneRole::Anchor, 2'500'000, 4'000'000, 1)},
                   {{999'000, 1'000'000}, {1'004'000, 2'500'000}, {2'500'000, 4'000'000}}},
        TimingCase{"phone_dragged_past_a_pinned_anchor",
                   k120,
                   {{1, {0, 480}}},
                   {planned("s", "n1", PhoneRole::Pre, 0, 1'000'000),
                    planned("k", "n1", PhoneRole::Pre, 1'000'000, 2'000'000, 1),
                    planned("a", "n1", PhoneRole::Anchor, 2'000'000, 4'000'000, 2),
                    planned("N", "n1", PhoneRole::Tail, 4'000'000, 5'000'000, 2)},
                   {{0, 1'999'999},
                    {1'999'999, 2'000'000},
                    {2'000'000, 4'000'000},
                    {4'000'000, 5'000'000}}},
        TimingCase{"first_phone_stays_before_the_second",
                   k120,
                   {{1, {480}}},
                   {planned("s", "n1", PhoneRole::Pre, 0, 1'000'000),
                    planned("a", "n1", PhoneRole::Anchor, 1'000'000, 3'000'000, 1)},
                   {{999'999, 1'000'000}, {1'000'000, 3'000'000}}},
        // Spacing pulls the anchor to 995,000; the second pin puts it back.
        TimingCase{"second_pin_restores_a_crowded_anchor",
                   k120,
                   {{1, {0, -192}}},
                   {planned("k", "n1", PhoneRole::Pre, 0, 1'000'000),
                    planned("a", "n1", PhoneRole::Anchor, 1'000'000, 3'000'000),
                    planned("N", "n1", PhoneRole::Tail, 3'000'000, 4'000'000, 1)},
                   {{0, 1'000'000}, {1'000'000, 1'000'001}, {1'000'000, 2'000'000}}},
        TimingCase{"pause_keeps_its_end_and_consonant_joins",
                   k120,
                   {{1, {}}, {2, {}, 48}},
                   {planned("a", "n1", PhoneRole::Anchor, 0, 2'000'000),
                    planned("pau", "g1", PhoneRole::Breath, 2'000'000, 3'000'000),
                    planned("k", "n2", PhoneRole::Pre, 3'000'000, 3'400'000),
                    planned("a", "n2", PhoneRole::Anchor, 3'500'000, 5'000'000),
                    planned("N", "n2", PhoneRole::Tail, 5'000'000, 6'000'000, 1)},
                   {{0, 2'000'000},
                    {2'000'000, 3'000'000},
                    {3'500'000, 4'000'000},
                    {4'000'000, 5'000'000},
                    {5'000'000, 6'000'000}}},
        TimingCase{"moved_last_phone_lasts_at_least_5000",
                   k12500,
                   {{1, {0, 1}}},
                   {planned("a", "n1", PhoneRole::Anchor, 0, 1'000'000),
                    planned("N", "n1", PhoneRole::Tail, 1'000'000, 1'002'000, 1)},
                   {{0, 1'000'100}, {1'000'100, 1'005'100}}}));

// ---- properties over random lists -------------------------------------------

struct RandomCase {
    score::ScoreDocument doc;
    std::vector<PhoneEvent> events;
};

// Draws cover odd input as well: repeated ids, tempo points out of order, overlapping phones and
// times near kMax. Each draw advances the shared generator, so adding one shifts the cases that
// follow for the same seed.
RandomCase random_case(std::mt19937_64& rng) {
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
    // One draw in three is a 32-bit limit, so offset and nudge can add up past the range; half of
    // the draws lie within 2000 ticks of zero.
    const auto random_ticks = [&]() -> std::int32_t {
        switch (pick(0, 5)) {
            case 0:
                return 0;
            case 1:
                return kI32Max;
            case 2:
                return kI32Min;
            default:
                return static_cast<std::int32_t>(pick(-2000, 2000));
        }
    };

    RandomCase c;
    // One case in five has a ppq of 0 or 1, where 0 would make a plain division by ppq fail.
    c.doc.ppq = static_cast<std::uint32_t>(pick(0, 4) == 0 ? pick(0, 1) : pick(24, 960));
    // Up to three points follow, unsorted and possibly on the same tick, and about one in seven
    // has a negative tempo. The map can also stay empty.
    c.doc.tempo_map.clear();
    for (std::int64_t i = pick(0, 3); i > 0; --i) {
        c.doc.tempo_map.push_back(
            {.tick = static_cast<std::uint32_t>(pick(0, 5000)),
             .bpm = pick(0, 6) == 0 ? -1.0 : static_cast<double>(pick(20, 300))});
    }
    // The loop variable only counts to six. The note's own id is drawn, so some ids repeat and
    // others are missing; "n7" below never has a note.
    for (std::uint64_t id = 1; id <= 6; ++id) {
        score::Note note;
        note.id = score::NoteId{static_cast<std::uint64_t>(pick(1, 6))};
        note.channel = score::MidiChannel{static_cast<std::uint8_t>(pick(0, 15))};
        note.timing_nudge_ticks = random_ticks();
        for (std::int64_t k = pick(0, 4); k > 0; --k) {
            note.timing_boundary_offsets.push_back(random_ticks());
        }
        c.doc.notes.push_back(std::move(note));
    }

    // pick includes both bounds, so the 7, 8 and 3 used below are the last indexes of these
    // arrays. An added entry is not drawn until its bound grows.
    const char* phones[] = {"k", "a", "N", "pau", "sil", "br", "cl", "o"};
    const char* owners[] = {"n1", "n2", "n+3", "n4", "n5", "n6", "n7", "g1", "x"};
    const PhoneRole roles[] = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail,
                               PhoneRole::Breath};
    // About a quarter of the lists begin at or below zero.
    std::int64_t t = pick(0, 3) == 0 ? pick(-50'000, 0) : pick(0, 1'000'000);
    if (pick(0, 9) == 0) {
        t = kMax - 2'000'000;  // times at the top of the range
    }
    // A skipped pass still uses up its count, but the first pass always adds a phone, so a list
    // holds 1 to 24 events.
    for (std::int64_t k = pick(1, 24); k > 0; --k) {
        // One start in six may lie up to 8,000 units before t, which can put it inside or ahead of
        // the previous phone.
        const std::int64_t start = pick(0, 5) == 0 ? t - pick(0, 8000) : t;
        const std::int64_t length = pick(1, 3) == 1 ? pick(1, 6000) : pick(1, 3'000'000);
        // Compares against the room left, because start + length could overflow near the top.
        const std::int64_t end = start > kMax - length ? kMax : start + length;
        // Happens only when start is already kMax, since length is at least 1.
        if (end <= start) {
            continue;
        }
        PhoneEvent e = planned(phones[pick(0, 7)], owners[pick(0, 8)], roles[pick(0, 3)], start,
                               end, static_cast<std::uint64_t>(pick(0, 3)));
        // Lets kind and id disagree: an owner such as "n1" can be marked as a gap.
        if (pick(0, 5) == 0) {
            e.owner_kind = PhoneOwnerKind::Gap;
        }
        c.events.push_back(std::move(e));
        // The next phone begins between 5,000 units before this end and 100,000 after it. Close to
        // kMax it begins at the end itself, as the addition could overflow.
        t = end > kMax - 100'000 ? end : end + pick(-5000, 100'000);
    }
    return c;
}

// Everything but the shown times.
bool same_except_shown(PhoneEvent a, PhoneEvent b) {
    a.start_100ns = b.start_100ns = 0;
    a.end_100ns = b.end_100ns = 0;
    return a == b;
}

TEST(timing_events_properties, RandomListsAndDocuments) {
    // The fixed seed repeats the run within one build. Distributions and the evaluation order of
    // arguments may differ between toolchains, so a round number need not name the same list
    // elsewhere.
    std::mt19937_64 rng(50);
    for (int round = 0; round < 2000; ++round) {
        const RandomCase c = random_case(rng);
        std::vector<PhoneEvent> events = clones(c.events);
        apply_timing_edits(c.doc, events);
        // Has to hold before the loop, which uses positions in events to index c.events.
        ASSERT_EQ(events.size(), c.events.size()) << "round " << round;
        for (std::size_t k = 0; k < events.size(); ++k) {
            const PhoneEvent& e = events[k];
            ASSERT_TRUE(same_except_shown(e, c.events[k])) << "round " << round << " event " << k;
            // No end can lie above a start at kMax, so that start is exempt. Elsewhere even a
            // squeezed phone lasts at least one unit.
            if (e.start_100ns != kMax) {
                ASSERT_GT(e.end_100ns, e.start_100ns) << "round " << round << " event " << k;
            }
        }
        // Starts from the moved list rather than from the plan, so a shift that accumulates would
        // show up.
        std::vector<PhoneEvent> again = events;
        apply_timing_edits(c.doc, again);
        ASSERT_EQ(again, events) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora::sinsy
