// Files written by notation programs (lilypond, mscore3, musicxml2ly;
// tools/score_fixtures/notation.sh, MANIFEST beside them): their MIDI and
// MusicXML imported, repeats played out as MuseScore plays them, and our
// exports as those programs read them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fixture_files.hpp"
#include "midi_readings.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/midi/smf.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export {
namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/notation/";
const std::string& kSources = ::velmora::im_export::testing::kFixtureSources;

using ::velmora::im_export::testing::data_file;
using ::velmora::im_export::testing::onsets;
using ::velmora::im_export::testing::Onsets;
using ::velmora::im_export::testing::sounded;

score::ScoreDocument midi_file(const std::string& name) {
    auto doc = midi::import_midi_with_auto_slur(data_file(kData + name), false);
    EXPECT_TRUE(doc) << name << ": " << (doc ? "" : doc.error().display());
    return doc ? *doc : score::ScoreDocument{};
}

score::ScoreDocument musicxml_file(const std::string& name) {
    auto imported = musicxml::import_musicxml(data_file(kData + name));
    EXPECT_TRUE(imported) << name << ": " << (imported ? "" : imported.error().display());
    return imported ? imported->document : score::ScoreDocument{};
}

// "ch:key start-end 'lyric'" per note, in note order.
std::vector<std::string> notes_of(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        std::string slur;
        if (n.slur == score::SlurEdge::Start) {
            slur = " (";
        } else if (n.slur == score::SlurEdge::Stop) {
            slur = " )";
        }
        out.push_back(fmt::format("{}:{} {}-{}{}{}", n.channel.value, n.midi, n.start_tick,
                                  n.end_tick, n.lyric ? " '" + *n.lyric + "'" : "", slur));
    }
    return out;
}

TEST(midi_import, NotationProgramFiles) {
    const struct {
        const char* file;
        const char* name;
        std::vector<language::TempoPoint> tempo_map;
        std::uint32_t beats;
        std::vector<std::string> notes;
    } rows[] = {
        // lilypond: a tempo track first (every \tempo of the score, the
        // bass staff's 60 too), the lyrics in a track of their own; one
        // syllable per melody note, the "--" of "cà -- phê" gone.
        {"lilypond_song.mid",
         "melodie:",
         {{0, 96.0}, {1536, 60.0}, {3072, 120.0}, {4608, 80.0}},
         4,
         {"0:67 0-384 'Xin'", "0:69 384-768 'chào'", "0:71 768-1536 'cà'", "0:72 1536-1920 'phê'",
          "0:71 1920-2304 'sữa'", "0:69 2304-3072 'đá'", "0:67 3072-3840 'mùa'",
          "0:64 3840-4608 'xuân'", "0:62 4608-4992 'Hà'", "0:64 4992-5376 'Nội'",
          "0:67 5376-6144 'ơi'", "2:43 0-768", "2:48 768-1536", "2:40 1536-2304", "2:43 2304-3072",
          "2:36 3072-3840", "2:40 3840-4608", "2:38 4608-5376", "2:43 5376-6144"}},
        // mscore3: voice and piano on channels 0 and 1, each note one tick
        // short (the gaps close), no lyrics (MuseScore 3.2.3 writes none in
        // its MIDI), no track names. Of each piano chord on one channel the
        // first key to end keeps the span.
        {"mscore3_song.mid",
         "untitled",
         {{0, 100.0}},
         3,
         {"0:60 0-480", "0:60 480-960", "0:67 960-1440", "0:67 1440-1920", "0:69 1920-2880",
          "0:69 2880-3360", "0:67 3360-4320", "1:48 0-1440", "1:53 1440-2880", "1:55 2880-4320"}},
    };
    for (const auto& row : rows) {
        const score::ScoreDocument doc = midi_file(row.file);
        EXPECT_EQ(doc.name, row.name) << row.file;
        EXPECT_EQ(doc.tempo_map, row.tempo_map) << row.file;
        EXPECT_EQ(doc.time_beats, row.beats) << row.file;
        EXPECT_EQ(notes_of(doc), row.notes) << row.file;
    }
}

