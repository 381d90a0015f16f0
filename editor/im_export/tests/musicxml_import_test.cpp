/*
 * Builds small MusicXML texts with the helpers of musicxml_documents.hpp, imports them and
 * compares the result with expected text. The table and several of the single tests go through
 * imported(), which feeds the bytes to import_musicxml; notes_of() and warnings_of() then print
 * the notes and warnings as lines. The tests after the table look at channel overflow, meter,
 * title, tempo, reader errors and the adapter's probe, import and export.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "musicxml_documents.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

namespace velmora::im_export::musicxml {
namespace {

using testing_documents::bytes_of;
using testing_documents::measure;
using testing_documents::note;
using testing_documents::partwise;
using testing_documents::rest;

// The value is the number of duration units in a quarter. With divisions(2) a unit is 480 / 2 =
// 240 ticks, so a duration of 1 lasts 240 ticks; a document without this element has its durations
// read as ticks.
std::string divisions(int value) {
    return "<attributes><divisions>" + std::to_string(value) + "</divisions></attributes>";
}

std::string voiced(char step, int duration, std::string_view voice, std::string_view more = "") {
    return note(step, 4, duration, "<voice>" + std::string(voice) + "</voice>" + std::string(more));
}

std::string slur_text(const std::optional<score::SlurEdge>& slur) {
    if (!slur) {
        return "";
    }
    return *slur == score::SlurEdge::Start ? " (" : " )";
}

// The notes in note order, one line each: "start-end key ch{channel}" and
// the lyric in quotes, the slur edge, the flags and the dynamic when set.
std::string notes_of(const score::ScoreDocument& doc) {
    std::string out;
    for (const score::Note& n : doc.notes) {
        out += std::to_string(n.start_tick) + "-" + std::to_string(n.end_tick) + " " +
               std::to_string(n.midi) + " ch" + std::to_string(n.channel.value);
        if (n.lyric) {
            out += " '" + *n.lyric + "'";
        }
        out += slur_text(n.slur);
        out += n.breath ? " breath" : "";
        out += n.accent ? " accent" : "";
        out += n.staccato ? " staccato" : "";
        out += n.dynamic ? " " + *n.dynamic : "";
        out += "\n";
    }
    return out;
}

// One line for each warning, in the order reported and with repeats kept, so a case can check how
// often a warning is raised.
std::string warnings_of(const std::vector<IoWarning>& warnings) {
    std::string out;
    for (const IoWarning& w : warnings) {
        out += w.code + ": " + w.message + "\n";
    }
    return out;
}

// For documents that should be readable. A failure is recorded without stopping, since
// GoogleTest's ASSERT macros need a function returning void; the caller then goes on with a
// default-constructed import.
MusicXmlImport imported(const std::string& doc) {
    auto result = import_musicxml(bytes_of(doc));
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result.value_or(MusicXmlImport{});
}

// One row of the table: the contents of each part element, and the exact text expected from
// notes_of() and warnings_of(). An empty warnings string is a claim too: the case fails if the
// import warns of anything.
struct ImportCase {
    const char* name;
    std::vector<std::string> parts;
    std::string notes;
    std::string warnings;
};

class musicxml_import : public testing::TestWithParam<ImportCase> {};

TEST_P(musicxml_import, Notes) {
    const MusicXmlImport result = imported(partwise(GetParam().parts));
    EXPECT_EQ(notes_of(result.document), GetParam().notes);
    EXPECT_EQ(warnings_of(result.warnings), GetParam().warnings);
}

// kCases copies these strings when it is initialised. Within one source file that happens in order
// of definition, so they have to stay above the table. This one is expected once for each chord
// member after the first note: twice for a chord of three.
const std::string kChordSplit =
    "chord-channel-split: MusicXML chord note mapped to a separate Velmora channel\n";
const std::string kUnpitched =
    "unpitched-note-filtered: MusicXML unpitched note was not imported into the vocal score\n";
const std::string kEmpty = "empty-score: MusicXML contained no pitched notes\n";

// Makes k bars of four quarter chords, C4-E4-G4. The divisions stand in the first bar only and
// carry over to the later ones.
std::string chord(int k) {
    std::string beat;
    for (const char step : {'C', 'E', 'G'}) {
        // A chord element makes a note start together with the one before it, so E and G take no
        // time of their own and a beat advances by the C alone.
        beat += note(step, 4, 1, step == 'C' ? "" : "<chord/>");
    }
    std::string bars;
    for (int bar = 0; bar < k; ++bar) {
        std::string content = bar == 0 ? divisions(1) : "";
        for (int i = 0; i < 4; ++i) {
            content += beat;
        }
        bars += measure(content);
    }
    return bars;
}

// Notes are listed channel by channel, not by time. VoicesAndParts gives each voice of each part
// its own channel: 0 and 1 in the first part, 2 in the second. In PitchReading an octave that is
// no number reads as 4 (D4 is 62), a missing one as 0 (A0 is 21, raised to 22). In RescaleCollapse
// a unit is a quarter of a tick: the C is kept 1 tick long, while the D, which lands on tick 480
// like the E after it, yields no note.
const ImportCase kCases[] = {
    {"DivisionsTwo",
     {measure(divisions(2) + note('C', 4, 2) + note('D', 4, 1))},
     "0-480 60 ch0\n480-720 62 ch0\n",
     ""},
    {"NoDivisionsMeansTicks",
     {measure(note('C', 4, 240) + note('D', 4, 480))},
     "0-240 60 ch0\n240-720 62 ch0\n",
     ""},
    {"NoDurationLastsAQuarter",
     {measure(divisions(2) + "<note><pitch><step>C</step><octave>4</octave></pitch></note>" +
              note('D', 4, 2))},
     "0-480 60 ch0\n480-960 62 ch0\n",
     ""},
    {"GraceNotesTakeNoTime",
     {measure(divisions(2) +
              "<note><grace/><pitch><step>B</step><octave>3</octave></pitch></note>" +
              "<note><grace slash=\"yes\"/><pitch><step>B</step><octave>3</octave></pitch>"
              "<voice>7</voice></note>" +
              note('C', 4, 2) + voiced('D', 2, "2"))},
     "0-480 60 ch0\n480-960 62 ch1\n",
     "unsupported-notation: MusicXML `grace` notation is not represented in Velmora\n"},
    {"VoicesAndParts",
     {measure(voiced('C', 480, "1") + "<backup><duration>480</duration></backup>" +
              voiced('E', 480, "2") + note('D', 4, 480)),
      measure(voiced('G', 480, "1"))},
     "0-480 60 ch0\n480-960 62 ch0\n0-480 64 ch1\n0-480 67 ch2\n",
     ""},
    {"ThreeNoteChord",
     {measure(note('C', 4, 480) + note('E', 4, 240, "<chord/>") + note('G', 4, 480, "<chord/>") +
              note('C', 5, 480))},
     "0-480 60 ch0\n480-960 72 ch0\n0-240 64 ch1\n0-480 67 ch2\n",
     kChordSplit + kChordSplit},
    {"RestsAndUnpitched",
     {measure(rest(480) +
              "<note><rest><display-step>E</display-step><display-octave>4</display-octave>"
              "</rest><duration>480</duration></note>" +
              "<note><unpitched><display-step>E</display-step></unpitched><duration>480"
              "</duration></note>" +
              "<note><rest/><unpitched/><duration>480</duration></note>" + note('C', 4, 480))},
     "1920-2400 60 ch0\n",
     kUnpitched + kUnpitched},
    {"AllRests", {measure(rest(480) + rest(480))}, "", kEmpty},
    // An empty-element note is no note; a note without content is one.
    {"EmptyNoteTagHasNoEffect", {measure("<note/><note></note>")}, "0-480 12 ch0\n", ""},
    {"BackupStopsAtZero",
     {measure(note('C', 4, 480) + "<backup><duration>9999</duration></backup>" +
              "<forward><duration>960</duration></forward>" + note('D', 4, 480))},
     "0-480 60 ch0\n960-1440 62 ch0\n",
     ""},

    // A syllable's text is its lyric whatever its syllabic; a continued
    // syllable without text is "-". Syllabic makes no slur edge.
    {"Syllabic",
     {measure(note('C', 4, 1, "<lyric><syllabic>begin</syllabic><text>to</text></lyric>") +
              note('D', 4, 1, "<lyric><syllabic>middle</syllabic><text>ge</text></lyric>") +
              note('E', 4, 1, "<lyric><syllabic>end</syllabic><text>ther</text></lyric>") +
              note('F', 4, 1, "<lyric><syllabic>single</syllabic><text>la</text></lyric>") +
              note('G', 4, 1, "<lyric><syllabic>middle</syllabic></lyric>") +
              note('A', 4, 1, "<lyric><syllabic>end</syllabic></lyric>"))},
     "0-1 60 ch0 'to'\n1-2 62 ch0 'ge'\n2-3 64 ch0 'ther'\n3-4 65 ch0 'la'\n4-5 67 ch0 '-'\n"
     "5-6 69 ch0 '-'\n",
     ""},
    // The slur, else the tie, decides; a slur "continue" or without a type
    // gives no edge.
    {"SlurAndTieDecide",
     {measure(
         note('C', 4, 1, "<tie type=\"stop\"/><lyric><syllabic>begin</syllabic></lyric>") +
         note('D', 4, 1,
              "<notations><slur type=\"continue\"/></notations>"
              "<lyric><syllabic>end</syllabic></lyric>") +
         note('E', 4, 1, "<tie type=\"start\"/><notations><slur/></notations>") +
         note('F', 4, 1, "<notations><slur type=\"stop\"/><slur type=\"start\"/></notations>"))},
     "0-1 60 ch0 )\n1-2 62 ch0 '-'\n2-3 64 ch0\n3-4 65 ch0 (\n",
     ""},
    {"PitchReading",
     {measure("<note><pitch><step>D</step><alter>-0.5</alter><octave>x</octave></pitch>"
              "<duration>1</duration></note>"
              "<note><pitch><step>A</step><alter>+1</alter></pitch><duration>1</duration></note>"
              "<note><pitch><step>B</step><alter>-2</alter><octave>+3</octave></pitch>"
              "<duration>1</duration></note>")},
     "0-1 62 ch0\n1-2 22 ch0\n2-3 57 ch0\n",
     ""},
    {"TextGoesToTheElementOpenedLast",
     {measure("<note><pitch><step>C</step><octave>3</octave>5</pitch><duration>1</duration>"
              "</note><note><pitch><step>D</step><accent/>E<octave>4</octave></pitch>"
              "<duration>1</duration></note>")},
     "0-1 72 ch0\n1-2 64 ch0 accent\n",
     ""},
    {"LyricReferencesAndCdata",
     {measure(note('C', 4, 1, "<lyric><text>rock &amp; roll</text></lyric>") +
              note('D', 4, 1, "<lyric><text><![CDATA[a<b]]></text></lyric>"))},
     "0-1 60 ch0 'rock & roll'\n1-2 62 ch0 'a<b'\n",
     ""},
    {"FirstVerseWins",
     {measure(note('C', 4, 1,
                   "<lyric number=\"1\"><syllabic>single</syllabic><text>one</text></lyric>"
                   "<lyric number=\"2\"><syllabic>middle</syllabic><text>two</text></lyric>"))},
     "0-1 60 ch0 'one'\n",
     ""},
    {"ArticulationsAndDynamics",
     {measure("<direction><direction-type><dynamics><f/></dynamics></direction-type></direction>" +
              note('C', 4, 1,
                   "<notations><articulations><breath-mark/><accent/><staccato/>"
                   "</articulations><dynamics><mf/><ff/></dynamics></notations>") +
              note('D', 4, 1))},
     "0-1 60 ch0 breath accent staccato ff\n1-2 62 ch0\n",
     ""},
    {"UnsupportedNotationsWarnOnce",
     {measure("<harmony/><harmony/>" +
              note('C', 4, 1, "<notations><tuplet/><ornaments/></notations>") + "<figured-bass/>")},
     "0-1 60 ch0\n",
     "unsupported-notation: MusicXML `harmony` notation is not represented in Velmora\n"
     "unsupported-notation: MusicXML `tuplet` notation is not represented in Velmora\n"
     "unsupported-notation: MusicXML `ornaments` notation is not represented in Velmora\n"
     "unsupported-notation: MusicXML `figured-bass` notation is not represented in Velmora\n"},
    // Later durations count in their own divisions.
    {"DivisionsTwoThenEight",
     {measure(divisions(2) + note('C', 4, 2)) +
      measure(divisions(8) + note('D', 4, 8) + note('E', 4, 3))},
     "0-480 60 ch0\n480-960 62 ch0\n960-1140 64 ch0\n",
     ""},
    {"DivisionsPerPart",
     {measure(divisions(2) + note('C', 4, 4)), measure(divisions(3) + note('D', 4, 6))},
     "0-960 60 ch0\n0-960 62 ch1\n",
     ""},
    // A voice that ends early: the next measure starts at the bar line.
    {"EarlyEndingVoice",
     {measure(divisions(1) + voiced('C', 4, "1") + "<backup><duration>4</duration></backup>" +
              voiced('E', 1, "2")) +
      measure(voiced('D', 1, "1"))},
     "0-1920 60 ch0\n1920-2400 62 ch0\n0-480 64 ch1\n",
     ""},
    {"RescaleCollapse",
     {measure(divisions(1920) + note('C', 4, 1) + rest(1919) + note('D', 4, 1) +
              note('E', 4, 1919) + voiced('G', 1, "2"))},
     "0-1 60 ch0\n480-960 64 ch0\n960-961 67 ch1\n",
     ""},
    {"PianoChordsUseThreeChannels",
     {chord(8)},
     [] {
         // 8 bars of four chords make 32 beats. Each chord member keeps one channel throughout, so
         // the expected lines are the 32 Cs, then the Es, then the Gs.
         std::string notes;
         for (int ch = 0; ch < 3; ++ch) {
             for (int beat = 0; beat < 32; ++beat) {
                 // The keys are 60, 64 and 67: steps of 4 from C4, less 1 on channel 2, as 60 + 8
                 // - 1 is G4. The last beat, 31, runs from 14880 to 15360.
                 notes += std::to_string(beat * 480) + "-" + std::to_string((beat + 1) * 480) +
                          " " + std::to_string(60 + (4 * ch) - (ch == 2 ? 1 : 0)) + " ch" +
                          std::to_string(ch) + "\n";
             }
         }
         return notes;
     }(),
     [] {
         std::string warnings;
         // Two members besides the C in each of 32 chords.
         for (int i = 0; i < 64; ++i) {
             warnings += kChordSplit;
         }
         return warnings;
     }()},
};

// The row's name becomes the last part of the test's name, so it has to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, musicxml_import, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Voices and chord members beyond the sixteenth share channel 15, where a
// note that overlaps one placed before it moves after it or, with no room
// left, is dropped: the import says so, at the ticks of the document.
TEST(musicxml_import_document, NotesBeyondTheChannelsAreMovedOrDropped) {
    // Voices 1 to `count` at tick 0, each a quarter at divisions 2.
    const auto voices = [](int count) {
        std::string part = divisions(2);
        for (int voice = 1; voice <= count; ++voice) {
            // The backup is as long as the note, so the next voice starts at tick 0 again. The
            // position is back at 0 after the last voice too, and what a row appends starts from
            // there.
            part +=
                voiced('C', 2, std::to_string(voice)) + "<backup><duration>2</duration></backup>";
        }
        return part;
    };
    // In the first row voices 1 to 16 take channels 0 to 15; the seventeenth has to share channel
    // 15, where a note already starts at tick 0, and is dropped. In the second, voices 1 to 15
    // leave only channel 15, which voice 16 takes at tick 480. The chord's E, 480 to 1440 in the
    // file, has to share it: its start moves to 960, where the C ends, and its end stays at 1440.
    const struct {
        const char* what;
        std::string part;
        std::string last_channel;
        std::string warnings;
    } rows[] = {
        {"a seventeenth voice at the sixteenth's start", voices(17), "0-480 60 ch15\n",
         "overlapping-notes-dropped: 1 overlapping notes dropped (first at tick 0)\n"},
        {"a chord member once the channels are used up",
         voices(15) + "<forward><duration>2</duration></forward>" + voiced('C', 2, "16") +
             voiced('E', 4, "16", "<chord/>"),
         "480-960 60 ch15\n960-1440 64 ch15\n",
         kChordSplit + "overlapping-notes-moved: 1 overlapping notes moved (first at tick 480)\n"},
    };
    for (const auto& row : rows) {
        const MusicXmlImport result = imported(partwise({measure(row.part)}));
        std::istringstream lines(notes_of(result.document));
        std::string last_channel;
        for (std::string line; std::getline(lines, line);) {
            // Matching the end of the line works because these notes have no lyric, slur or flag,
            // which would print after the channel. std::getline removes the newline, so it is put
            // back.
            last_channel += line.ends_with(" ch15") ? line + "\n" : "";
        }
        EXPECT_EQ(last_channel, row.last_channel) << row.what;
        EXPECT_EQ(warnings_of(result.warnings), row.warnings) << row.what;
    }
}

// The project keeps one time signature and starts its bar lines at tick 0:
// a file whose meter changes, or that opens with a pickup, says what was
// not kept.
TEST(musicxml_import_document, MeterChangesAndPickupsAreReported) {
    // With two units a quarter, a duration of 8 fills a bar of 4/4, and 6 fills one of 3/4 or 6/8.
    const auto time = [](int beats, int beat_type) {
        return "<attributes><divisions>2</divisions><time><beats>" + std::to_string(beats) +
               "</beats><beat-type>" + std::to_string(beat_type) +
               "</beat-type></time></attributes>";
    };
    const std::string kDropped =
        "meter-changes-dropped: meter changes dropped: the project keeps one time signature, ";
    // Meters are compared across parts as well as along one: two parts that each hold a single
    // meter still give a warning when they differ, and the message names the last one in file
    // order. The pickup row writes its measure tag out because measure() takes no attributes; its
    // G of 2 units is the 480 ticks in the message.
    const struct {
        const char* what;
        std::vector<std::string> parts;
        std::string warnings;
    } rows[] = {
        {"one meter in every part",
         {measure(time(4, 4) + note('C', 4, 8)), measure(time(4, 4) + note('E', 4, 8))},
         ""},
        {"4/4 then 3/4",
         {measure(time(4, 4) + note('C', 4, 8)) + measure(time(3, 4) + note('D', 4, 6))},
         kDropped + "3/4, the last in the file\n"},
        {"3/4 then 6/8 in another part",
         {measure(time(3, 4) + note('C', 4, 6)), measure(time(6, 8) + note('E', 4, 6))},
         kDropped + "6/8, the last in the file\n"},
        {"a pickup",
         {"<measure number=\"0\" implicit=\"yes\">" + time(3, 4) + note('G', 4, 2) + "</measure>" +
          measure(note('C', 5, 6))},
         "pickup-not-kept: pickup of 480 ticks: bar lines start at tick 0\n"},
        {"an implicit measure later on is no pickup",
         {measure(time(3, 4) + note('C', 4, 6)) + "<measure implicit=\"yes\">" + note('D', 4, 2) +
          "</measure>"},
         ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(warnings_of(imported(partwise(row.parts)).warnings), row.warnings) << row.what;
    }
}

TEST(musicxml_import_document, TitleMeterAndTempo) {
    const std::string attributes =
        "<attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
        "</attributes>";
    // The import takes the beat type 8 from here and raises the zero beats to 1, so the document
    // ends up in 1/8 and not in the earlier 3/4.
    const std::string later =
        "<attributes><time><beats>0</beats><beat-type>8</beat-type></time></attributes>";
    // A tempo with a plus sign is read, while 0, inf and the value with a leading space leave no
    // point in the tempo map. The first bar holds one quarter, and the second starts where that
    // ends, at tick 480 and not at the 1440 of a full 3/4 bar; so 72.5 is expected at 480.
    const std::string doc = partwise(
        {measure(attributes + R"(<direction><sound tempo="+96"/></direction>)" + note('C', 4, 2) +
                 R"(<sound tempo="0"/><sound tempo="inf"/><sound tempo=" 90"/>)") +
         measure(later + R"(<sound tempo="72.5"/>)" + note('D', 4, 2))},
        "<work><work-title>Song &amp; dance</work-title></work><movement-title>M</movement-title>");
    const MusicXmlImport result = imported(doc);
    EXPECT_EQ(result.document.name, "Song & dance");
    EXPECT_EQ(result.document.ppq, 480U);
    EXPECT_EQ(result.document.time_beats, 1U);
    EXPECT_EQ(result.document.time_beat_type, 8U);
    ASSERT_EQ(result.document.tempo_map.size(), 2U);
    EXPECT_EQ(result.document.tempo_map[0].tick, 0U);
    EXPECT_EQ(result.document.tempo_map[0].bpm, 96.0);
    EXPECT_EQ(result.document.tempo_map[1].tick, 480U);
    EXPECT_EQ(result.document.tempo_map[1].bpm, 72.5);

    // A movement title alone does not name the document, and a file without a tempo keeps the map
    // of a new ScoreDocument.
    const MusicXmlImport untitled =
        imported(partwise({measure(note('C', 4, 1))}, "<movement-title>M</movement-title>"));
    EXPECT_EQ(untitled.document.name, "untitled");
    EXPECT_EQ(untitled.document.tempo_map, score::ScoreDocument{}.tempo_map);
}

TEST(musicxml_import_document, TimeOnlyTempoInTheSecondPass) {
    // The repeat plays the bar three times, from ticks 0, 480 and 960. A tempo with time-only
    // counts in the passes it lists: 100 in the second, and 90 in the third, as the unreadable x
    // is skipped and +3 reads as 3. The first pass has no tempo of its own, so the map opens with
    // the default 120.
    const std::string doc = partwise({measure(
        R"(<barline><repeat direction="forward"/></barline>)"
        R"(<sound tempo="100" time-only="2"/><sound tempo="90" time-only="x, +3"/>)" +
        note('C', 4, 480) + R"(<barline><repeat direction="backward" times="3"/></barline>)")});
    const MusicXmlImport result = imported(doc);
    ASSERT_EQ(result.document.notes.size(), 3U);
    EXPECT_EQ(result.document.tempo_map,
              (std::vector<language::TempoPoint>{{0, 120.0}, {480, 100.0}, {960, 90.0}}));
}

TEST(musicxml_import_document, ReaderErrorsFail) {
    // The two start tags take 16 and 6 characters, so the mismatched end tag begins at column 23,
    // counted from 1; the error points at that start.
    const auto broken = import_musicxml(bytes_of("<score-partwise><part></score-partwise>"));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(),
              IoError::failed("XML error at line 1, column 23: end tag `</score-partwise>` does "
                              "not match `<part>`"));
}

TEST(musicxml_import_adapter, ProbeImportAndExport) {
    const MusicXmlAdapter adapter;
    EXPECT_EQ(adapter.id(), "musicxml");
    // The position runs on across voices: after the backup the E of voice 2 lasts from 0 to 960,
    // so the D of voice 1 starts at 960 and the F at 1440.
    const std::vector<std::uint8_t> doc =
        bytes_of(partwise({measure(voiced('C', 480, "1", "<lyric><text>la</text></lyric>") +
                                   "<backup><duration>480</duration></backup>" +
                                   voiced('E', 960, "2", "<lyric><text>mi</text></lyric>") +
                                   voiced('D', 480, "1", "<lyric><text>~</text></lyric>") +
                                   voiced('F', 480, "1", "<lyric><text>1</text></lyric>"))}));
    const ProbeResult expected{"musicxml", "MusicXML", 95};
    // The Auto and MusicXml hints let the content decide. The Midi hint gives no result, and
    // neither does an Adapter hint, even one that names this adapter.
    EXPECT_EQ(adapter.probe(doc, FormatHint::Auto{}), expected);
    EXPECT_EQ(adapter.probe(doc, FormatHint::MusicXml{}), expected);
    EXPECT_EQ(adapter.probe(doc, FormatHint::Midi{}), std::nullopt);
    EXPECT_EQ(adapter.probe(doc, FormatHint::Adapter{"musicxml"}), std::nullopt);
    // A timewise root is recognised by the probe although import_score refuses such a file further
    // down, so a match does not promise that the import succeeds.
    EXPECT_EQ(adapter.probe(bytes_of("<score-timewise/>"), FormatHint::Auto{}), expected);
    EXPECT_EQ(adapter.probe(bytes_of("<score/>"), FormatHint::Auto{}), std::nullopt);
    // The byte 0xFF cannot occur in UTF-8 text.
    EXPECT_EQ(adapter.probe(std::vector<std::uint8_t>{0xFF, 's'}, FormatHint::Auto{}),
              std::nullopt);

    // Both voices onto channel 4: the note of voice 2 is fitted after the
    // earlier one of voice 1; the note without vocal text goes.
    ImportOptions options;
    options.target_channel = score::MidiChannel{4};
    options.filter_unvoiced_notes = true;
    options.unroll_lyrics = true;
    const auto result = adapter.import_score(doc, options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->adapter_id, "musicxml");
    EXPECT_EQ(result->label, "MusicXML");
    // The E, 0 to 960 in the file, keeps its end but starts at 480, where the C ends. The lyric
    // "~" comes back as "-" and its note stays, while the F's lyric "1" does not count as vocal
    // text and its note goes.
    EXPECT_EQ(notes_of(result->document),
              "0-480 60 ch4 'la'\n480-960 64 ch4 'mi'\n960-1440 62 ch4 '-'\n");
    // Fitting the E behind the C brings no warning here; the filtered note is the only thing
    // reported.
    EXPECT_EQ(warnings_of(result->warnings),
              "unvoiced-notes-filtered: Filtered 1 MusicXML note(s) without vocal text\n");
    EXPECT_EQ(result->document.active_channel.value, 4);

    const auto failed = adapter.import_score(bytes_of("<score-timewise/>"), {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), IoError::failed("MusicXML timewise scores are not supported"));

    const auto exported = adapter.export_score(result->document, FormatHint::MusicXml{});
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->adapter_id, "musicxml");
    EXPECT_EQ(exported->label, "MusicXML");
    EXPECT_TRUE(exported->warnings.empty());
    // The continuation is written without its "-", under a slur from the
    // note before; Auto slur melisma gives the "-" back, and the filter
    // keeps it.
    options.auto_slur_melisma = true;
    // The options object still holds target channel 4, the filter and the unrolling from the first
    // import, so they apply to this one too.
    const auto back = adapter.import_score(exported->bytes, options);
    ASSERT_TRUE(back.has_value());
    // The slur edges are new: the first import gave none, and these come from the slur that the
    // export writes from the E to the D.
    EXPECT_EQ(notes_of(back->document),
              "0-480 60 ch4 'la'\n480-960 64 ch4 'mi' (\n960-1440 62 ch4 '-' )\n");
}

}  // namespace
}  // namespace velmora::im_export::musicxml
