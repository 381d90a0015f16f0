/*
 * Checks the orders that lyric import, slurs and export rely on when several things share a tick.
 * Lyrics keep their file order, notes are matched by start, channel, key and id, a slur walk goes
 * through one channel by start and id, and export events have a set order within a tick. The small
 * builders note, at and with_notes make the input and the expected lists; one test compares
 * note_match_order with a plain stable sort on random lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "velmora/im_export/midi/export_events.hpp"
#include "velmora/im_export/midi/orders.hpp"

namespace velmora::im_export::midi {
namespace {

// The lyric defaults to none, which is not the same as an empty one: the export test relies on ""
// being written and none being left out.
score::Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end,
                 std::uint8_t key = 60, std::optional<std::string> lyric = std::nullopt) {
    score::Note n;
    n.id = score::NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = key;
    n.lyric = std::move(lyric);
    return n;
}

TEST(MidiOrder, LyricsByTickKeepFileOrderWithinATick) {
    // The two ticks are interleaved, so a sort that is not stable could swap b with c or x with y.
    const std::vector<LyricEvent> events{{480, "b"}, {0, "x"}, {480, "c"}, {0, "y"}};
    EXPECT_EQ(lyric_order(events),
              (std::vector<LyricEvent>{{0, "x"}, {0, "y"}, {480, "b"}, {480, "c"}}));
}

TEST(MidiOrder, NoteMatchOrder) {
    // The order holds positions in the list, not ids: {1, 0} says that the second note listed
    // comes first. The rows go down the key one field at a time, and with all fields equal the
    // list order stands.
    const struct {
        const char* what;
        std::vector<score::Note> notes;
        std::vector<std::size_t> order;
    } rows[] = {
        {"channels 3 and 1 at one tick", {note(1, 3, 0, 480), note(2, 1, 0, 480)}, {1, 0}},
        {"keys 64 and 60 on one channel", {note(1, 0, 0, 480, 64), note(2, 0, 0, 480, 60)}, {1, 0}},
        {"start before channel", {note(1, 0, 480, 960), note(2, 5, 0, 480)}, {1, 0}},
        {"then id", {note(9, 0, 0, 480), note(3, 0, 0, 480)}, {1, 0}},
        {"equal keys keep their places", {note(3, 0, 0, 480), note(3, 0, 0, 480)}, {0, 1}},
        {"none", {}, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(note_match_order(row.notes), row.order) << row.what;
    }
}

// Lists in note order (channel, start, key, id), as documents keep them, and
// the same lists shuffled, against a stable sort by the match key.
TEST(MidiOrder, NoteMatchOrderInAndOutOfNoteOrder) {
    // The seed is fixed, but std::shuffle may differ between standard libraries, so the shuffled
    // lists need not be the same everywhere.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<score::Note> notes;
        const int count = 1 + static_cast<int>(random() % 40);
        notes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The ranges are kept small (6 ids, 3 channels, 4 starts, 3 keys) so that among up to
            // 40 notes many share part of the key and some can share all of it.
            notes.push_back(note(random() % 6, static_cast<std::uint8_t>(random() % 3),
                                 static_cast<std::uint32_t>(random() % 4) * 240, 960,
                                 static_cast<std::uint8_t>(60 + random() % 3)));
        }
        // Channel leads here, while the match key below leads with the start. A list sorted this
        // way is thus one ascending run of starts per channel, and not yet in match order.
        const auto note_key = [](const score::Note& n) {
            return std::tuple(n.channel.value, n.start_tick, n.midi, n.id.value);
        };
        // The sorted list is tried first, and the same notes are then shuffled for the second
        // pass.
        for (const bool sorted : {true, false}) {
            if (sorted) {
                std::ranges::stable_sort(notes, {}, note_key);
            } else {
                std::ranges::shuffle(notes, random);
            }
            std::vector<std::size_t> expected(notes.size());
            std::iota(expected.begin(), expected.end(), std::size_t{0});
            // Sorts positions, starting from 0, 1, 2 and so on. Because the sort is stable, notes
            // with equal keys stay in list order, which is the tie rule expected of
            // note_match_order.
            std::ranges::stable_sort(expected, {}, [&](std::size_t i) {
                const score::Note& n = notes[i];
                return std::tuple(n.start_tick, n.channel.value, n.midi, n.id.value);
            });
            EXPECT_EQ(note_match_order(notes), expected) << round << (sorted ? " sorted" : "");
            // A span carries a note's ticks beside its position, and the two must agree with the
            // note at that position.
            for (const MatchSpan& span : note_match_spans(notes)) {
                EXPECT_EQ(span.start, notes[span.position].start_tick);
                EXPECT_EQ(span.end, notes[span.position].end_tick);
            }
        }
    }
}

std::vector<std::uint64_t> walk(const score::ScoreDocument& document, std::uint8_t channel) {
    std::vector<std::uint64_t> ids;
    // Plain numbers are kept in place of NoteId, so the expected lists below can be written as
    // bare ids.
    for (score::NoteId id : slur_walk_order(document, score::MidiChannel{channel})) {
        ids.push_back(id.value);
    }
    return ids;
}

TEST(MidiOrder, SlurWalkByStartThenId) {
    // The notes of channel 0 are listed at 960, 0 and 480, so their walk is 2, 3, 1. The two of
    // channel 2 start together and fall back to the id, 5 before 6. Channel 3 has no notes and
    // gives an empty walk.
    score::ScoreDocument document;
    document.notes = {note(1, 0, 960, 1200), note(2, 0, 0, 100), note(7, 1, 0, 10),
                      note(3, 0, 480, 600),  note(6, 2, 0, 10),  note(5, 2, 0, 10)};
    EXPECT_EQ(walk(document, 0), (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(walk(document, 1), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(walk(document, 2), (std::vector<std::uint64_t>{5, 6}));
    EXPECT_TRUE(walk(document, 3).empty());
}

using namespace export_event;

TimedExportEvent at(std::uint32_t tick, ExportEvent event) {
    return TimedExportEvent{tick, std::move(event)};
}

const score::MidiChannel ch0{0};

score::ScoreDocument with_notes(std::vector<score::Note> notes) {
    // Tempo map and meter stay at their defaults, which is why the expected lists open with 120
    // bpm and 4/4.
    score::ScoreDocument document;
    document.notes = std::move(notes);
    return document;
}

TEST(MidiOrder, ExportEventsAtSharedTicks) {
    // At 480 the first note goes off before the next comes on, and the lyric follows the Note On
    // it belongs to. On one channel the other order would leave two notes sounding at once.
    const std::vector<TimedExportEvent> touching{
        at(0, Tempo{120.0}), at(0, TimeSignature{4, 4}), at(0, NoteOn{ch0, 60}),
        at(0, Lyric{"a"}),   at(480, NoteOff{ch0, 60}),  at(480, NoteOn{ch0, 62}),
        at(480, Lyric{"b"}), at(960, NoteOff{ch0, 62}),
    };
    const score::ScoreDocument in_order =
        with_notes({note(1, 0, 0, 480, 60, "a"), note(2, 0, 480, 960, 62, "b")});
    EXPECT_EQ(collect_export_events(in_order), touching);

    // The same two notes listed the other way round (as set_note_span or a
    // rigid move can leave them): still switched off before the next is on,
    // and the document is left as it was.
    const score::ScoreDocument reversed =
        with_notes({note(2, 0, 480, 960, 62, "b"), note(1, 0, 0, 480, 60, "a")});
    // The copy is what the document is compared with afterwards.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const score::ScoreDocument before = reversed;
    EXPECT_EQ(collect_export_events(reversed), touching);
    EXPECT_EQ(reversed, before);

    // A zero-length note: on, off, then its lyric; an empty lyric is written,
    // a missing one is not.
    const score::ScoreDocument zero =
        with_notes({note(1, 0, 0, 0, 60, ""), note(2, 1, 0, 480, 64)});
    // Here the off at tick 0 must follow its own on, against the usual order of off before on. The
    // other note's on comes after all three events of the first.
    EXPECT_EQ(collect_export_events(zero),
              (std::vector<TimedExportEvent>{at(0, Tempo{120.0}), at(0, TimeSignature{4, 4}),
                                             at(0, NoteOn{ch0, 60}), at(0, NoteOff{ch0, 60}),
                                             at(0, Lyric{""}), at(0, NoteOn{{1}, 64}),
                                             at(480, NoteOff{{1}, 64})}));
}

TEST(MidiOrder, ExportTempoEvents) {
    // NaN compares false with everything, so a check such as bpm <= 0 alone would let it through.
    // The row with it needs its own care.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Points whose bpm is zero, negative or NaN are left out, the rest are put in tick order, and
    // 120 at tick 0 stands in when none remain.
    const struct {
        const char* what;
        std::vector<language::TempoPoint> map;
        std::vector<TimedExportEvent> tempo;
    } rows[] = {
        {"a second point",
         {{0, 120.0}, {1920, 60.0}},
         {at(0, Tempo{120.0}), at(1920, Tempo{60.0})}},
        {"bpm 0 later", {{0, 120.0}, {960, 0.0}}, {at(0, Tempo{120.0})}},
        {"bpm -1 later", {{0, 90.0}, {960, -1.0}}, {at(0, Tempo{90.0})}},
        {"bpm NaN later", {{0, 90.0}, {960, kNaN}}, {at(0, Tempo{90.0})}},
        {"bpm 0 alone", {{0, 0.0}}, {at(0, Tempo{120.0})}},
        {"empty map", {}, {at(0, Tempo{120.0})}},
        {"out of order", {{960, 100.0}, {0, 80.0}}, {at(0, Tempo{80.0}), at(960, Tempo{100.0})}},
    };
    for (const auto& row : rows) {
        score::ScoreDocument document;
        document.tempo_map = row.map;
        document.time_beats = 3;
        document.time_beat_type = 8;
        document.notes = {note(1, 0, 0, 1920)};
        std::vector<TimedExportEvent> expected = row.tempo;
        // The meter and the Note On go in after the first tempo and before any later one. This
        // works because the rows all begin with a tempo at tick 0; a row with an empty list would
        // make begin() + 1 invalid.
        expected.insert(expected.begin() + 1, at(0, TimeSignature{3, 8}));
        expected.insert(expected.begin() + 2, at(0, NoteOn{ch0, 60}));
        // The note-off at 1920 follows a tempo point at 1920.
        expected.push_back(at(1920, NoteOff{ch0, 60}));
        EXPECT_EQ(collect_export_events(document), expected) << row.what;
    }
}

}  // namespace
}  // namespace velmora::im_export::midi
