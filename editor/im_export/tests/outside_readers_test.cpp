// The round-trip songs exported as MIDI and MusicXML and read by other
// makers' notation programs: the MIDI each program writes of our file
// sounds every note where the song has it, and keeps the tempo map. One test
// per reader, each registered by hand with the label `interop`
// (CMakeLists.txt).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "abc_songs.hpp"
#include "fixture_files.hpp"
#include "midi_readings.hpp"
#include "musicxml_documents.hpp"
#include "outside_programs.hpp"
#include "roundtrip_documents.hpp"
#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/surface/musicxml/score_to_musicxml.hpp"
#include "velmora/test_support/midicsv_text.hpp"

namespace velmora::im_export {
namespace {

using testing::needed_programs;
using testing::Onsets;
using testing::RoundTripSong;
using testing::run;

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// "bpm@tick" per point, the ticks at 480 per quarter.
std::vector<std::string> tempo_of(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    for (const language::TempoPoint& point : score::tempo_map::normalize_tempo_map(doc.tempo_map)) {
        out.push_back(fmt::format("{}@{}", point.bpm, testing::at_480(point.tick, doc.ppq)));
    }
    return out;
}

// A reader of our exports: writes the export of a song into the folder and
// has the program make its MIDI of it; the path of that MIDI, or empty with
// the program's output in `log` when it failed.
using Reader = std::filesystem::path (*)(const score::ScoreDocument& doc,
                                         const std::filesystem::path& dir,
                                         const std::filesystem::path& log);

// A song whose reading departs from the song where the program cannot do
// better: the tempo map the program reads instead.
struct Departure {
    const char* song;
    std::vector<std::string> tempo_map;
};

// Every song through the reader: the notes its MIDI sounds, each in its
// part, at its start, with its key and its length within the reader's gap,
// and its tempo map.
void check_reader(Reader reader, const testing::ReaderGap& gap,
                  const std::vector<Departure>& departures) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-readers-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // mscore3 runs without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (const RoundTripSong& song : testing::round_trip_songs()) {
        const std::filesystem::path log = dir / "log";
        const std::filesystem::path midi = reader(song.document, dir, log);
        ASSERT_FALSE(midi.empty()) << song.name << ": " << text_of(log);
        const std::string bytes = text_of(midi);
        const std::span<const std::uint8_t> file(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::vector<testing::Heard> notes = testing::heard(song.document);
        EXPECT_EQ(testing::heard_within(testing::heard(file), notes, gap),
                  testing::heard_within(notes))
            << song.name << " read by " << gap.reader;
        const auto read = midi::import_midi_with_auto_slur(file, false);
        ASSERT_TRUE(read) << song.name << ": " << read.error().display();
        std::vector<std::string> expected = tempo_of(song.document);
        for (const Departure& departure : departures) {
            if (std::string_view(departure.song) == song.name) {
                expected = departure.tempo_map;
            }
        }
        EXPECT_EQ(tempo_of(*read), expected) << song.name;
    }
    std::filesystem::remove_all(dir);
}

// The lines of MuseScore's output that speak of a slur or a tie, such as
// "ignoring duplicate slur start", the folder `dir` (which its lines name)
// left out. It reports a score without instruments as an error ("no
// instrument found for part") on every export of ours and converts all the
// same: that is no such line.
std::vector<std::string> slur_and_tie_messages(std::string output,
                                               const std::filesystem::path& dir) {
    for (std::size_t at = output.find(dir.string()); at != std::string::npos;
         at = output.find(dir.string(), at)) {
        output.replace(at, dir.string().size(), "DIR");
    }
    const std::regex named(R"(\b(slurs?|ties?|tied)\b)", std::regex::icase);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, named)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// mscore3's conversion of `input` into `out`, in the format its extension
// names, with its output in `log`: `out`, or empty when it wrote nothing.
// MuseScore reads every file of ours without a word on its slurs and ties.
std::filesystem::path musescore(const std::filesystem::path& input,
                                const std::filesystem::path& out,
                                const std::filesystem::path& log) {
    std::filesystem::remove(out);
    (void)run(needed_programs({"mscore3"})[0], {"-o", out.string(), input.string()}, log);
    EXPECT_EQ(slur_and_tie_messages(text_of(log), input.parent_path()), std::vector<std::string>{})
        << input;
    return std::filesystem::exists(out) ? out : std::filesystem::path();
}

std::filesystem::path musescore_of_midi(const score::ScoreDocument& doc,
                                        const std::filesystem::path& dir,
                                        const std::filesystem::path& log) {
    const auto bytes = midi::export_midi(doc);
    EXPECT_TRUE(bytes);
    const std::filesystem::path file = dir / "song.mid";
    write(file, bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    return musescore(file, dir / "song.mid.mscore3.mid", log);
}

std::filesystem::path musescore_of_musicxml(const score::ScoreDocument& doc,
                                            const std::filesystem::path& dir,
                                            const std::filesystem::path& log) {
    const std::filesystem::path file = dir / "song.musicxml";
    write(file, surface::musicxml::score_to_musicxml(doc));
    return musescore(file, dir / "song.musicxml.mscore3.mid", log);
}

// musicxml2ly's score with its MIDI block switched on, not the score its
// `--midi` writes: that one plays the parts one after the other, and
// `\articulate` shortens every note.
std::filesystem::path lilypond_of_musicxml(const score::ScoreDocument& doc,
                                           const std::filesystem::path& dir,
                                           const std::filesystem::path& log) {
    const std::vector<std::string> programs = needed_programs({"musicxml2ly", "lilypond"});
    write(dir / "song.musicxml", surface::musicxml::score_to_musicxml(doc));
    if (run(programs[0], {"-o", "song.ly", "song.musicxml"}, log, dir) != 0) {
        return {};
    }
    std::string ly = text_of(dir / "song.ly");
    // Each note written with its own value ("c2."), never scaled ("c4*3").
    EXPECT_EQ(ly.find('*'), std::string::npos) << ly;
    const std::string_view commented = "%  \\midi ";
    const std::size_t midi = ly.find(commented);
    if (midi == std::string::npos) {
        write(log, "musicxml2ly wrote no MIDI block to switch on:\n" + ly);
        return {};
    }
    ly.replace(midi, commented.size(), "\\midi ");
    write(dir / "song.ly", ly);
    std::filesystem::remove(dir / "song.midi");
    if (run(programs[1], {"-s", "-o", "song", "song.ly"}, log, dir) != 0) {
        return {};
    }
    return dir / "song.midi";
}

// MuseScore ends a song with its last measure of notes: a tempo change
// after the last note is not in its MIDI.
const Departure kMuseScoreDropsTheLastTempo = {"TempoChangesAwayFromNotes", {"100@0", "150@960"}};

// MuseScore ends each note a tick early where it plays it.
const testing::ReaderGap kMuseScoreGap = {"mscore3", 1};

TEST(outside_readers, DISABLED_MuseScoreReadsOurMidi) {
    check_reader(musescore_of_midi, kMuseScoreGap, {kMuseScoreDropsTheLastTempo});
}

TEST(outside_readers, DISABLED_MuseScoreReadsOurMusicXml) {
    check_reader(musescore_of_musicxml, kMuseScoreGap, {kMuseScoreDropsTheLastTempo});
}

// musicxml2ly puts a direction before the next note or rest: a tempo change
// inside a note comes where that note ends.
TEST(outside_readers, DISABLED_LilypondReadsOurMusicXml) {
    check_reader(lilypond_of_musicxml, {"lilypond", 0},
                 {{"TwoVoicesWithTempoChanges", {"120@0", "96@960", "75@2880"}}});
}

// A melody tied over a bar line, imported as the import dialog imports a
// MusicXML file (Auto slur melisma and Filter unvoiced notes on) and
// exported: MuseScore plays the tied note once, for its whole length, and
// engraves no "-" word.
TEST(outside_readers, DISABLED_MuseScorePlaysATieAsOneNote) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-tie-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const auto imported = musicxml::MusicXmlAdapter().import_score(
        musicxml::testing_documents::bytes_of(musicxml::testing_documents::tie_over_a_bar_line()),
        testing::musicxml_dialog_options());
    ASSERT_TRUE(imported) << imported.error().message;
    ASSERT_EQ(imported->document.notes.size(), 4U);
    ASSERT_EQ(imported->document.notes[2].lyric, "-");

    const std::filesystem::path log = dir / "log";
    const std::filesystem::path midi = musescore_of_musicxml(imported->document, dir, log);
    ASSERT_FALSE(midi.empty()) << text_of(log);
    const std::string bytes = text_of(midi);
    const std::vector<testing::Heard> notes = testing::heard(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const std::vector<testing::Heard> expected = {
        {0, 0, 960, 72}, {0, 960, 1440, 74}, {0, 2400, 480, 76}};
    EXPECT_EQ(testing::heard_within(notes, expected, kMuseScoreGap),
              testing::heard_within(expected));

    // MuseScore's own MusicXML of the file: the words it engraves.
    const std::string engraved =
        text_of(musescore(dir / "song.musicxml", dir / "song.mscore3.musicxml", log));
    ASSERT_FALSE(engraved.empty()) << text_of(log);
    EXPECT_EQ(engraved.find("<text>-</text>"), std::string::npos) << engraved;
    EXPECT_NE(engraved.find("<text>li</text>"), std::string::npos) << engraved;
    std::filesystem::remove_all(dir);
}

// The words of each `\lyricmode` block of a LilyPond score, in order:
// neither commands ("\skip1", "\set ignoreMelismata = ##t") nor hyphens and
// extenders.
std::vector<std::string> lyricmode_words(const std::string& ly) {
    std::vector<std::string> words;
    const std::regex command(R"(\\set [^=]*= ##[tf]|\\[A-Za-z]+[0-9.]*)");
    for (std::size_t at = ly.find("\\lyricmode {"); at != std::string::npos;
         at = ly.find("\\lyricmode {", at + 1)) {
        const std::size_t open = ly.find('{', at) + 1;
        std::istringstream block(
            std::regex_replace(ly.substr(open, ly.find('}', open) - open), command, " "));
        for (std::string word; block >> word;) {
            if (word != "--" && word != "__") {
                words.push_back(word);
            }
        }
    }
    return words;
}

// MuseScore's score of English words cut into syllables and a melisma,
// imported as the import dialog imports it and exported as MusicXML:
// musicxml2ly sings every syllable, in order.
TEST(outside_readers, DISABLED_LilypondSingsEverySyllable) {
    const std::string musicxml2ly = needed_programs({"musicxml2ly"})[0];
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-syllables-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto imported = testing::imported_musicxml_file(
        std::string(VELMORA_TEST_DATA_DIR) + "/notation/mscore3_hyphenated_words.musicxml");
    ASSERT_TRUE(imported) << imported.error().display();
    const auto xml =
        IoRegistry::with_builtins().export_score(imported->document, FormatHint::MusicXml{});
    ASSERT_TRUE(xml) << xml.error().display();
    write(dir / "song.musicxml", std::string(xml->bytes.begin(), xml->bytes.end()));
    ASSERT_EQ(run(musicxml2ly, {"-o", "song.ly", "song.musicxml"}, dir / "log", dir), 0)
        << text_of(dir / "log");
    const std::string ly = text_of(dir / "song.ly");
    EXPECT_EQ(lyricmode_words(ly),
              (std::vector<std::string>{"When", "the", "sha", "dows", "grow", "long", "we", "sing",
                                        "a", "gain", "to", "ge", "ther"}))
        << ly;
    std::filesystem::remove_all(dir);
}

// A hand-written score whose word "when" opens a slur over "the" to a note
// without a word, imported as the import dialog imports it (the melisma
// inference opens a second slur at "the") and exported as MusicXML:
// MuseScore reads one slur, from "when" to that note, and says nothing.
TEST(outside_readers, DISABLED_MuseScoreReadsAWordUnderASlurAsOneSlur) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-slur-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const auto imported = testing::imported_musicxml_file(std::string(VELMORA_TEST_DATA_DIR) +
                                                          "/musicxml/word_under_a_slur.musicxml");
    ASSERT_TRUE(imported) << imported.error().display();
    write(dir / "song.musicxml", surface::musicxml::score_to_musicxml(imported->document));
    const std::string engraved =
        text_of(musescore(dir / "song.musicxml", dir / "song.mscore3.musicxml", dir / "log"));
    ASSERT_FALSE(engraved.empty()) << text_of(dir / "log");
    const auto read = musicxml::import_musicxml(
        std::span(reinterpret_cast<const std::uint8_t*>(engraved.data()), engraved.size()));
    ASSERT_TRUE(read) << read.error().display();
    std::vector<std::string> slurred;
    for (const score::Note& n : read->document.notes) {
        if (n.slur) {
            slurred.push_back(fmt::format("{} {} {}", n.midi, n.lyric.value_or("(no word)"),
                                          *n.slur == score::SlurEdge::Start ? "(" : ")"));
        }
    }
    EXPECT_EQ(slurred, (std::vector<std::string>{"81 when (", "84 (no word) )"})) << engraved;
    std::filesystem::remove_all(dir);
}

// Each channel's lyrics, in note order, channels in order.
std::vector<std::vector<std::string>> lyrics_by_channel(const score::ScoreDocument& doc) {
    std::map<std::uint8_t, std::vector<std::string>> by_channel;
    for (const score::Note& n : doc.notes) {
        if (n.lyric) {
            by_channel[n.channel.value].push_back(*n.lyric);
        }
    }
    std::vector<std::vector<std::string>> out;
    out.reserve(by_channel.size());
    for (auto& [channel, words] : by_channel) {
        out.push_back(std::move(words));
    }
    return out;
}

// Our MIDI of every song as midicsv lists it, each track's Lyric events in
// order, and as MuseScore reads it (its MusicXML of our MIDI, read by our
// importer): each voice sings its own words.
TEST(outside_readers, DISABLED_EachVoiceOfOurMidiKeepsItsWords) {
    const std::vector<std::string> programs = needed_programs({"midicsv", "mscore3"});
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-words-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (const RoundTripSong& song : testing::round_trip_songs()) {
        const auto bytes = midi::export_midi(song.document);
        ASSERT_TRUE(bytes);
        const std::filesystem::path file = dir / "song.mid";
        write(file, std::string(bytes->begin(), bytes->end()));
        const std::vector<std::vector<std::string>> expected = lyrics_by_channel(song.document);

        const std::filesystem::path csv = dir / "song.csv";
        ASSERT_EQ(run(programs[0], {file.string()}, csv), 0) << song.name;
        std::map<int, std::vector<std::string>> tracks;
        std::istringstream lines(text_of(csv));
        for (std::string line; std::getline(lines, line);) {
            const std::string_view lyric = ", Lyric_t, \"";
            if (const std::size_t at = line.find(lyric); at != std::string::npos) {
                tracks[std::stoi(line)].push_back(
                    test_support::midicsv_unquoted(std::string_view(line).substr(
                        at + lyric.size(), line.size() - at - lyric.size() - 1)));
            }
        }
        std::vector<std::vector<std::string>> listed;
        listed.reserve(tracks.size());
        for (auto& [track, words] : tracks) {
            listed.push_back(std::move(words));
        }
        EXPECT_EQ(listed, expected) << song.name << " listed by midicsv";

        const std::string read = text_of(musescore(file, dir / "song.mid.musicxml", dir / "log"));
        const auto imported = musicxml::import_musicxml(
            std::span(reinterpret_cast<const std::uint8_t*>(read.data()), read.size()));
        ASSERT_TRUE(imported) << song.name << ": " << text_of(dir / "log");
        EXPECT_EQ(lyrics_by_channel(imported->document), expected)
            << song.name << " read by mscore3";
    }
    std::filesystem::remove_all(dir);
}

// Songs as abc2midi writes them: a track per voice, the melody's syllables
// as Text events, a first track without notes and each voice's track
// labelled "note track" or "notes/lyric track", and every note, word and
// tempo change a tick late.
struct AbcSong {
    const char* name;
    std::string abc;
    // The notes on the grid at 480 per quarter, "channel:key start-end 'word'".
    std::vector<std::string> notes;
    std::vector<std::string> tempo;
    // Each worded voice's words, in order.
    std::vector<std::vector<std::string>> words;
};

const std::vector<AbcSong>& abc_songs() {
    static const std::vector<AbcSong> songs = {
        // Dotted notes, a triplet, a tie over a bar line, a 3/4 bar and a
        // tempo change; the bass has no words.
        {"two voices",
         "X:1\n"
         "T:Grid song\n"
         "M:4/4\n"
         "L:1/8\n"
         "Q:1/4=90\n"
         "K:G\n"
         "V:1\n"
         "G2 A2 B3 c | d4 (3Bcd e2- | [M:3/4] e2 d2 B2 | [M:4/4] [Q:1/4=120] A6 G2 | G8 |]\n"
         "w: Hel-lo my dear friend come and sing with_ me to-day we go\n"
         "V:2\n"
         "G,,4 D,4 | G,,4 D,4 | [M:3/4] C,6 | [M:4/4] D,4 G,,4 | G,,8 |]\n",
         {"0:67 0-480 'Hel'",      "0:69 480-960 'lo'",       "0:71 960-1680 'my'",
          "0:72 1680-1920 'dear'", "0:74 1920-2880 'friend'", "0:71 2880-3040 'come'",
          "0:72 3040-3200 'and'",  "0:74 3200-3360 'sing'",   "0:76 3360-4320 'with'",
          "0:74 4320-4800 'me'",   "0:71 4800-5280 'to'",     "0:69 5280-6720 'day'",
          "0:67 6720-7200 'we'",   "0:67 7200-9120 'go'",     "1:43 0-960",
          "1:50 960-1920",         "1:43 1920-2880",          "1:50 2880-3840",
          "1:48 3840-5280",        "1:50 5280-6240",          "1:43 6240-7200",
          "1:43 7200-9120"},
         {"90.00009000009@0", "120@5280"},
         {{"Hel", "lo", "my", "dear", "friend", "come", "and", "sing", "with", "me", "to", "day",
           "we", "go"}}},
        // Three voices entering after rests, the bass first and without
        // words: abc2midi's "note track" in its first track is no word.
        {"three voices after rests",
         text_of(testing::kFixtureSources + "trio_after_rests.abc"),
         testing::kTrioAfterRestsNotes,
         {"84.000084000084@0"},
         {{"When", "the", "day", "is", "long", "and", "the", "sha", "dows", "fall", "come", "home"},
          {"and", "the", "sha", "dows", "fall", "come", "home", "to", "rest"}}},
    };
    return songs;
}

// midicsv's listing of a MIDI file: each note "part:key start+length" (the
// part the n-th track holding notes) and each track's Lyric events.
struct Listing {
    std::vector<std::string> notes;
    std::vector<std::vector<std::string>> words;
};

Listing listed_by_midicsv(const std::string& midicsv, const std::filesystem::path& file,
                          const std::filesystem::path& dir) {
    const std::filesystem::path csv = dir / "listing.csv";
    EXPECT_EQ(run(midicsv, {file.string()}, csv), 0) << text_of(csv);
    std::istringstream lines(text_of(csv));
    std::map<int, std::size_t> parts;
    std::map<std::pair<int, std::string>, long> sounding;  // (track, "channel key") → tick
    std::vector<testing::Heard> heard;
    std::map<int, std::vector<std::string>> words;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        }
        if (fields.size() < 3) {
            continue;
        }
        const int track = std::stoi(fields[0]);
        const long tick = std::stol(fields[1]);
        if (fields[2] == "Lyric_t") {
            const std::size_t quote = line.find('"');
            words[track].push_back(
                test_support::midicsv_unquoted(line.substr(quote + 1, line.size() - quote - 2)));
        } else if ((fields[2] == "Note_on_c" || fields[2] == "Note_off_c") && fields.size() >= 6) {
            const std::pair<int, std::string> slot = {track, fields[3] + " " + fields[4]};
            if (fields[2] == "Note_on_c" && fields[5] != "0") {
                parts.emplace(track, parts.size());
                sounding[slot] = tick;
            } else if (const auto on = sounding.find(slot); on != sounding.end()) {
                heard.push_back({parts[track], static_cast<std::uint64_t>(on->second),
                                 static_cast<std::uint64_t>(tick - on->second),
                                 std::stoi(fields[4])});
                sounding.erase(on);
            }
        }
    }
    std::ranges::sort(heard);
    Listing out{testing::heard_within(heard), {}};
    for (const auto& [track, list] : words) {
        out.words.push_back(list);
    }
    return out;
}

