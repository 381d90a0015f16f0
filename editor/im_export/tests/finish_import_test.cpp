/*
 * Checks what `finish_import` does to a freshly read score: channel filtering and moving, lyric
 * unrolling, the unvoiced filter, melisma marks, note order, the active channel, and cast names
 * and languages. Most of it is a table of cases, each giving the input notes, a function that sets
 * options, and the expected notes, warnings and active channel, all run by one parameterized test.
 * Two plain tests at the end cover the casts, which the table doesn't compare.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/im_export/finish_import.hpp"

namespace velmora::im_export {
namespace {

using score::MidiChannel;
using score::Note;
using score::NoteId;
using score::ScoreDocument;
using score::SlurEdge;

// Pitch is fixed at 60 because no case depends on it. The default lyric `la` counts as vocal text,
// so a case about missing words must pass std::nullopt itself.
Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end,
          std::optional<std::string> lyric = "la", std::optional<SlurEdge> slur = std::nullopt) {
    Note n;
    n.id = NoteId{id};
    n.channel = MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    n.lyric = std::move(lyric);
    n.slur = slur;
    return n;
}

// A note by id, channel and span, for comparisons.
struct Placed {
    std::uint64_t id;
    int channel;
    std::uint32_t start;
    std::uint32_t end;
    // Same default as in `note`, so cases that don't concern lyrics can leave it out on both
    // sides. Slur and pitch have no field here and go uncompared.
    std::optional<std::string> lyric = "la";
    bool operator==(const Placed&) const = default;
};

// Lets a failed comparison print readable notes: id 1 on channel 2 from 0 to 480 shows as
// `n1@2:0-480 la`.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << "n" << p.id << "@" << p.channel << ":" << p.start << "-" << p.end << " "
              << p.lyric.value_or("(none)");
}

// Keeps the document's own order, so comparing the result also checks how the notes were sorted.
std::vector<Placed> placed(const ScoreDocument& document) {
    std::vector<Placed> out;
    out.reserve(document.notes.size());
    for (const Note& n : document.notes) {
        out.push_back({n.id.value, n.channel.value, n.start_tick, n.end_tick, n.lyric});
    }
    return out;
}

// The expected notes are listed in final order, and the warnings leave out the one the test itself
// feeds in.
struct FinishCase {
    const char* name;
    std::vector<Note> notes;
    // Must always hold a callable, even an empty lambda, because the test calls it
    // unconditionally.
    std::function<void(ImportOptions&)> options;
    bool musicxml = false;  // both MusicXML-only steps allowed
    std::vector<Placed> expected;
    std::vector<std::string> warnings;  // "code: message"
    int active_channel = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FinishCase& c, std::ostream* os) {
    *os << c.name;
}

class FinishImport : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishImport, AppliesTheOptions) {
    const FinishCase& c = GetParam();
    ScoreDocument document;
    document.notes = c.notes;
    ImportOptions options;
    c.options(options);
    // One flag drives both permissions, so no case here can tell the unvoiced filter's permission
    // from the unroll permission. The `earlier` warning stands for one raised while reading the
    // file.
    const FinishedImport finished =
        finish_import(document, {{"earlier", "kept"}}, options, c.musicxml, c.musicxml);
    EXPECT_EQ(placed(finished.document), c.expected);
    std::vector<std::string> warnings;
    warnings.reserve(finished.warnings.size());
    for (const IoWarning& w : finished.warnings) {
        warnings.push_back(w.code + ": " + w.message);
    }
    // The reader's warning has to survive and come before those that finishing adds.
    std::vector<std::string> expected_warnings{"earlier: kept"};
    expected_warnings.insert(expected_warnings.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(warnings, expected_warnings);
    EXPECT_EQ(finished.document.active_channel.value, c.active_channel);
}

// Notes sort by channel, then start: channel 1 at tick 0 follows channel 0 at 480. The active
// channel is the target if set, else the source, else that of the first note as read, so 7 wins
// although channel 3 sorts first. Messages count channels from 1. When a target merges channels,
// lower source channels win: 0-480 from channel 1 is cut to 0-240 by a note from channel 0
// starting at 240. The unvoiced filter drops ` -`, `12` and the note with neither lyric nor slur,
// hence 3; a slur stop without lyric stays.
INSTANTIATE_TEST_SUITE_P(
    finish_import, FinishImport,
    ::testing::Values(
        FinishCase{"SourceChannelAlreadyAlone",
                   {note(1, 2, 0, 480)},
                   [](ImportOptions& o) { o.source_channel = MidiChannel{2}; },
                   false,
                   {{1, 2, 0, 480}},
                   {},
                   2},
        FinishCase{"SourceChannelRemovesOthersOnce",
                   {note(1, 2, 0, 480), note(2, 0, 0, 480), note(3, 5, 480, 960)},
                   [](ImportOptions& o) { o.source_channel = MidiChannel{2}; },
                   false,
                   {{1, 2, 0, 480}},
                   {"channel-filtered: Imported only source MIDI channel 3"},
                   2},
        FinishCase{"SourceChannelRemovingEverythingLeavesItActive",
                   {note(1, 0, 0, 480)},
                   [](ImportOptions& o) { o.source_channel = MidiChannel{15}; },
                   false,
                   {},
                   {"channel-filtered: Imported only source MIDI channel 16"},
                   15},
        FinishCase{"NoNotesAndNoSourceChannel", {}, [](ImportOptions&) {}, false, {}, {}, 0},
        FinishCase{"ActiveChannelIsTheFirstNotesInListOrder",
                   {note(1, 7, 480, 960), note(2, 3, 0, 480)},
                   [](ImportOptions&) {},
                   false,
                   {{2, 3, 0, 480}, {1, 7, 480, 960}},
                   {},
                   7},
        FinishCase{"TargetChannelTakesEveryNote",
                   {note(1, 4, 0, 480), note(2, 6, 480, 960)},
                   [](ImportOptions& o) {
                       // The source filter looks at the channels as read, before the move to the
                       // target. Note 2 on channel 6 is therefore removed, and only note 1 arrives
                       // on channel 9.
                       o.source_channel = MidiChannel{4};
                       o.target_channel = MidiChannel{9};
                   },
                   false,
                   {{1, 9, 0, 480}},
                   {"channel-filtered: Imported only source MIDI channel 5"},
                   9},
        FinishCase{"TargetOverOverlappingChannelsStaysMonophonic",
                   {note(1, 0, 0, 480), note(2, 0, 480, 960), note(3, 1, 240, 720),
                    note(4, 1, 960, 1440), note(5, 1, 100, 200)},
                   [](ImportOptions& o) { o.target_channel = MidiChannel{0}; },
                   false,
                   // Channel 0's notes first and intact; channel 1's moved
                   // after them, cut or dropped.
                   {{1, 0, 0, 480}, {2, 0, 480, 960}, {4, 0, 960, 1440}},
                   {},
                   0},
        FinishCase{"TargetOverTouchingNotesChangesNothingElse",
                   {note(1, 0, 0, 480), note(2, 1, 480, 960), note(3, 2, 960, 960)},
                   [](ImportOptions& o) { o.target_channel = MidiChannel{3}; },
                   false,
                   {{1, 3, 0, 480}, {2, 3, 480, 960}, {3, 3, 960, 960}},
                   {},
                   3},
        FinishCase{"TargetCutsALaterNote",
                   {note(1, 1, 0, 480), note(2, 0, 240, 960)},
                   [](ImportOptions& o) { o.target_channel = MidiChannel{1}; },
                   false,
                   // Channel 0's note comes first in note order and wins.
                   {{1, 1, 0, 240}, {2, 1, 240, 960}},
                   {},
                   1},
        FinishCase{
            "UnrollNeedsBothFlags",
            {note(1, 0, 0, 480, "~"), note(2, 0, 480, 960, "_"), note(3, 0, 960, 1440, "~~")},
            [](ImportOptions& o) { o.unroll_lyrics = true; },
            true,
            {{1, 0, 0, 480, "-"}, {2, 0, 480, 960, "-"}, {3, 0, 960, 1440, "~~"}},
            {},
            0},
        FinishCase{"UnrollNeverActsOnMidi",
                   {note(1, 0, 0, 480, "~")},
                   [](ImportOptions& o) { o.unroll_lyrics = true; },
                   false,
                   {{1, 0, 0, 480, "~"}},
                   {},
                   0},
        FinishCase{
            "UnvoicedFilter",
            {note(1, 0, 0, 10, " -"), note(2, 0, 10, 20, "-"), note(3, 0, 20, 30, "+"),
             note(4, 0, 30, 40, "ng\xC6\xB0\xE1\xBB\x9Di"), note(5, 0, 40, 50, "12"),
             note(6, 0, 50, 60, std::nullopt, SlurEdge::Stop), note(7, 0, 60, 70, std::nullopt)},
            [](ImportOptions& o) { o.filter_unvoiced_notes = true; },
            true,
            {{2, 0, 10, 20, "-"},
             {3, 0, 20, 30, "+"},
             {4, 0, 30, 40, "ng\xC6\xB0\xE1\xBB\x9Di"},
             {6, 0, 50, 60, std::nullopt}},
            {"unvoiced-notes-filtered: Filtered 3 MusicXML note(s) without vocal text"},
            0},
        FinishCase{"UnvoicedFilterNeverActsOnMidi",
                   {note(1, 0, 0, 10, "12")},
                   [](ImportOptions& o) { o.filter_unvoiced_notes = true; },
                   false,
                   {{1, 0, 0, 10, "12"}},
                   {},
                   0},
        FinishCase{"MelismaFollowsItsOwnFlag",
                   {note(1, 0, 0, 480, "la"), note(2, 0, 480, 960, std::nullopt)},
                   [](ImportOptions& o) { o.auto_slur_melisma = true; },
                   false,
                   {{1, 0, 0, 480, "la"}, {2, 0, 480, 960, "-"}},
                   {},
                   0},
        FinishCase{"NotesEndInNoteOrder",
                   {note(3, 1, 0, 480), note(2, 0, 480, 960), note(1, 0, 0, 480)},
                   [](ImportOptions&) {},
                   false,
                   {{1, 0, 0, 480}, {2, 0, 480, 960}, {3, 1, 0, 480}},
                   {},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// Cast options touch only channels that hold notes, here 0 and 2. Channel 5 has a cast but no
// notes, so it serves as the control that must come through unchanged.
TEST(finish_import, CastsAndLanguage) {
    ScoreDocument document;
    document.notes = {note(1, 0, 0, 480), note(2, 2, 0, 480)};
    document.active_channel = MidiChannel{0};
    // `Cast 1` on channel 0 has the form of a default name, while `Castor` merely starts with the
    // same letters. Setting a cast id without a name clears the first and keeps the second.
    document.casts[0].name = "Cast 1";
    document.casts[2].name = "Castor";
    document.casts[5].name = "Cast 6";
    document.casts[5].language_plugin_id = "lang.vi";
    document.casts[2].language_plugin_id = "lang.vi";

    ImportOptions options;
    options.cast_id = "voice-a";
    options.language = "en";
    // Replaces the 0 set above, so that a result of 0 can only come from the first note. It also
    // shows that the incoming active channel is not given the language: cast 5 keeps `lang.vi`.
    document.active_channel = MidiChannel{5};
    FinishedImport finished = finish_import(document, {}, options, false, false);
    const std::vector<score::VocalCast>& casts = finished.document.casts;
    EXPECT_EQ(casts[0].cast_id, "voice-a");
    EXPECT_EQ(casts[0].name, "");
    EXPECT_EQ(casts[2].cast_id, "voice-a");
    EXPECT_EQ(casts[2].name, "Castor");
    EXPECT_NE(casts[5].cast_id, "voice-a");
    EXPECT_EQ(casts[5].name, "Cast 6");
    // The active channel is the first note's; both note channels get the
    // language and lose their module id.
    EXPECT_EQ(finished.document.active_channel.value, 0);
    EXPECT_EQ(casts[0].language.text, "en");
    EXPECT_EQ(casts[2].language.text, "en");
    EXPECT_EQ(casts[2].language_plugin_id, "");
    EXPECT_EQ(casts[5].language_plugin_id, "lang.vi");

    // An explicit cast name overwrites both names, including `Castor`, which survived the run
    // without one.
    options.cast_name = "Alto";
    finished = finish_import(document, {}, options, false, false);
    EXPECT_EQ(finished.document.casts[0].name, "Alto");
    EXPECT_EQ(finished.document.casts[2].name, "Alto");

    // Without a cast id nothing of the cast identity changes.
    options = ImportOptions{};
    options.cast_name = "Alto";
    finished = finish_import(document, {}, options, false, false);
    // The fresh options hold no language either, so every cast must equal its input, not just the
    // names.
    EXPECT_EQ(finished.document.casts, document.casts);
}

// With no notes at all, the source channel still becomes the active one, and the language follows
// it there. Setting a language text also clears the plugin id that cast 4 held before.
TEST(finish_import, LanguageReachesAnActiveChannelWithoutNotes) {
    ScoreDocument document;
    document.casts[4].language_plugin_id = "lang.vi";
    ImportOptions options;
    options.source_channel = MidiChannel{4};
    options.language = "en";
    const FinishedImport finished = finish_import(document, {}, options, false, false);
    EXPECT_EQ(finished.document.active_channel.value, 4);
    EXPECT_EQ(finished.document.casts[4].language.text, "en");
    EXPECT_EQ(finished.document.casts[4].language_plugin_id, "");
}

}  // namespace
}  // namespace velmora::im_export
