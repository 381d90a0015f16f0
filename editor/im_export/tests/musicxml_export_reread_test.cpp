#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixture_files.hpp"
#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

namespace velmora::im_export::musicxml {
namespace {

score::Note note(std::uint32_t start, std::uint32_t end, std::uint8_t key,
                 std::uint8_t channel = 0) {
    score::Note n;
    n.start_tick = start;
    n.end_tick = end;
    n.midi = key;
    n.channel = score::MidiChannel{channel};
    return n;
}

// What our reader makes of an export: (start, end, key) and the lyrics, in
// note order.
struct Reread {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> spans;
    std::vector<std::string> lyrics;
};

Reread reread(const score::ScoreDocument& doc) {
    const auto exported = MusicXmlAdapter().export_score(doc, FormatHint::MusicXml{});
    EXPECT_TRUE(exported.has_value());
    const auto back = import_musicxml(exported->bytes);
    EXPECT_TRUE(back.has_value()) << back.error().message;
    Reread out;
    for (const score::Note& n : back->document.notes) {
        out.spans.emplace_back(n.start_tick, n.end_tick, n.midi);
        out.lyrics.push_back(n.lyric.value_or("(none)"));
    }
    return out;
}

// The notes with a slur edge, in note order: "key lyric (" or "key lyric )".
std::vector<std::string> slurred(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    for (const score::Note& n : doc.notes) {
        if (n.slur) {
            out.push_back(std::to_string(n.midi) + " " + n.lyric.value_or("(none)") +
                          (*n.slur == score::SlurEdge::Start ? " (" : " )"));
        }
    }
    return out;
}

TEST(musicxml_export_reread, OverlapDoesNotShiftLaterNotes) {
    score::ScoreDocument doc;
    doc.notes = {note(0, 480, 60, 0), note(0, 480, 64, 1), note(960, 1440, 67, 0)};
    // In note order: the second channel comes back from the second part.
    EXPECT_EQ(reread(doc).spans, (std::vector<std::tuple<std::uint32_t, std::uint32_t, int>>{
                                     {0, 480, 60}, {960, 1440, 67}, {0, 480, 64}}));
}

TEST(musicxml_export_reread, PiecesReadBackAsTheirNotes) {
    score::ScoreDocument doc;
    doc.name = "a & b";
    doc.time_beats = 6;
    doc.time_beat_type = 8;
    doc.tempo_bpm = 97.5;
    doc.notes = {note(1800, 2100, 61), note(2100, 4000, 0), note(4000, 4001, 127)};
    doc.notes[0].lyric = "l<a";
    doc.notes[1].phoneme_override = "m,i";
    doc.notes[2].lyric = "";
    const auto exported = MusicXmlAdapter().export_score(doc, FormatHint::MusicXml{});
    ASSERT_TRUE(exported.has_value());
    const auto back = import_musicxml(exported->bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->document.name, "a & b");
    EXPECT_EQ(back->document.time_beats, 6U);
    EXPECT_EQ(back->document.time_beat_type, 8U);
    EXPECT_EQ(back->document.tempo_map.at(0).bpm, 97.5);
    // Tied pieces come back as separate notes at the piece boundaries: at
    // the bar lines (1440, 2880) and between the written values of a piece
    // (an eighth and a 32nd; a quarter, an eighth and a 32nd; a half and a
    // triplet eighth).
    std::vector<std::pair<std::uint32_t, int>> starts;
    std::vector<std::string> lyrics;
    for (const score::Note& n : back->document.notes) {
        starts.emplace_back(n.start_tick, n.midi);
        lyrics.push_back(n.lyric.value_or("(none)"));
    }
    EXPECT_EQ(starts, (std::vector<std::pair<std::uint32_t, int>>{{1800, 61},
                                                                  {2040, 61},
                                                                  {2100, 0},
                                                                  {2580, 0},
                                                                  {2820, 0},
                                                                  {2880, 0},
                                                                  {3840, 0},
                                                                  {4000, 127}}));
    // An empty `text` element delivers no text: the empty lyric reads as none.
    EXPECT_EQ(lyrics, (std::vector<std::string>{"l<a", "(none)", "m,i", "(none)", "(none)",
                                                "(none)", "(none)", "(none)"}));
}

// A note of 1200 ticks over a bar line is written as tied values; read
// back through the import dialog's MusicXML defaults (auto slur on, notes
// without vocal text filtered), and with auto slur off, every piece stays:
// the ties mark the continuations, so none is dropped as unvoiced.
TEST(musicxml_export_reread, TiedValuesKeepTheWholeNote) {
    score::ScoreDocument doc;
    doc.notes = {note(1440, 2640, 60), note(2640, 3360, 62)};
    doc.notes[0].lyric = "la";
    doc.notes[1].lyric = "li";
    const auto exported = MusicXmlAdapter().export_score(doc, FormatHint::MusicXml{});
    ASSERT_TRUE(exported.has_value());
    for (const bool auto_slur : {true, false}) {
        const auto back = MusicXmlAdapter().import_score(
            exported->bytes, testing::musicxml_dialog_options(auto_slur));
        ASSERT_TRUE(back.has_value()) << back.error().message;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> spans;
        for (const score::Note& n : back->document.notes) {
            spans.emplace_back(n.start_tick, n.end_tick, n.midi);
        }
        EXPECT_EQ(spans, (std::vector<std::tuple<std::uint32_t, std::uint32_t, int>>{
                             {1440, 1920, 60}, {1920, 2640, 60}, {2640, 3360, 62}}))
            << "auto slur " << auto_slur;
    }
}

// A note whose length no notation can hold in a file of any size (a MIDI
// file at 1 tick a quarter with a 268-million-tick note imports as one) is
// refused with the measures it would need, at once, instead of writing
// gigabytes of tied whole notes. A long song still exports.
// A word under a slur whose note after it has none, imported as the
// import dialog imports it: the file's slur runs from "when", and the
// melisma inference opens a second one at "the" to that note. The export
// writes one slur, from "when" to the note without a word.
TEST(musicxml_export_reread, AWordUnderASlurIsOneSlur) {
    const auto imported = testing::imported_musicxml_file(std::string(VELMORA_TEST_DATA_DIR) +
                                                          "/musicxml/word_under_a_slur.musicxml");
    ASSERT_TRUE(imported) << imported.error().display();
    const std::vector<std::string> slurs = {"81 when (", "83 the (", "84 - )"};
    EXPECT_EQ(slurred(imported->document), slurs);
    const auto exported =
        MusicXmlAdapter().export_score(imported->document, FormatHint::MusicXml{});
    ASSERT_TRUE(exported);
    const auto back = import_musicxml(exported->bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(slurred(back->document), (std::vector<std::string>{"81 when (", "84 (none) )"}));
}

// A melody played in: its first bar on the grid, each of its 18 later notes
// 8 to 19 ticks late after a rest shorter than a 64th, as the MIDI import
// keeps them. The export says so in one warning, and writes every length
// exactly: our reader gives back each note.
TEST(musicxml_export_reread, APerformanceOffTheGridIsSaidAndWrittenExactly) {
    ImportOptions options;
    options.hint = FormatHint::Midi{};
    const IoRegistry registry = IoRegistry::with_builtins();
    const auto played = registry.import_score(
        testing::data_file(std::string(VELMORA_TEST_DATA_DIR) + "/midi/csvmidi_performance.mid"),
        options);
    ASSERT_TRUE(played) << played.error().display();
    const score::ScoreDocument& doc = played->document;
    ASSERT_EQ(doc.notes.size(), 22U);
    ASSERT_EQ(doc.notes[4].start_tick, 1932U);
    const auto exported = registry.export_score(doc, FormatHint::MusicXml{});
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->warnings.size(), 1U);
    EXPECT_EQ(exported->warnings[0].code, "off-grid-notes");
    EXPECT_EQ(exported->warnings[0].message,
              "18 notes are off the notation grid; the score shows them as tied short values");
    // The tied pieces joined again (no two notes of the melody meet on one
    // key).
    std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> joined;
    for (const auto& [start, end, key] : reread(doc).spans) {
        if (!joined.empty() && std::get<1>(joined.back()) == start &&
            std::get<2>(joined.back()) == key) {
            std::get<1>(joined.back()) = end;
        } else {
            joined.emplace_back(start, end, key);
        }
    }
    std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> spans;
    spans.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        spans.emplace_back(n.start_tick, n.end_tick, n.midi);
    }
    EXPECT_EQ(joined, spans);
}

TEST(MusicXmlExportSize, ASongTooLongToWriteIsRefusedAndALongOneIsWritten) {
    score::ScoreDocument huge;
    huge.ppq = 1;
    huge.notes = {note(0, 0x0FFFFFFF, 60)};
    const auto refused = MusicXmlAdapter().export_score(huge, FormatHint::MusicXml{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "the score runs to 67108864 measures; a MusicXML export writes at most 100000");

    score::ScoreDocument long_song;  // 2,000 bars of 4/4 at 480
    long_song.notes = {note(0, 480, 60), note(2000 * 1920 - 480, 2000 * 1920, 62)};
    const auto written = MusicXmlAdapter().export_score(long_song, FormatHint::MusicXml{});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_NE(
        std::string(written->bytes.begin(), written->bytes.end()).find("<measure number=\"2000\">"),
        std::string::npos);
}

}  // namespace
}  // namespace velmora::im_export::musicxml
