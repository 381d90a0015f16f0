/*
 * Exports a fixed set of scores with score_to_musicxml, writes each to a file in a temporary
 * directory and has xmllint read it. A score passes when the program exits with 0 and the log
 * handed to run() is empty. The test's DISABLED_ prefix makes GoogleTest skip it unless disabled
 * tests are asked for.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "outside_programs.hpp"
#include "velmora/surface/musicxml/score_to_musicxml.hpp"

namespace velmora::im_export::musicxml {
namespace {

using testing::needed_programs;
using testing::run;

score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t key,
                 std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = key;
    n.channel = score::MidiChannel{channel};
    return n;
}

// Fixed documents covering every part of the export template, and texts
// with characters XML 1.0 forbids, as a MIDI file can carry them.
std::vector<score::ScoreDocument> documents() {
    std::vector<score::ScoreDocument> docs(5);
    docs[0].name = "Tom & Jerry's <song>";
    // In 4/4 at 480 ticks a quarter the first note crosses the bar line at 1920, the second those
    // at 3840 and 5760. Keys 0 and 127 are the ends of the MIDI range.
    docs[1].notes = {note(1, 1800, 2100, 61), note(2, 2100, 7000, 0), note(3, 7000, 7480, 127)};
    docs[1].notes[0].lyric = "l\"a";
    docs[1].notes[0].slur = score::SlurEdge::Start;
    docs[1].notes[1].phoneme_override = "m,i";
    docs[1].notes[1].accent = true;
    docs[1].notes[1].breath = true;
    docs[1].notes[1].staccato = true;
    docs[1].notes[2].lyric = "";
    docs[1].notes[2].slur = score::SlurEdge::Stop;
    docs[2].time_beats = 6;
    docs[2].time_beat_type = 8;
    docs[2].replace_tempo_map({{0, 97.5}, {240, 80.0}});
    docs[2].notes = {note(1, 0, 480, 60, 0), note(2, 0, 480, 64, 1), note(3, 960, 1440, 67)};
    docs[3].ppq = 0;
    docs[3].time_beats = 0;
    docs[3].tempo_bpm = 0.0;
    docs[3].notes = {note(1, 0, 0, 60)};
    // The length 13 takes in the closing \0, where a plain C string would end. The last three
    // bytes are U+FFFF in UTF-8, forbidden in XML 1.0 too.
    docs[4].name = std::string("Track\x01 name\x1F\0", 13) + "\xEF\xBF\xBF";
    docs[4].notes = {note(1, 0, 480, 60), note(2, 480, 960, 62)};
    docs[4].notes[0].lyric = "la\x01";
    docs[4].notes[1].lyric = "\x0Bli\tlo\xEF\xBF\xBE";
    return docs;
}

// Registered by hand with the label `interop`.
TEST(musicxml_export_interop, DISABLED_XmllintReadsEveryExport) {
    const std::string xmllint = needed_programs({"xmllint"})[0];
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-musicxml-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int index = 0;
    for (const score::ScoreDocument& doc : documents()) {
        const std::filesystem::path file = dir / ("export" + std::to_string(index++) + ".musicxml");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // xmllint opens it.
        std::ofstream(file, std::ios::binary) << surface::musicxml::score_to_musicxml(doc);
        const std::filesystem::path log = dir / "xmllint.log";
        // Without --noout xmllint would print the document itself, and the log could not be
        // expected to be empty.
        EXPECT_EQ(run(xmllint, {"--noout", "--nonet", file.string()}, log), 0) << file;
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(said, "") << file;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::im_export::musicxml
