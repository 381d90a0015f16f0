// A singer's scores in and out of the editor program: a song of three
// voices written by abc2midi (a track per voice, two with their own words,
// a 3/4 bar in 4/4, everything a tick late) imported whole, then written
// through File › Import / export › Export MIDI… and Export MusicXML… and
// read by midicsv, MuseScore (mscore3) and musicxml2ly.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/test_support/midicsv_text.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app::session {
namespace {

// Dotted notes, a triplet, ties over bar lines, a 3/4 bar in 4/4 and a
// tempo change; abc2midi writes every note, word and tempo a tick late,
// and the third voice without words (its track labelled "note track").
constexpr std::string_view kTrio =
    "X:1\n"
    "T:Velmora trio\n"
    "M:4/4\n"
    "L:1/8\n"
    "Q:1/4=100\n"
    "K:C\n"
    "V:1\n"
    "C2 D2 E3 F | G4 (3ABc d2- | [M:3/4] d2 c2 B2 | [M:4/4] [Q:1/4=80] A6 G2 | c8 |]\n"
    "w: m\u00f9a xu\u00e2n \u0111\u1ebfn r\u1ed3i em \u01a1i n\u1eafng v\u00e0ng tr\u00ean_ "
    "\u0111\u1ed3i cao l\u1eafm nh\u00e9 anh\n"
    "V:2\n"
    "E,4 F,3 G, | A,4 B,4- | [M:3/4] B,2 C4 | [M:4/4] D6 E2 | E8 |]\n"
    "w: a e i o u_ y la li lo\n"
    "V:3\n"
    "C,8 | G,,8 | [M:3/4] C,6 | [M:4/4] F,4 G,4 | C,8 |]\n";

// Each voice's words, in its time order; the third has none.
const std::vector<std::string> kWords[] = {
    {"m\u00f9a", "xu\u00e2n", "\u0111\u1ebfn", "r\u1ed3i", "em", "\u01a1i", "n\u1eafng",
     "v\u00e0ng", "tr\u00ean", "\u0111\u1ed3i", "cao", "l\u1eafm", "nh\u00e9", "anh"},
    {"a", "e", "i", "o", "u", "y", "la", "li", "lo"},
};

// The song's notes on the grid at 480 per quarter, as a player hears them:
// "voice:key start+length", the voice the n-th part (track) holding notes.
const std::vector<std::string> kNotes = {
    "0:60 0+480",     "0:62 480+480",   "0:64 960+720",   "0:65 1680+240",  "0:67 1920+960",
    "0:69 2880+160",  "0:71 3040+160",  "0:72 3200+160",  "0:74 3360+960",  "0:72 4320+480",
    "0:71 4800+480",  "0:69 5280+1440", "0:67 6720+480",  "0:72 7200+1920", "1:52 0+960",
    "1:53 960+720",   "1:55 1680+240",  "1:57 1920+960",  "1:59 2880+1440", "1:60 4320+960",
    "1:62 5280+1440", "1:64 6720+480",  "1:64 7200+1920", "2:48 0+1920",    "2:43 1920+1920",
    "2:48 3840+1440", "2:53 5280+960",  "2:55 6240+960",  "2:48 7200+1920"};

// Each sung word at its note: "voice@start word", sorted.
std::vector<std::string> sung_words() {
    std::vector<std::string> out;
    for (std::size_t voice = 0; voice < std::size(kWords); ++voice) {
        std::size_t word = 0;
        for (const std::string& note : kNotes) {
            if (note.starts_with(std::to_string(voice) + ":")) {
                const std::string start = note.substr(note.find(' ') + 1);
                out.push_back(std::to_string(voice) + "@" + start.substr(0, start.find('+')) + " " +
                              kWords[voice][word++]);
            }
        }
    }
    std::ranges::sort(out);
    return out;
}

// The tempo map at 480 per quarter, "tick: µs per quarter".
const std::vector<std::string> kTempo = {"0: 600000", "5280: 750000"};

// midicsv's listing of a MIDI file: every note as in `kNotes`, the sung
// words as in `sung_words` and the tempo changes as in `kTempo`.
struct Listing {
    std::vector<std::string> notes;
    std::vector<std::string> words;
    std::vector<std::string> tempo;
};

Listing listing_of(const std::string& csv) {
    Listing out;
    std::map<int, std::size_t> voices;                  // track → voice
    std::map<std::string, long> sounding;               // "track channel key" → start
    std::map<std::pair<int, long>, std::string> lyric;  // (track, tick) → word
    std::vector<std::tuple<std::size_t, long, long, int>> notes;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field.substr(std::min(field.find_first_not_of(' '), field.size())));
        }
        if (fields.size() < 4) {
            continue;
        }
        const int track = std::stoi(fields[0]);
        const long tick = std::stol(fields[1]);
        if (fields[2] == "Tempo") {
            out.tempo.push_back(fields[1] + ": " + fields[3]);
        } else if (fields[2] == "Lyric_t") {
            const std::size_t quote = line.find('"');
            lyric[{track, tick}] =
                test_support::midicsv_unquoted(line.substr(quote + 1, line.size() - quote - 2));
        } else if ((fields[2] == "Note_on_c" || fields[2] == "Note_off_c") && fields.size() >= 6) {
            const std::string slot = fields[0] + " " + fields[3] + " " + fields[4];
            if (fields[2] == "Note_on_c" && fields[5] != "0") {
                voices.emplace(track, voices.size());
                sounding[slot] = tick;
            } else if (const auto on = sounding.find(slot); on != sounding.end()) {
                notes.emplace_back(voices[track], on->second, tick - on->second,
                                   std::stoi(fields[4]));
                if (const auto word = lyric.find({track, on->second}); word != lyric.end()) {
                    out.words.push_back(std::to_string(voices[track]) + "@" +
                                        std::to_string(on->second) + " " + word->second);
                }
                sounding.erase(on);
            }
        }
    }
    std::ranges::sort(notes);
    for (const auto& [voice, start, length, key] : notes) {
        out.notes.push_back(fmt::format("{}:{} {}+{}", voice, key, start, length));
    }
    std::ranges::sort(out.words);
    return out;
}