// The onsets of `from` missing in `to`, as "start:key".
std::vector<std::string> missing(const Onsets& from, const Onsets& to) {
    Onsets rest;
    std::ranges::set_difference(from, to, std::back_inserter(rest));
    std::vector<std::string> out;
    out.reserve(rest.size());
    for (const auto& [start, key] : rest) {
        out.push_back(fmt::format("{}:{}", start, key));
    }
    return out;
}

// Each source rewritten by MuseScore: our import of its MusicXML, and the
// notes MuseScore itself sounds in its MIDI of the same score, repeats
// played out.
TEST(musicxml_import, MuseScoreFilesPlayAsMuseScorePlaysThem) {
    const struct {
        const char* file;
        const char* midi;  // MuseScore's MIDI of the same score
        std::vector<std::string> notes;
        // Where the two differ, "start:key": what only our import places,
        // and what only MuseScore sounds.
        std::vector<std::string> ours_only;
        std::vector<std::string> midi_only;
    } rows[] = {
        {"mscore3_voltas.musicxml",
         "mscore3_voltas.mid",
         {"0:60 0-1920", "0:62 1920-3840", "0:60 3840-5760", "0:64 5760-7680", "0:65 7680-9600"},
         {},
         {}},
        // A B A C D E D F.
        {"mscore3_two_volta_sections.musicxml",
         "mscore3_two_volta_sections.mid",
         {"0:60 0-1920", "0:62 1920-3840", "0:60 3840-5760", "0:64 5760-7680", "0:65 7680-9600",
          "0:67 9600-11520", "0:65 11520-13440", "0:69 13440-15360"},
         {},
         {}},
        {"mscore3_dc_al_fine.musicxml",
         "mscore3_dc_al_fine.mid",
         {"0:60 0-1920", "0:62 1920-3840", "0:64 3840-5760", "0:65 5760-7680", "0:60 7680-9600",
          "0:62 9600-11520"},
         {},
         {}},
        {"mscore3_ds_al_coda.musicxml",
         "mscore3_ds_al_coda.mid",
         {"0:60 0-1920", "0:62 1920-3840", "0:64 3840-5760", "0:65 5760-7680", "0:62 7680-9600",
          "0:64 9600-11520", "0:67 11520-13440"},
         {},
         {}},
        {"mscore3_repeat_times_3.musicxml",
         "mscore3_repeat_times_3.mid",
         {"0:60 0-1920", "0:62 1920-3840", "0:60 3840-5760", "0:62 5760-7680", "0:60 7680-9600",
          "0:62 9600-11520", "0:64 11520-13440"},
         {},
         {}},
        // The first verse, each syllable on its note; MuseScore escaped the
        // CDATA text.
        {"mscore3_lyrics.musicxml",
         "mscore3_lyrics.mid",
         {"0:60 0-480 'Hel'", "0:62 480-960 'lo'", "0:64 960-1440 'salt&pepper'",
          "0:65 1440-1920 'a<b'", "0:67 1920-3840 'end'"},
         {},
         {}},
        // Voice 2 on a channel of its own; without the closing forward the
        // next measure still starts on time.
        {"mscore3_two_voices.musicxml",
         "mscore3_two_voices.mid",
         {"0:72 0-480", "0:74 480-960", "0:76 960-1440", "0:77 1440-1920", "0:79 1920-2400",
          "0:77 2400-2880", "0:76 2880-3360", "0:74 3360-3840", "0:72 3840-5760", "1:60 0-960",
          "1:67 1920-2880"},
         {},
         {}},
        {"mscore3_two_voices_no_forward.musicxml",
         "mscore3_two_voices.mid",
         {"0:72 0-480", "0:74 480-960", "0:76 960-1440", "0:77 1440-1920", "0:79 1920-2400",
          "0:77 2400-2880", "0:76 2880-3360", "0:74 3360-3840", "0:72 3840-5760", "1:60 0-960",
          "1:67 1920-2880"},
         {},
         {}},
        // Chord members on channels of their own, the triplet and the
        // measure rest in place; MuseScore made the unpitched part a pitched
        // staff sounding C5. The grace note places nothing, while MuseScore
        // sounds it on the beat and delays the main note by its length.
        {"mscore3_chords_grace_tuplets.musicxml",
         "mscore3_chords_grace_tuplets.mid",
         {"0:60 0-960", "0:72 960-1440", "0:74 1440-1600", "0:76 1600-1760", "0:77 1760-1920",
          "0:67 3840-5760", "1:64 0-960", "2:67 0-960", "3:72 0-480", "3:72 480-960",
          "3:72 960-1440", "3:72 1440-1920"},
         {"960:72"},
         {"960:71", "1200:72"}},
        // A tie keeps both pieces, as slur edges; MuseScore sounds one note.
        {"mscore3_ties_slurs.musicxml",
         "mscore3_ties_slurs.mid",
         {"0:60 0-480 (", "0:62 480-960", "0:64 960-1440 )", "0:67 1440-1920 (", "0:67 1920-2880 )",
          "0:65 2880-3840"},
         {"1920:67"},
         {}},
        {"mscore3_divisions_change.musicxml",
         "mscore3_divisions_change.mid",
         {"0:60 0-480", "0:62 480-960", "0:64 960-1920", "0:65 1920-2400", "0:67 2400-2640",
          "0:69 2640-2880", "0:71 2880-3840"},
         {},
         {}},
    };
    for (const auto& row : rows) {
        const score::ScoreDocument doc = musicxml_file(row.file);
        EXPECT_EQ(notes_of(doc), row.notes) << row.file;
        const Onsets ours = onsets(doc);
        const Onsets played = sounded(data_file(kData + row.midi));
        EXPECT_EQ(missing(ours, played), row.ours_only) << row.file;
        EXPECT_EQ(missing(played, ours), row.midi_only) << row.file;
    }
}

