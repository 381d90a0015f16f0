// MIDI files written by other programs (tools/score_fixtures/generate.sh,
// MANIFEST beside them), and our exports as those programs read them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abc_songs.hpp"
#include "fixture_files.hpp"
#include "midi_readings.hpp"
#include "midi_testing.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::midi {
namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/midi/";
const std::string& kSources = ::velmora::im_export::testing::kFixtureSources;

using ::velmora::im_export::testing::data_file;
using ::velmora::im_export::testing::notes_of;

score::ScoreDocument imported(const std::string& name) {
    auto doc = import_midi_with_auto_slur(data_file(kData + name), false);
    EXPECT_TRUE(doc) << name << ": " << (doc ? "" : doc.error().display());
    return doc ? *doc : score::ScoreDocument{};
}

// abc2midi writes karaoke files: "@K" and "@I" tags and a description text
// in the first track, another description before the syllables, each
// syllable a Text event just before its Note On, and everything, the tempo
// included, one tick late.
TEST(midi_import, RealFileAbcTuneWithChords) {
    const score::ScoreDocument doc = imported("abc2midi_tune.mid");
    EXPECT_EQ(doc.name, "Chords and lyrics");
    EXPECT_EQ(doc.tempo_map, (std::vector<language::TempoPoint>{{0, 100.0}}));
    // Each syllable is on its note. Of a chord, abc2midi writes a syllable
    // before each key's Note On, 10 ticks apart, and sings the later
    // syllables there: so do we. Its chords end together: the top note ends
    // first and keeps its length, the others are cut at the next one's
    // start. Starts a tick past the beat move onto it, the chord's keys 10
    // ticks apart stay.
    EXPECT_EQ(notes_of(doc),
              (std::vector<std::string>{
                  "0:60 0-480 'do'", "0:62 480-960 're'", "0:64 960-1440 'mi'",
                  "0:65 1440-1920 'fa'", "0:60 1920-1931 'la'", "0:64 1931-1941 'ti'",
                  "0:67 1941-2400 'do'", "0:67 2400-2880 're'", "0:69 2880-3840 'mi'",
                  "0:67 3840-4320 'fa'", "0:65 4320-4800 'sol'", "0:64 4800-5280", "0:62 5280-5760",
                  "0:60 5760-5771", "0:64 5771-5781", "0:67 5781-7680"}));
}

// The notes that sing a word, of notes "channel:key start-end 'word'".
std::vector<std::string> worded(const std::vector<std::string>& notes) {
    std::vector<std::string> out;
    for (const std::string& note : notes) {
        if (note.ends_with('\'')) {
            out.push_back(note);
        }
    }
    return out;
}

// Text events of a track without notes are words only in the karaoke
// layout, where no track with notes carries words of its own; there a
// track's Text events are its markers. abc2midi writes "note track" in its
// first track, without notes, beside voices that sing their own words.
TEST(midi_import, NoLabelIsSung) {
    using midi::testing::TrackAt;
    // A karaoke file: a track of words alone, the melody on channel 0 and
    // an accompaniment on channel 1 marked "Chorus" on its third note.
    TrackAt words;
    TrackAt melody;
    TrackAt accompaniment;
    const char* syllables[] = {"Hap", "py", "day", "to"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        words.text(i * 480, syllables[i]);
        melody.on(i * 480, 60 + i).off((i + 1) * 480, 60 + i);
        if (i == 2) {
            accompaniment.text(i * 480, "Chorus");
        }
        accompaniment.on(i * 480, 48 + i, 1).off((i + 1) * 480, 48 + i, 1);
    }
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> sung;
    } rows[] = {
        {"three voices entering after rests, the bass without words",
         data_file(kData + "abc2midi_trio_after_rests.mid"),
         worded(::velmora::im_export::testing::kTrioAfterRestsNotes)},
        {"a melody with chord symbols",
         data_file(kData + "abc2midi_chord_tune.mid"),
         {"0:67 480-960 'Sing'", "0:69 960-1440 'a'", "0:72 1440-2400 'song'",
          "0:71 2400-2880 'of'", "0:69 2880-3360 'eve'", "0:67 3360-3840 'ning'",
          "0:66 3840-4320 'light'", "0:67 4320-5760 'now'"}},
        {"a tune without words", data_file(kData + "abc2midi_chord_tune_no_words.mid"), {}},
        {"a karaoke track of words beside a marked accompaniment",
         midi::testing::smf(1, 480, {words, melody, accompaniment}),
         {"0:60 0-480 'Hap'", "0:61 480-960 'py'", "0:62 960-1440 'day'", "0:63 1440-1920 'to'"}},
    };
    for (const auto& row : rows) {
        auto doc = import_midi_with_auto_slur(row.bytes, false);
        ASSERT_TRUE(doc) << row.what << ": " << doc.error().display();
        EXPECT_EQ(worded(notes_of(*doc)), row.sung) << row.what;
    }
}