// The notes with a note of the song a tick longer written as that note:
// MuseScore ends each note it plays a tick early.
std::vector<std::string> within_a_tick(std::vector<std::string> notes) {
    for (std::string& note : notes) {
        const std::size_t plus = note.find('+');
        const std::string longer =
            note.substr(0, plus + 1) + std::to_string(std::stol(note.substr(plus + 1)) + 1);
        if (std::ranges::find(kNotes, longer) != kNotes.end()) {
            note = longer;
        }
    }
    return notes;
}

// The words of a MusicXML file as our importer reads them: "voice@start
// word", sorted, the voice the part's place among the parts with notes.
std::vector<std::string> words_in(const im_export::musicxml::MusicXmlImport& read) {
    std::map<std::uint8_t, std::size_t> voices;
    for (const score::Note& n : read.document.notes) {
        voices.emplace(n.channel.value, 0);
    }
    std::size_t next = 0;
    for (auto& [channel, voice] : voices) {
        voice = next++;
    }
    std::vector<std::string> out;
    for (const score::Note& n : read.document.notes) {
        if (n.lyric) {
            out.push_back(fmt::format("{}@{} {}", voices[n.channel.value],
                                      n.start_tick * 480 / std::max(read.document.ppq, 1u),
                                      *n.lyric));
        }
    }
    std::ranges::sort(out);
    return out;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    auto text = base::read_file(file);
    EXPECT_TRUE(text.has_value()) << file;
    return text ? std::vector<std::uint8_t>(text->begin(), text->end())
                : std::vector<std::uint8_t>();
}

class SessionScoreExchange : public SessionFixture {
  protected:
    // Once the export wrote `file`, a new one (in one piece: the file is
    // replaced whole). The status line's "Exported …" may give way to a preview's
    // text within a frame on a loaded machine.
    static void expect_written(const fs::path& file) {
        EXPECT_TRUE(ui_testing::poll_until(
            [&] {
                std::error_code error;
                const auto size = fs::file_size(file, error);
                return !error && size > 0;
            },
            30s))
            << file;
    }