// MuseScore's score of English words cut into syllables (sha-dows, a-gain,
// to-ge-ther) and a melisma, imported as the import dialog imports a
// MusicXML file (Auto slur melisma and Filter unvoiced notes on): every
// syllable on its own note, and the notes "long" is held over continuing it
// under its slur.
TEST(musicxml_import, MuseScoreSyllablesEachOnTheirNote) {
    const auto imported = ::velmora::im_export::testing::imported_musicxml_file(
        kData + "mscore3_hyphenated_words.musicxml");
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(notes_of(imported->document),
              (std::vector<std::string>{
                  "0:67 0-480 'When'", "0:69 480-960 'the'", "0:71 960-1440 'sha'",
                  "0:69 1440-1920 'dows'", "0:67 1920-2400 'grow'", "0:64 2400-2880 'long' (",
                  "0:65 2880-3360 '-'", "0:67 3360-3840 '-' )", "0:69 3840-4080 'we'",
                  "0:71 4080-4320 'sing'", "0:72 4320-4800 'a'", "0:71 4800-5760 'gain'",
                  "0:69 5760-6240 'to'", "0:67 6240-6720 'ge'", "0:67 6720-7680 'ther'"}));
    EXPECT_TRUE(imported->warnings.empty());
}

score::ScoreDocument fixed_document(const std::string& name) {
    auto doc = score::ScoreDocument::load(kSources + name + ".json");
    EXPECT_TRUE(doc) << name;
    return doc ? *doc : score::ScoreDocument{};
}

// A notation program's MIDI reading of one of our exports of a fixed
// document, and what the program is known to change in the notes.
struct Reading {
    const char* document;
    const char* file;
    std::vector<language::TempoPoint> tempo_map;
    testing::ReaderGap gap;
};