TEST(midi_import, RealKaraokeFilesSingEachSyllableOnItsNote) {
    // The repeat played out, its second pass with the next words.
    const score::ScoreDocument repeat = imported("abc2midi_karaoke_repeat.mid");
    EXPECT_EQ(repeat.name, "Round the well");
    EXPECT_EQ(repeat.tempo_map, (std::vector<language::TempoPoint>{{0, 96.0}}));
    EXPECT_EQ(repeat.time_beats, 3u);
    EXPECT_EQ(notes_of(repeat),
              (std::vector<std::string>{
                  "0:67 0-480 'one'", "0:69 480-960 'two'", "0:71 960-1440 'three'",
                  "0:72 1440-2400 'four'", "0:71 2400-2880 'five'", "0:67 2880-3360 'six'",
                  "0:69 3360-3840 'sev'", "0:71 3840-4320 'en'", "0:72 4320-5280 'eight'",
                  "0:71 5280-5760 'nine'", "0:69 5760-6240 'ten'", "0:67 6240-6720 'e'",
                  "0:66 6720-7200 'le'", "0:67 7200-8640 'ven'"}));

    // Held syllables have no Text event on their later notes, which slur
    // inference joins to the syllable.
    auto melisma = import_midi(data_file(kData + "abc2midi_karaoke_melisma.mid"));
    ASSERT_TRUE(melisma) << melisma.error().display();
    EXPECT_EQ(melisma->tempo_map, (std::vector<language::TempoPoint>{{0, 80.0}}));
    std::vector<std::string> sung;
    for (const score::Note& n : melisma->notes) {
        sung.push_back(fmt::format("{} {}{}", n.midi, n.lyric.value_or(""),
                                   !n.slur                             ? ""
                                   : *n.slur == score::SlurEdge::Start ? " Start"
                                                                       : " Stop"));
    }
    EXPECT_EQ(sung,
              (std::vector<std::string>{"65 A", "67 ve", "69 ma Start", "67 -", "65 - Stop",
                                        "64 ri", "65 a Start", "69 - Stop", "72 gra", "65 ti"}));
}

TEST(midi_import, RealFilesNearBarLinesSnap) {
    // near_bars.py: the first start, 2 ticks past bar 2, snaps; the end and
    // start a tick either side of the last beat of bar 2 move onto it (at
    // 960 per quarter, 4 ticks off the grid move: the first note too); a
    // start 10 ticks past a beat stays, as does the start ppq / 64 + 1 past
    // bar 4.
    const struct {
        std::uint32_t ppq;
        std::vector<std::string> notes;
    } rows[] = {
        {96,
         {"0:60 384-482 'one'", "0:62 482-672 'two'", "0:64 672-768 'three'", "0:65 874-960 'four'",
          "0:67 1155-1248 'five'"}},
        {192,
         {"0:60 768-962 'one'", "0:62 962-1344 'two'", "0:64 1344-1536 'three'",
          "0:65 1738-1920 'four'", "0:67 2308-2496 'five'"}},
        {384,
         {"0:60 1536-1922 'one'", "0:62 1922-2688 'two'", "0:64 2688-3072 'three'",
          "0:65 3466-3840 'four'", "0:67 4615-4992 'five'"}},
        {960,
         {"0:60 3840-4800 'one'", "0:62 4800-6720 'two'", "0:64 6720-7680 'three'",
          "0:65 8650-9600 'four'", "0:67 11536-12480 'five'"}},
    };
    for (const auto& row : rows) {
        const score::ScoreDocument doc = imported(fmt::format("near_bars_{}.mid", row.ppq));
        EXPECT_EQ(doc.ppq, row.ppq);
        EXPECT_EQ(notes_of(doc), row.notes) << row.ppq;
    }
}