    // The output of `command`, run in the test's folder.
    std::string output_of(const std::string& command) const {
        const fs::path out = folder / "command.txt";
        const std::string line =
            "cd " + folder.path().string() + " && " + command + " > " + out.string() + " 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command << "\n" << ui_testing::read_text(out);
        return ui_testing::read_text(out);
    }
};

TEST_F(SessionScoreExchange, ImportEachVoiceWithItsWordsAndExportTheScore) {
    const fs::path mid = abc_midi(kTrio, "trio");
    start();
    expect_status("Loaded demo", 10s);

    // Imported whole: the dropped 3/4 bar is told, and the lyrics panel
    // offers the active (first) voice its own words only.
    zenity.answer(mid.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.source"));
    ASSERT_NO_FATAL_FAILURE(click("import.source.all"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    ASSERT_NO_FATAL_FAILURE(expect_status(
        "meter changes dropped: the project keeps one time signature, 4/4, the last in the file",
        30s));
    std::string first_voice;
    for (const std::string& word : kWords[0]) {
        first_voice += (first_voice.empty() ? "" : " ") + word;
    }
    auto panel = program->wait_text("lyrics.text", first_voice, 10s);
    ASSERT_TRUE(panel.has_value()) << panel.error();
    EXPECT_EQ(panel->text, first_voice);

    // MuseScore runs without a display; its folder of its own.
    const fs::path runtime = folder / "mscore3-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string mscore3 =
        "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + runtime.string() + " mscore3 -o ";

    // Export MIDI…: a track per voice with its own words, every note on the
    // grid, as midicsv lists it; MuseScore plays the same notes and reads
    // each voice's words.
    const fs::path midi = folder / "song.mid";
    zenity.answer(midi.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "export_midi", "import_export"));
    ASSERT_NO_FATAL_FAILURE(expect_written(midi));
    const Listing ours = listing_of(output_of("midicsv song.mid"));
    EXPECT_EQ(ours.notes, kNotes) << "song.mid listed by midicsv";
    EXPECT_EQ(ours.words, sung_words()) << "song.mid listed by midicsv";
    EXPECT_EQ(ours.tempo, kTempo) << "song.mid listed by midicsv";
    (void)output_of(mscore3 + "song.mid.musicxml song.mid");
    auto midi_read = im_export::musicxml::import_musicxml(bytes_of(folder / "song.mid.musicxml"));
    ASSERT_TRUE(midi_read.has_value()) << midi_read.error().message;
    EXPECT_EQ(words_in(*midi_read), sung_words()) << "song.mid read by mscore3";

    // Export MusicXML…: a part per voice with its words; MuseScore plays
    // every note at its start with its length and reads each voice's words;
    // musicxml2ly writes each note's own value, none scaled.
    const fs::path xml = folder / "song.musicxml";
    zenity.answer(xml.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "export_musicxml", "import_export"));
    ASSERT_NO_FATAL_FAILURE(expect_written(xml));
    const std::string written = ui_testing::read_text(xml);
    EXPECT_EQ(written.find("1024th"), std::string::npos) << written;
    (void)output_of(mscore3 + "song.musicxml.mid song.musicxml");
    const Listing played = listing_of(output_of("midicsv song.musicxml.mid"));
    EXPECT_EQ(within_a_tick(played.notes), kNotes) << "song.musicxml played by mscore3";
    EXPECT_EQ(played.tempo, kTempo) << "song.musicxml played by mscore3";
    (void)output_of(mscore3 + "song.musicxml.musicxml song.musicxml");
    auto xml_read =
        im_export::musicxml::import_musicxml(bytes_of(folder / "song.musicxml.musicxml"));
    ASSERT_TRUE(xml_read.has_value()) << xml_read.error().message;
    EXPECT_EQ(words_in(*xml_read), sung_words()) << "song.musicxml read by mscore3";
    (void)output_of("musicxml2ly -o song.ly song.musicxml");
    const std::string ly = ui_testing::read_text(folder / "song.ly");
    EXPECT_EQ(ly.find('*'), std::string::npos) << ly;
    for (const std::vector<std::string>& words : kWords) {
        for (const std::string& word : words) {
            EXPECT_NE(ly.find(word), std::string::npos) << word << "\n" << ly;
        }
    }
}

}  // namespace
}  // namespace velmora::app::session