// Each reading plays the document's notes, each in its part at its start
// with its key and its length within the reader's gap, and keeps the tempo
// map given.
void check_readings(std::span<const Reading> readings) {
    for (const Reading& row : readings) {
        const std::vector<testing::Heard> expected = testing::heard(fixed_document(row.document));
        EXPECT_EQ(
            testing::heard_within(testing::heard(data_file(kData + row.file)), expected, row.gap),
            testing::heard_within(expected))
            << row.file << " read by " << row.gap.reader;
        EXPECT_EQ(midi_file(row.file).tempo_map, row.tempo_map) << row.file;
    }
}

// Our exports of the fixed documents are the files the notation programs
// read: an exporter change means running notation.sh again.
TEST(midi_export, ExportsAreTheFilesNotationProgramsRead) {
    for (const char* name : {"example", "song"}) {
        auto bytes = midi::export_midi(fixed_document(name));
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(*bytes, data_file(kData + "roundtrip/" + name + ".mid")) << name;
    }
}

// On the notation grid, without a warning.
TEST(musicxml_export, ExportsAreTheFilesNotationProgramsRead) {
    for (const char* name : {"example", "song"}) {
        const auto exported =
            musicxml::MusicXmlAdapter().export_score(fixed_document(name), FormatHint::MusicXml{});
        ASSERT_TRUE(exported) << name;
        EXPECT_EQ(exported->bytes, data_file(kData + "roundtrip/" + name + ".musicxml")) << name;
        EXPECT_TRUE(exported->warnings.empty()) << name;
    }
}

// MuseScore ends each note a tick early where it plays it.
const testing::ReaderGap kMuseScoreGap = {"mscore3", 1};

// MuseScore's MIDI of our MIDI: the tempo map, every note (no lyrics).
TEST(midi_export, NotationProgramsReadOurMidi) {
    const Reading readings[] = {
        {"example", "roundtrip/example.mid.mscore3.mid", {{0, 120.0}}, kMuseScoreGap},
        {"song",
         "roundtrip/song.mid.mscore3.mid",
         {{0, 96.0}, {3840, 120.0}, {5760, 75.0}},
         kMuseScoreGap},
    };
    check_readings(readings);
}

TEST(musicxml_export, NotationProgramsReadOurMusicXml) {
    const Reading readings[] = {
        // MuseScore's MIDI: the tempo map, and every note with its written
        // value's length.
        {"example", "roundtrip/example.musicxml.mscore3.mid", {{0, 120.0}}, kMuseScoreGap},
        {"song",
         "roundtrip/song.musicxml.mscore3.mid",
         {{0, 96.0}, {3840, 120.0}, {5760, 75.0}},
         kMuseScoreGap},
        // lilypond's MIDI of musicxml2ly's reading (384 per quarter): every
        // note shortened by an eighth of its length by `\articulate`.
        {"example", "roundtrip/example.lilypond.mid", {{0, 120.0}}, {"lilypond --midi", 1, 1}},
        {"song",
         "roundtrip/song.lilypond.mid",
         {{0, 96.0}, {3072, 120.0}, {4608, 75.0}},
         {"lilypond --midi", 1, 1}},
    };
    check_readings(readings);
    // musicxml2ly itself read every lyric, in order, the continuation as a
    // skip under the slur from the note before and no "-" word, and wrote
    // each note's own value ("g2", never a scaled "g4*2").
    auto ly = base::read_file(kData + "roundtrip/song.musicxml2ly.ly");
    ASSERT_TRUE(ly);
    EXPECT_EQ(ly->find('*'), std::string::npos) << *ly;
    EXPECT_NE(ly->find(R"(Xin
    "chào" "các" "bạn" \skip1 "hôm" nay vui)"),
              std::string::npos);
    EXPECT_NE(ly->find("g2 ( f4 )"), std::string::npos) << *ly;
}

}  // namespace
}  // namespace velmora::im_export