TEST(midi_import, RealFilesFromCsv) {
    auto smpte = import_midi_with_auto_slur(data_file(kData + "csvmidi_smpte.mid"), false);
    ASSERT_FALSE(smpte);
    EXPECT_EQ(smpte.error().display(), "SMPTE MIDI timing is not supported");

    const score::ScoreDocument both = imported("csvmidi_lyric_and_text.mid");
    EXPECT_EQ(both.name, "Lyric and text");
    EXPECT_EQ(both.time_beats, 3u);
    EXPECT_EQ(both.time_beat_type, 4u);
    // The Text events beside the Lyric events are ignored.
    EXPECT_EQ(notes_of(both), (std::vector<std::string>{"1:64 0-480 'la'", "1:65 480-960 'li'"}));

    const score::ScoreDocument karaoke = imported("csvmidi_karaoke.mid");
    EXPECT_EQ(karaoke.name, "Words");
    // Without Lyric events the Text events serve, the karaoke tags "@K…" and
    // "@T…" left out; "\\" and "/" (new paragraph, new line) are no part of
    // a syllable.
    EXPECT_EQ(notes_of(karaoke),
              (std::vector<std::string>{"0:60 960-1440 'Hap'", "0:62 1440-1920 'py'",
                                        "0:64 1920-2400 'day'"}));
}

// Written by hand in the manner of LilyPond's and MuseScore's MIDI exports
// (tools/score_fixtures/styled_midi.py), with what those programs do not
// write for these songs: a tempo in a second track, lyrics in MuseScore's
// MIDI. Their own files are read in notation_files_test.cpp.
TEST(midi_import, StyledFilesOfTwoStaves) {
    const score::ScoreDocument lily = imported("lilypond_style_song.mid");
    EXPECT_EQ(lily.name, "melodie");
    // The first track holds tempo events, so the bass staff's own tempo
    // (60 at bar 2) is ignored.
    EXPECT_EQ(lily.tempo_map,
              (std::vector<language::TempoPoint>{{0, 96.0}, {3072, 120.0}, {4608, 80.0}}));
    // One syllable per melody note, the hyphen of "cà-" dropped; the bass
    // staff sings nothing.
    EXPECT_EQ(notes_of(lily),
              (std::vector<std::string>{
                  "0:67 0-384 'Xin'", "0:69 384-768 'chào'", "0:71 768-1536 'cà'",
                  "0:72 1536-1920 'phê'", "0:71 1920-2304 'sữa'", "0:69 2304-3072 'đá'",
                  "0:67 3072-3840 'mùa'", "0:64 3840-4608 'xuân'", "0:62 4608-4992 'Hà'",
                  "0:64 4992-5376 'Nội'", "0:67 5376-6144 'ơi'", "1:43 0-768", "1:48 768-1536",
                  "1:40 1536-2304", "1:43 2304-3072", "1:36 3072-3840", "1:40 3840-4608",
                  "1:38 4608-5376", "1:43 5376-6144"}));

    const score::ScoreDocument mscore = imported("mscore_style_song.mid");
    EXPECT_EQ(mscore.name, "Voice");
    EXPECT_EQ(mscore.tempo_map, (std::vector<language::TempoPoint>{{0, 100.0}}));
    EXPECT_EQ(mscore.time_beats, 3u);
    // Running status and Note On with velocity 0 end the notes; of each
    // piano chord on one channel the first key to end keeps the span.
    EXPECT_EQ(notes_of(mscore),
              (std::vector<std::string>{
                  "0:60 0-480 'Twin'", "0:60 480-960 'kle'", "0:67 960-1440 'twin'",
                  "0:67 1440-1920 'kle'", "0:69 1920-2880 'lit'", "0:69 2880-3360 'tle'",
                  "0:67 3360-4320 'star'", "1:48 0-1440", "1:53 1440-2880", "1:55 2880-4320"}));
}

// Today's export of each fixed document is the file the other programs
// read (their readings committed beside it): when the exporter changes,
// generate.sh must be run again.
TEST(midi_export, ExportsAreTheFilesOtherProgramsRead) {
    for (const char* name : {"example", "song"}) {
        auto doc = score::ScoreDocument::load(kSources + name + ".json");
        ASSERT_TRUE(doc) << name;
        auto bytes = export_midi(*doc);
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(*bytes, data_file(kData + "roundtrip/" + name + ".mid")) << name;
    }
}

}  // namespace
}  // namespace velmora::im_export::midi