// Every `<text>` of a MusicXML file, in order.
std::vector<std::string> texts_of(std::string_view xml) {
    std::vector<std::string> out;
    const std::string_view open = "<text>";
    for (std::size_t at = xml.find(open); at != std::string_view::npos;
         at = xml.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        out.emplace_back(xml.substr(from, xml.find("</text>", from) - from));
    }
    return out;
}

// An abc2midi song imported as File › Import score… imports it (all
// channels, the dialog's Auto slur melisma on) comes in on the grid with each
// voice's own words, and Export MIDI… and Export MusicXML… write it so that
// midicsv, MuseScore and musicxml2ly read every note at its start and
// length (no 1024th, no scaled value) and every word on its note.
TEST(outside_readers, DISABLED_AnAbcSongComesInOnTheGridAndGoesOutAsWritten) {
    const std::vector<std::string> programs =
        needed_programs({"abc2midi", "midicsv", "mscore3", "musicxml2ly"});
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-abc-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (const AbcSong& song : abc_songs()) {
        write(dir / "song.abc", song.abc);
        ASSERT_EQ(run(programs[0], {"song.abc", "-o", "song.mid"}, dir / "abc2midi.txt", dir), 0)
            << song.name << ": " << text_of(dir / "abc2midi.txt");
        const std::string file = text_of(dir / "song.mid");

        const IoRegistry registry = IoRegistry::with_builtins();
        ImportOptions options;
        options.hint = FormatHint::Midi{};
        options.auto_slur_melisma = true;
        auto imported = registry.import_score(
            std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), options);
        ASSERT_TRUE(imported) << song.name << ": " << imported.error().display();
        const score::ScoreDocument& doc = imported->document;
        EXPECT_EQ(testing::notes_of(doc), song.notes) << song.name;
        EXPECT_EQ(tempo_of(doc), song.tempo) << song.name;

        const std::vector<testing::Heard> expected = testing::heard(doc);
        auto midi = registry.export_score(doc, FormatHint::Midi{});
        ASSERT_TRUE(midi) << song.name << ": " << midi.error().display();
        write(dir / "export.mid", std::string(midi->bytes.begin(), midi->bytes.end()));
        const Listing listing = listed_by_midicsv(programs[1], dir / "export.mid", dir);
        EXPECT_EQ(listing.notes, testing::heard_within(expected))
            << song.name << " listed by midicsv";
        EXPECT_EQ(listing.words, song.words) << song.name << " listed by midicsv";

        auto xml = registry.export_score(doc, FormatHint::MusicXml{});
        ASSERT_TRUE(xml) << song.name << ": " << xml.error().display();
        const std::string written(xml->bytes.begin(), xml->bytes.end());
        EXPECT_EQ(written.find("1024th"), std::string::npos) << written;
        std::vector<std::string> words;
        for (const std::vector<std::string>& voice : song.words) {
            words.insert(words.end(), voice.begin(), voice.end());
        }
        EXPECT_EQ(texts_of(written), words) << song.name << ": " << written;
        write(dir / "export.musicxml", written);
        const std::string bytes = text_of(
            musescore(dir / "export.musicxml", dir / "export.musicxml.mid", dir / "mscore3.txt"));
        EXPECT_EQ(testing::heard_within(
                      testing::heard(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size())),
                      expected, kMuseScoreGap),
                  testing::heard_within(expected))
            << song.name << " read by mscore3: " << text_of(dir / "mscore3.txt");
        ASSERT_EQ(
            run(programs[3], {"-o", "export.ly", "export.musicxml"}, dir / "musicxml2ly.txt", dir),
            0)
            << song.name << ": " << text_of(dir / "musicxml2ly.txt");
        // Each note written with its own value ("c2."), never scaled
        // ("c4*3"); a rest of whole bars is "R1*2".
        const std::string ly = text_of(dir / "export.ly");
        EXPECT_FALSE(std::regex_search(ly, std::regex(R"([a-gr](is|es)*[',]*[0-9]+\.*\*[0-9])")))
            << song.name << ": " << ly;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::im_export
