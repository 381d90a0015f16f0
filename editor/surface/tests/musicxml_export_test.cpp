/*
 * Checks the MusicXML text, and the count of off-grid notes, that write_musicxml and
 * score_to_musicxml make from a ScoreDocument. Small builders (note, with, with_tempo, marked,
 * sung) nest inside one another, so a whole document can be written as one expression. The golden
 * tests compare raw XML, which pins down indentation, element order and escaping. The table in
 * kCases covers the musical rules: each document is written once, summary_of folds the text into
 * one short line, and that line and the count are compared with the expected ones. The last test
 * searches the text for tempo marks, sounds and divisions over a range of numeric inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/surface/musicxml/score_to_musicxml.hpp"

namespace velmora::surface::musicxml {
namespace {

// Builds a note from ticks and a MIDI key, and leaves the lyric, slur and articulation fields as
// score::Note sets them, for marked and sung to fill in. The ticks are not checked or put in
// order, which lets a case pass an end equal to its start, as EndNotAfterStartIsOneTick does with
// 0 to 0 and 5 to 5.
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

// The lines between the part's opening and closing lines, the first
// measure's attributes and direction block left out.
std::string measures_of(const std::string& text) {
    // The match includes the indentation and the quoted id, so the text must hold a part P1 laid
    // out exactly like this. The part list's score-part line with the same id does not match,
    // because it does not contain "<part id".
    const std::string_view open = "  <part id=\"P1\">\n";
    const std::size_t begin = text.find(open) + open.size();
    // Finds the first closing line in the whole text, so with several parts the result covers P1
    // alone. The closing line of the part list is no match, since "part" is followed there by a
    // hyphen and not by the bracket.
    const std::size_t end = text.find("  </part>\n");
    std::string body = text.substr(begin, end - begin);
    const std::string_view block_end = "      </direction>\n";
    // The cut runs from the attributes line to the end of the first direction block after it is
    // added. The measure's opening line stands before the cut and stays in the result, and a later
    // direction, such as a tempo change, would stay too. Both blocks must be present, which holds
    // for the first measure of P1 in the golden texts.
    const std::size_t block = body.find("      <attributes>\n");
    // The erased length is the end of the first direction's closing line minus the start of the
    // attributes line, so the next line kept is the first note of the measure.
    body.erase(block, body.find(block_end) + block_end.size() - block);
    return body;
}

// Every measure holds its full length: without notes, a whole rest.
TEST(musicxml_export, EmptyDocumentGolden) {
    score::ScoreDocument doc;
    // The name holds an ampersand and an apostrophe, so the title line shows both being escaped.
    // Meter, tempo and resolution are left at the document's defaults, which the golden text shows
    // as 4/4, 120 and 480 divisions; the whole rest therefore lasts 4 * 480 = 1920.
    doc.name = "Tom & Jerry's";
    EXPECT_EQ(write_musicxml(doc).off_grid_notes, 0U);
    EXPECT_EQ(score_to_musicxml(doc), R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">
<score-partwise version="3.1">
  <work><work-title>Tom &amp; Jerry&apos;s</work-title></work>
  <part-list>
    <score-part id="P1">
      <part-name>Voice</part-name>
    </score-part>
  </part-list>
  <part id="P1">
    <measure number="1">
      <attributes>
        <divisions>480</divisions>
        <key><fifths>0</fifths></key>
        <time>
          <beats>4</beats>
          <beat-type>4</beat-type>
        </time>
        <clef><sign>G</sign><line>2</line></clef>
      </attributes>
      <direction placement="above">
        <direction-type>
          <metronome>
            <beat-unit>quarter</beat-unit>
            <per-minute>120</per-minute>
          </metronome>
        </direction-type>
        <sound tempo="120"/>
      </direction>
      <note>
        <rest/>
        <duration>1920</duration>
        <voice>1</voice>
        <type>whole</type>
      </note>
    </measure>
  </part>
</score-partwise>
)");
}

// The rest before the note is a half and a double-dotted quarter; the
// note's pieces a 16th and a dotted 16th, tied by `tie` and `tied`; rests
// fill the last measure.
TEST(musicxml_export, NoteAcrossTheBarLineGolden) {
    score::ScoreDocument doc;
    // With 480 ticks to a quarter the bar line falls at 1920, so the note is cut into 1920 - 1800
    // = 120 and 2100 - 1920 = 180 ticks. The 1800 ticks before it become 960 + 840, where 840 is
    // 480 + 240 + 120, a quarter with two dots. The 1740 ticks after it become 960 + 480 + 240 +
    // 60. Key 61 is C with an alter of 1 in octave 4.
    doc.notes = {note(1, 1800, 2100, 61)};
    // The expected text carries the lyric on the first piece alone; the piece after the bar line
    // has the tie's stop and no lyric element.
    doc.notes[0].lyric = "la";
    EXPECT_EQ(write_musicxml(doc).off_grid_notes, 0U);
    EXPECT_EQ(measures_of(score_to_musicxml(doc)), R"(    <measure number="1">
      <note>
        <rest/>
        <duration>960</duration>
        <voice>1</voice>
        <type>half</type>
      </note>
      <note>
        <rest/>
        <duration>840</duration>
        <voice>1</voice>
        <type>quarter</type>
        <dot/>
        <dot/>
      </note>
      <note>
        <pitch>
          <step>C</step>
          <alter>1</alter>
          <octave>4</octave>
        </pitch>
        <duration>120</duration>
        <tie type="start"/>
        <voice>1</voice>
        <type>16th</type>
        <notations>
        <tied type="start"/>
        </notations>
        <lyric number="1">
          <syllabic>single</syllabic>
          <text>la</text>
        </lyric>
      </note>
    </measure>
    <measure number="2">
      <note>
        <pitch>
          <step>C</step>
          <alter>1</alter>
          <octave>4</octave>
        </pitch>
        <duration>180</duration>
        <tie type="stop"/>
        <voice>1</voice>
        <type>16th</type>
        <dot/>
        <notations>
        <tied type="stop"/>
        </notations>
      </note>
      <note>
        <rest/>
        <duration>960</duration>
        <voice>1</voice>
        <type>half</type>
      </note>
      <note>
        <rest/>
        <duration>480</duration>
        <voice>1</voice>
        <type>quarter</type>
      </note>
      <note>
        <rest/>
        <duration>240</duration>
        <voice>1</voice>
        <type>eighth</type>
      </note>
      <note>
        <rest/>
        <duration>60</duration>
        <voice>1</voice>
        <type>32nd</type>
      </note>
    </measure>
)");
}

// Two channels: a part each, the second named "Voice 2" and without the
// tempo; a tempo change inside the first part's note; rests fill each
// part's measure.
TEST(musicxml_export, TwoPartsGolden) {
    score::ScoreDocument doc;
    // The change at tick 240 falls in the middle of the first note, which lasts from 0 to 480. The
    // note is written whole first, so the writer has to go back 480 - 240 = 240 ticks, place the
    // tempo, and go forward 240 again before the next rest.
    doc.replace_tempo_map({{0, 120.0}, {240, 96.0}});
    // The notes sit on channels 0 and 1, which is what splits them into P1 and P2. The second
    // starts at 480, so its part opens with a quarter rest, and both parts are filled up to 1920
    // although neither note reaches past 960.
    doc.notes = {note(1, 0, 480, 60, 0), note(2, 480, 960, 64, 1)};
    doc.notes[0].lyric = "la";
    doc.notes[1].lyric = "li";
    EXPECT_EQ(write_musicxml(doc).off_grid_notes, 0U);
    const std::string text = score_to_musicxml(doc);
    // The comparison starts at the part list, leaving out the header lines that
    // EmptyDocumentGolden already compares, and runs to the end of the text, so anything written
    // after the last part would fail it.
    EXPECT_EQ(text.substr(text.find("  <part-list>")), R"(  <part-list>
    <score-part id="P1">
      <part-name>Voice</part-name>
    </score-part>
    <score-part id="P2">
      <part-name>Voice 2</part-name>
    </score-part>
  </part-list>
  <part id="P1">
    <measure number="1">
      <attributes>
        <divisions>480</divisions>
        <key><fifths>0</fifths></key>
        <time>
          <beats>4</beats>
          <beat-type>4</beat-type>
        </time>
        <clef><sign>G</sign><line>2</line></clef>
      </attributes>
      <direction placement="above">
        <direction-type>
          <metronome>
            <beat-unit>quarter</beat-unit>
            <per-minute>120</per-minute>
          </metronome>
        </direction-type>
        <sound tempo="120"/>
      </direction>
      <note>
        <pitch>
          <step>C</step>
          <octave>4</octave>
        </pitch>
        <duration>480</duration>
        <voice>1</voice>
        <type>quarter</type>
        <lyric number="1">
          <syllabic>single</syllabic>
          <text>la</text>
        </lyric>
      </note>
      <backup>
        <duration>240</duration>
      </backup>
      <direction placement="above">
        <direction-type>
          <metronome>
            <beat-unit>quarter</beat-unit>
            <per-minute>96</per-minute>
          </metronome>
        </direction-type>
        <sound tempo="96"/>
      </direction>
      <forward>
        <duration>240</duration>
      </forward>
      <note>
        <rest/>
        <duration>480</duration>
        <voice>1</voice>
        <type>quarter</type>
      </note>
      <note>
        <rest/>
        <duration>960</duration>
        <voice>1</voice>
        <type>half</type>
      </note>
    </measure>
  </part>
  <part id="P2">
    <measure number="1">
      <attributes>
        <divisions>480</divisions>
        <key><fifths>0</fifths></key>
        <time>
          <beats>4</beats>
          <beat-type>4</beat-type>
        </time>
        <clef><sign>G</sign><line>2</line></clef>
      </attributes>
      <note>
        <rest/>
        <duration>480</duration>
        <voice>1</voice>
        <type>quarter</type>
      </note>
      <note>
        <pitch>
          <step>E</step>
          <octave>4</octave>
        </pitch>
        <duration>480</duration>
        <voice>1</voice>
        <type>quarter</type>
        <lyric number="1">
          <syllabic>single</syllabic>
          <text>li</text>
        </lyric>
      </note>
      <note>
        <rest/>
        <duration>960</duration>
        <voice>1</voice>
        <type>half</type>
      </note>
    </measure>
  </part>
</score-partwise>
)");
}

// Each `<note>` of every part as one short line: "rest {n}", or step,
// alter, octave and length, then its written value (the type, "." per dot,
// "/3" for a triplet), its notation lines ("[3" and "3]" for a triplet
// bracket, "/2" after a slur numbered 2) and lyric text; "|" at
// each bar line, "P{n}:" where part n begins after the first, "tempo {bpm}"
// for each tempo after the first measure's, "backup {n}" and "forward {n}".
std::string summary_of(const std::string& text) {
    // Tokens are appended in the order their lines appear in the text, so an expected summary also
    // fixes the order of elements within a note. Lines that match no branch, such as voice,
    // syllabic and the part list, add nothing.
    std::string out;
    // Returns what stands between open and the next close on the line, or an empty string when
    // open is absent. The search for close starts after open, so a quote that ends open is not
    // taken for the closing one: with type=" as open, a tied line gives start or stop.
    const auto between = [&](std::string_view line, std::string_view open, std::string_view close) {
        const std::size_t a = line.find(open);
        if (a == std::string_view::npos) {
            return std::string();
        }
        const std::size_t b = line.find(close, a + open.size());
        return std::string(line.substr(a + open.size(), b - a - open.size()));
    };
    // Set between the opening and closing attributes lines, so that divisions, key, time and clef
    // leave no trace in the summary. Meter therefore shows in a case only through where the bar
    // lines fall.
    bool in_attributes = false;
    // Cleared by the first tempo in the text and not set again for a later part. A tempo written
    // in the second part would thus appear in its summary, which is how TempoInTheFirstPartOnly
    // can tell that none is there.
    bool first_tempo = true;
    // Each pass takes one line without its newline and moves pos past it. The text is expected to
    // end in a newline, so that after the last line pos equals the size and the loop ends.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.find("<attributes>") != std::string::npos) {
            in_attributes = true;
        } else if (line.find("</attributes>") != std::string::npos) {
            // This test has to come before the skip below it; otherwise the closing line would be
            // skipped like the rest of the block, the flag would stay set and no note would be
            // summarized.
            in_attributes = false;
        } else if (in_attributes) {
            continue;
        } else if (line.find("<part id=") != std::string::npos &&
                   line.find("\"P1\"") == std::string::npos) {
            // The first part is left unnamed to keep the one-part cases short. The quotes are part
            // of the compared id, so a part P10 would not be mistaken for P1.
            out += between(line, "id=\"", "\"") + ": ";
        } else if (line.find("<measure number=") != std::string::npos &&
                   line.find("\"1\"") == std::string::npos) {
            // A bar is drawn before each measure except number 1, so a full last measure with
            // nothing after it ends without one, and a second part does not start with one. The
            // quotes keep measures such as 10 and 21 from matching 1.
            out += "| ";
        } else if (line.find("<sound tempo=") != std::string::npos) {
            if (!first_tempo) {
                out += "tempo " + between(line, "tempo=\"", "\"") + "; ";
            }
            first_tempo = false;
        } else if (line.find("<backup>") != std::string::npos ||
                   line.find("<forward>") != std::string::npos) {
            // Gives the bare word "backup" or "forward". The duration line that follows adds the
            // number and the closing line adds the separator, which together read as "backup 720;
            // ".
            out += between(line, "<", ">");
        } else if (line.find("</backup>") != std::string::npos ||
                   line.find("</forward>") != std::string::npos || line == "      </note>") {
            // Notes, rests, backups and forwards end with a semicolon and a space, and for that
            // reason the expected summaries end in a space too.
            out += "; ";
        } else if (line.find("<rest/>") != std::string::npos) {
            out += "rest";
        } else if (line.find("<step>") != std::string::npos) {
            out += between(line, "<step>", "</step>");
        } else if (line.find("<alter>") != std::string::npos) {
            // The amount of the alteration is not kept, so any altered note shows as a sharp.
            // NoteAcrossTheBarLineGolden is where the value itself, 1, is compared.
            out += "#";
        } else if (line.find("<octave>") != std::string::npos) {
            out += between(line, "<octave>", "</octave>");
        } else if (line.find("<duration>") != std::string::npos) {
            out += " " + between(line, "<duration>", "</duration>");
        } else if (line.find("<type>") != std::string::npos) {
            out += " " + between(line, "<type>", "</type>");
        } else if (line.find("<dot/>") != std::string::npos) {
            out += ".";
        } else if (line.find("<actual-notes>3</actual-notes>") != std::string::npos) {
            // Only a ratio whose actual count is 3 is marked. The type before it is the undivided
            // value: "160 eighth/3" is an eighth of 240 ticks shortened to two thirds.
            out += "/3";
        } else if (line.find("<tuplet type=\"start\"/>") != std::string::npos) {
            out += " [3";
        } else if (line.find("<tuplet type=\"stop\"/>") != std::string::npos) {
            out += " 3]";
        } else if (line.find("<tied type=") != std::string::npos) {
            // The separate tie element, which the writer puts next to the duration, does not match
            // this text and so is not repeated here. The golden test checks that both are written.
            out += " tie-" + between(line, "type=\"", "\"");
        } else if (line.find("<slur type=") != std::string::npos) {
            out += " slur-" + between(line, "type=\"", "\"");
            // The suffix is added whenever the line has a number attribute at all, so an expected
            // "slur-start" without a suffix also says that no number was written for it.
            if (line.find("number=") != std::string::npos) {
                out += "/" + between(line, "number=\"", "\"");
            }
        } else if (line.find("<articulations>") != std::string::npos) {
            // Takes the first element name after the opening tag, so an accent line gives
            // "accent". Two marks on one note, as in "breath-mark staccato", show up because each
            // comes with an articulations line of its own.
            out += " " + between(line, "<articulations><", "/>");
        } else if (line.find("<text>") != std::string::npos) {
            // The quotes make an empty lyric visible as '' where a missing one leaves nothing. The
            // text is not unescaped, so "a<b" is expected as 'a&lt;b'.
            out += " '" + between(line, "<text>", "</text>") + "'";
        }
    }
    return out;
}

// One row of the table. The name becomes part of the test's name, and the summary is compared in
// full, so an element too many fails a case just as a missing one does.
struct ExportCase {
    const char* name;
    score::ScoreDocument doc;
    std::string summary;
    // The notes written off the notation grid.
    std::size_t off_grid = 0;

    // GoogleTest finds this by argument lookup and uses it to print the parameter, so a failure
    // shows the case's name instead of the raw bytes of the struct.
    friend void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }
};

// Defaults to 4/4, whose measure is 1920 ticks at 480 to the quarter. Other meters are passed on
// as given, including ones the writer has to adjust: 6/8 gives measures of 6 * 240 = 1440, 1/8 is
// expected to be written with measures of a quarter, 480, and 0/0 is expected to read as 1/1,
// 1920.
score::ScoreDocument with(std::vector<score::Note> notes, std::uint32_t beats = 4,
                          std::uint32_t beat_type = 4) {
    score::ScoreDocument doc;
    doc.notes = std::move(notes);
    doc.time_beats = beats;
    doc.time_beat_type = beat_type;
    return doc;
}

// Points are a tick and a tempo, and in the cases below the list begins with one at tick 0. That
// one is the first measure's mark, which summary_of leaves out, so only the later points show in
// an expected summary.
score::ScoreDocument with_tempo(std::vector<language::TempoPoint> tempo,
                                std::vector<score::Note> notes) {
    score::ScoreDocument doc = with(std::move(notes));
    doc.replace_tempo_map(std::move(tempo));
    return doc;
}

// Sets the four marks and leaves the lyric alone, so it can be wrapped in sung. When a note is
// split at bar lines, the cases expect a slur start on the first piece and a slur stop on the
// last, while accent, staccato and breath mark are repeated on each piece.
score::Note marked(score::Note n, std::optional<score::SlurEdge> slur, bool breath, bool accent,
                   bool staccato) {
    n.slur = slur;
    n.breath = breath;
    n.accent = accent;
    n.staccato = staccato;
    return n;
}

// Writes both fields, so leaving out the phonemes clears them. A lyric of nullopt and an empty one
// are different inputs: with the phonemes "l,a", the first is expected to show 'l,a' and the
// second ''.
score::Note sung(score::Note n, std::optional<std::string> lyric,
                 std::optional<std::string> phonemes = std::nullopt) {
    n.lyric = std::move(lyric);
    n.phoneme_override = std::move(phonemes);
    return n;
}

// Holds no state of its own; it exists to give the test below its parameter through GetParam.
class musicxml_export_cases : public testing::TestWithParam<ExportCase> {};

// Text and count are taken from a single call, so both describe the same written result.
TEST_P(musicxml_export_cases, Summary) {
    const MusicXmlText written = write_musicxml(GetParam().doc);
    EXPECT_EQ(summary_of(written.text), GetParam().summary);
    EXPECT_EQ(written.off_grid_notes, GetParam().off_grid);
}

// Apart from the case that sets its own resolution, lengths are at 480 ticks to a quarter: a dot
// adds half, and a triplet lasts two thirds of its type. In OffTheGridEnd a note of 485 ticks
// becomes a quarter of 480 tied to 5, which is two thirds of a 256th's 7.5. The 1435 ticks left
// are 960 + 240 + 120 + 60 + 30 + 15 + 10, the last being two thirds of a 128th's 15. What no
// value matches, such as the 4 ticks in EndNotAfterStartIsOneTick, is expected to be labelled
// 1024th.
const ExportCase kCases[] = {
    {"SixEight", with({note(1, 0, 1440, 60), note(2, 1440, 1920, 60)}, 6, 8),
     "C4 1440 half.; | C4 480 quarter; rest 960 half; "},
    {"OneEighthRaisedToAQuarter", with({note(1, 0, 960, 60)}, 1, 8),
     "C4 480 quarter tie-start; | C4 480 quarter tie-stop; "},
    {"ZeroMeterReadAsOne", with({note(1, 0, 2000, 60)}, 0, 0),
     "C4 1920 whole tie-start; | C4 80 16th/3 tie-stop [3 3]; rest 960 half; rest 480 quarter; "
     "rest 240 eighth; rest 160 eighth/3 [3 3]; "},
    {"Keys",
     with({note(1, 0, 480, 61), note(2, 480, 960, 60), note(3, 960, 1440, 0),
           note(4, 1440, 1920, 127)}),
     "C#4 480 quarter; C4 480 quarter; C-1 480 quarter; G9 480 quarter; "},
    // One part per channel in use, in channel order.
    {"SameTickChannelZeroFirst", with({note(1, 0, 480, 64, 1), note(2, 0, 480, 60, 0)}),
     "C4 480 quarter; rest 1440 half.; P2: E4 480 quarter; rest 1440 half.; "},
    {"ChannelsInUseOnly", with({note(1, 0, 480, 64, 9), note(2, 0, 480, 60, 3)}),
     "C4 480 quarter; rest 1440 half.; P2: E4 480 quarter; rest 1440 half.; "},
    // Breaks only before something follows: no empty last measure.
    {"FullMeasureThenNothing", with({note(1, 0, 1920, 60)}), "C4 1920 whole; "},
    {"RestsSplitAtBarLines", with({note(1, 2400, 2880, 60)}),
     "rest 1920 whole; | rest 480 quarter; C4 480 quarter; rest 960 half; "},
    {"SlurStartThreePieces",
     with({marked(note(1, 1440, 5760, 60), score::SlurEdge::Start, false, true, false),
           marked(note(2, 5760, 6240, 62), score::SlurEdge::Stop, false, false, false)}),
     "rest 1440 half.; C4 480 quarter tie-start slur-start accent; | C4 1920 whole tie-stop "
     "tie-start accent; | C4 1920 whole tie-stop accent; | D4 480 quarter slur-stop; rest 1440 "
     "half.; "},
    {"SlurStopOnTheLastPiece",
     with({marked(note(1, 0, 480, 62), score::SlurEdge::Start, false, false, false),
           marked(note(2, 1440, 2400, 60), score::SlurEdge::Stop, true, false, true)}),
     "D4 480 quarter slur-start; rest 960 half; C4 480 quarter tie-start breath-mark staccato; | "
     "C4 480 quarter tie-stop slur-stop breath-mark staccato; rest 1440 half.; "},
    {"LyricOnTheFirstPiece", with({sung(note(1, 1440, 2400, 60), "a<b")}),
     "rest 1440 half.; C4 480 quarter tie-start 'a&lt;b'; | C4 480 quarter tie-stop; rest 1440 "
     "half.; "},
    {"PhonemesWithoutLyric", with({sung(note(1, 0, 480, 60), std::nullopt, "l,a")}),
     "C4 480 quarter 'l,a'; rest 1440 half.; "},
    {"EmptyLyric", with({sung(note(1, 0, 480, 60), "", "l,a")}),
     "C4 480 quarter ''; rest 1440 half.; "},
    {"EndNotAfterStartIsOneTick", with({note(1, 0, 0, 60), note(2, 5, 5, 62)}),
     "C4 1 1024th; rest 4 1024th; D4 1 1024th; rest 960 half; rest 480 quarter; rest 240 eighth; "
     "rest 120 16th; rest 60 32nd; rest 30 64th; rest 15 128th; rest 5 256th/3 [3 3]; rest 4 "
     "1024th; ",
     2},
    // Off the notation grid: a note with a value shorter than a 64th, or
    // lasting other than its type says, or such a rest before it (after it,
    // for the last note); a 64th is on the grid.
    {"OffTheGridEnd", with({note(1, 0, 485, 60)}),
     "C4 480 quarter tie-start; C4 5 256th/3 tie-stop [3 3]; rest 960 half; rest 240 eighth; rest "
     "120 16th; rest 60 32nd; rest 30 64th; rest 15 128th; rest 10 128th/3 [3 3]; ",
     1},
    {"OffTheGridStart", with({note(1, 0, 480, 60), note(2, 485, 965, 62)}),
     "C4 480 quarter; rest 5 256th/3 [3 3]; D4 480 quarter; rest 480 quarter; rest 240 eighth; "
     "rest 120 16th; rest 60 32nd; rest 30 64th; rest 15 128th; rest 10 128th/3 [3 3]; ",
     1},
    {"A64thOnTheGridAShorterValueOff", with({note(1, 0, 30, 60), note(2, 30, 50, 62)}),
     "C4 30 64th; D4 20 64th/3 [3 3]; rest 960 half; rest 480 quarter; rest 240 eighth; rest 120 "
     "16th; rest 60 32nd; rest 10 128th/3 [3 3]; ",
     1},
    {"RemainderNoValueGives",
     [] {
         // The builder has no parameter for the resolution, so this case is made in a lambda
         // called on the spot, which keeps it a single expression in the table.
         score::ScoreDocument doc = with({note(1, 0, 1, 60)});
         // With 7 ticks to a quarter a measure is 28 and the note takes 1, leaving 27 = 14 + 7 +
         // 6. An eighth would be 3.5 ticks, so the last 6 have no exact value and are written as
         // they are under the type 1024th. The count is still 1, because it counts notes and not
         // the odd pieces around them.
         doc.ppq = 7;
         return doc;
     }(),
     "C4 1 1024th; rest 14 half; rest 7 quarter; rest 6 1024th; ", 1},
    {"OffTheGridRestAfterTheLastNote",
     with_tempo({{0, 120.0}, {1925, 96.0}}, {note(1, 0, 480, 60)}),
     "C4 480 quarter; rest 1440 half.; | rest 5 256th/3 [3 3]; tempo 96; rest 960 half; rest 480 "
     "quarter; rest 240 eighth; rest 120 16th; rest 60 32nd; rest 30 64th; rest 15 128th; rest 10 "
     "128th/3 [3 3]; ",
     1},
    // Every part runs to the end of the longest one.
    {"OverlapThenGap",
     with({note(1, 0, 480, 60, 0), note(2, 0, 480, 64, 1), note(3, 1440, 1920, 67)}),
     "C4 480 quarter; rest 960 half; G4 480 quarter; P2: E4 480 quarter; rest 1440 half.; "},
    {"PartsEndInTheSameMeasure", with({note(1, 0, 480, 60, 0), note(2, 0, 2400, 64, 1)}),
     "C4 480 quarter; rest 1440 half.; | rest 480 quarter; rest 1440 half.; P2: E4 1920 whole "
     "tie-start; | E4 480 quarter tie-stop; rest 1440 half.; "},
    // On one channel (a document breaking its rule), an overlapped note
    // follows directly, and the next gap counts from the end of what was
    // written.
    {"OverlapOnOneChannel",
     with({note(1, 0, 480, 60), note(2, 0, 480, 64), note(3, 1440, 1920, 67)}),
     "C4 480 quarter; E4 480 quarter; rest 480 quarter; G4 480 quarter; "},
    // Tempo changes at their ticks in the first part: between notes, at a
    // bar line, by a rest cut in two, inside a note (back to the change and
    // forward again), and after the last note.
    {"TempoBetweenNotes",
     with_tempo({{0, 120.0}, {480, 97.5}}, {note(1, 0, 480, 60), note(2, 480, 960, 62)}),
     "C4 480 quarter; tempo 97.5; D4 480 quarter; rest 960 half; "},
    {"TempoAtABarLine",
     with_tempo({{0, 120.0}, {1920, 96.0}}, {note(1, 0, 1920, 60), note(2, 1920, 2400, 62)}),
     "C4 1920 whole; | tempo 96; D4 480 quarter; rest 1440 half.; "},
    {"TempoInsideARest",
     with_tempo({{0, 120.0}, {960, 96.0}}, {note(1, 0, 480, 60), note(2, 1440, 1920, 62)}),
     "C4 480 quarter; rest 480 quarter; tempo 96; rest 480 quarter; D4 480 quarter; "},
    {"TempoInsideANote", with_tempo({{0, 120.0}, {240, 96.0}, {720, 75.0}}, {note(1, 0, 960, 60)}),
     "C4 960 half; backup 720; tempo 96; forward 720; backup 240; tempo 75; forward 240; rest 960 "
     "half; "},
    {"TempoInsideATiedPiece", with_tempo({{0, 120.0}, {2160, 96.0}}, {note(1, 1440, 2400, 60)}),
     "rest 1440 half.; C4 480 quarter tie-start; | C4 480 quarter tie-stop; backup 240; tempo 96; "
     "forward 240; rest 1440 half.; "},
    {"TempoAfterTheLastNote", with_tempo({{0, 120.0}, {3840, 96.0}}, {note(1, 0, 480, 60)}),
     "C4 480 quarter; rest 1440 half.; | rest 1920 whole; tempo 96; "},
    {"TempoWithoutNotes", with_tempo({{0, 120.0}, {480, 0.5}}, {}),
     "rest 480 quarter; tempo 1; rest 1440 half.; "},
    // Written values: a length no single value lasts is tied values; three
    // triplet eighths in one bracket; a lone triplet's bracket closed where
    // the triplets end, on the last one written.
    {"TwoValuesTied", with({note(1, 0, 1200, 60)}),
     "C4 960 half tie-start; C4 240 eighth tie-stop; rest 720 quarter.; "},
    {"TripletEighths",
     with({note(1, 0, 160, 60), note(2, 160, 320, 62), note(3, 320, 480, 64)}, 2, 4),
     "C4 160 eighth/3 [3; D4 160 eighth/3; E4 160 eighth/3 3]; rest 480 quarter; "},
    {"LoneTripletsClosedOnTheLast", with({note(1, 0, 800, 60), note(2, 800, 960, 62)}),
     "C4 480 quarter tie-start; C4 320 quarter/3 tie-stop [3; D4 160 eighth/3 3]; rest 960 half; "},
    {"LoneTripletClosedAtTheBarLine", with({note(1, 0, 480, 60), note(2, 480, 640, 62)}, 1, 4),
     "C4 480 quarter; | D4 160 eighth/3 [3; rest 320 quarter/3 3]; "},
    // A continuation ("-" or "+") carries no lyric. With the key of the
    // note before, starting where it ends, under its slur or being a
    // continuation, a note is a tied piece of it: a slur over the tie alone
    // is not written, a longer one is. Any other continuation under no
    // slur gets one from the note before; where one slur stops and another
    // starts on a note, the second is numbered 2, and the note's own edge
    // comes last.
    {"TieOverTheBarLineFromASlur",
     with({sung(marked(note(1, 0, 1920, 60), score::SlurEdge::Start, false, false, false), "la"),
           sung(marked(note(2, 1920, 2400, 60), score::SlurEdge::Stop, false, false, false), "-"),
           sung(note(3, 2400, 3840, 62), "li")}),
     "C4 1920 whole tie-start 'la'; | C4 480 quarter tie-stop; D4 1440 half. 'li'; "},
    {"TieWithoutLyricUnderTheSlur",
     with({sung(marked(note(1, 0, 1440, 60), score::SlurEdge::Start, false, false, false), "la"),
           marked(note(2, 1440, 1920, 60), score::SlurEdge::Stop, false, false, false)}),
     "C4 1440 half. tie-start 'la'; C4 480 quarter tie-stop; "},
    {"TieThenAnotherKeyUnderOneSlur",
     with({sung(marked(note(1, 0, 960, 60), score::SlurEdge::Start, false, false, false), "la"),
           sung(note(2, 960, 1440, 60), "-"),
           sung(marked(note(3, 1440, 1920, 62), score::SlurEdge::Stop, false, false, false), "+")}),
     "C4 960 half tie-start slur-start 'la'; C4 480 quarter tie-stop; D4 480 quarter slur-stop; "},
    {"ContinuationOfTheSameKeyTiedWithoutASlur",
     with({sung(note(1, 0, 960, 67), "la"), sung(note(2, 960, 1920, 67), "-")}),
     "G4 960 half tie-start 'la'; G4 960 half tie-stop; "},
    {"NoTieAcrossAGapOrForAWord",
     with({sung(note(1, 0, 480, 60), "la"), sung(note(2, 960, 1440, 60), "-"),
           sung(marked(note(3, 1440, 1920, 60), score::SlurEdge::Start, false, false, false), "a"),
           sung(marked(note(4, 1920, 2400, 60), score::SlurEdge::Stop, false, false, false), "o")}),
     "C4 480 quarter slur-start 'la'; rest 480 quarter; C4 480 quarter slur-stop; C4 480 quarter "
     "slur-start 'a'; | C4 480 quarter slur-stop 'o'; rest 1440 half.; "},
    {"ContinuationsUnderNoSlurChained",
     with({sung(note(1, 0, 480, 60), "la"), sung(note(2, 480, 960, 62), "-"),
           sung(note(3, 960, 1440, 64), "+"), sung(note(4, 1440, 1920, 65), "lo")}),
     "C4 480 quarter slur-start 'la'; D4 480 quarter slur-stop slur-start/2; E4 480 quarter "
     "slur-stop/2; F4 480 quarter 'lo'; "},
    {"ContinuationAfterASlurEnds",
     with({sung(marked(note(1, 0, 480, 60), score::SlurEdge::Start, false, false, false), "la"),
           sung(marked(note(2, 480, 960, 62), score::SlurEdge::Stop, false, false, false), "-"),
           sung(note(3, 1440, 1920, 64), "-")}),
     "C4 480 quarter slur-start 'la'; D4 480 quarter slur-start/2 slur-stop; rest 480 quarter; E4 "
     "480 quarter slur-stop/2; "},
    {"ContinuationOpeningItsOwnSlur",
     with({sung(note(1, 0, 480, 60), "la"),
           sung(marked(note(2, 480, 960, 62), score::SlurEdge::Start, false, false, false), "-"),
           marked(note(3, 960, 1920, 64), score::SlurEdge::Stop, false, false, false)}),
     "C4 480 quarter slur-start 'la'; D4 480 quarter slur-stop slur-start/2; E4 960 half "
     "slur-stop/2; "},
    // Every slur written is closed: a start while a slur is open, a stop
    // with none open and a start that nothing stops are not written.
    {"StartWhileASlurIsOpen",
     with({sung(marked(note(1, 0, 480, 60), score::SlurEdge::Start, false, false, false), "la"),
           sung(marked(note(2, 480, 960, 62), score::SlurEdge::Start, false, false, false), "li"),
           sung(marked(note(3, 960, 1440, 64), score::SlurEdge::Stop, false, false, false), "lo")}),
     "C4 480 quarter slur-start 'la'; D4 480 quarter 'li'; E4 480 quarter slur-stop 'lo'; rest 480 "
     "quarter; "},
    {"StopWithNoSlurOpen",
     with({sung(marked(note(1, 0, 480, 60), score::SlurEdge::Stop, false, false, false), "la"),
           sung(note(2, 480, 960, 62), "li")}),
     "C4 480 quarter 'la'; D4 480 quarter 'li'; rest 960 half; "},
    {"StartNothingStops",
     with({sung(note(1, 0, 480, 60), "la"),
           sung(marked(note(2, 480, 960, 62), score::SlurEdge::Start, false, false, false), "li")}),
     "C4 480 quarter 'la'; D4 480 quarter 'li'; rest 960 half; "},
    // A word under the file's slur, the melisma inference's slur opened at
    // it: one slur, from the first word to the note without one; when that
    // note is tied to the word's, the slur ends where the tie ends.
    {"WordUnderASlur",
     with({sung(marked(note(1, 0, 480, 81), score::SlurEdge::Start, false, false, false), "when"),
           sung(marked(note(2, 480, 960, 83), score::SlurEdge::Start, false, false, false), "the"),
           sung(marked(note(3, 960, 1440, 84), score::SlurEdge::Stop, false, false, false), "-")}),
     "A5 480 quarter slur-start 'when'; B5 480 quarter 'the'; C6 480 quarter slur-stop; rest 480 "
     "quarter; "},
    {"WordUnderASlurTiedToItsEnd",
     with({sung(marked(note(1, 0, 480, 81), score::SlurEdge::Start, false, false, false), "when"),
           sung(marked(note(2, 480, 960, 83), score::SlurEdge::Start, false, false, false), "the"),
           sung(marked(note(3, 960, 1440, 83), score::SlurEdge::Stop, false, false, false), "-")}),
     "A5 480 quarter slur-start 'when'; B5 480 quarter tie-start 'the'; B5 480 quarter tie-stop "
     "slur-stop; rest 480 quarter; "},
    {"ContinuationFirstInItsPart", with({sung(note(1, 0, 1920, 60), "-")}), "C4 1920 whole; "},
    {"TempoInTheFirstPartOnly",
     with_tempo({{0, 120.0}, {480, 96.0}}, {note(1, 0, 960, 60, 0), note(2, 0, 960, 64, 1)}),
     "C4 960 half; backup 480; tempo 96; forward 480; rest 960 half; P2: E4 960 half; rest 960 "
     "half; "},
};

// The generator turns each row's name into the test's suffix. GoogleTest requires these names to
// be unique within the table and made of letters, digits and underscores, so a new row must follow
// that too.
INSTANTIATE_TEST_SUITE_P(Cases, musicxml_export_cases, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The printed mark is the tempo rounded to at most two decimals, the sound
// the exact tempo; both for the first tempo and for a change.
TEST(musicxml_export, TempoAndDivisions) {
    // Zero, negative, infinite and not-a-number tempos are expected to be written as 1, and a
    // resolution of 0 as 1 division. The mark loses trailing zeros after rounding: 97.456 becomes
    // 97.46, while 119.995 becomes 120 and not 120.00. The sound keeps all the digits, so
    // 72.00002880001152 prints as 72 but sounds as given.
    const struct {
        double bpm;
        std::uint32_t ppq;
        std::string mark;
        std::string sound;
        std::string divisions;
    } cases[] = {
        {97.5, 480, "97.5", "97.5", "480"},
        {0.0, 0, "1", "1", "1"},
        {1.0, 96, "1", "1", "96"},
        {std::numeric_limits<double>::quiet_NaN(), 480, "1", "1", "480"},
        {std::numeric_limits<double>::infinity(), 480, "1", "1", "480"},
        {-5.0, 480, "1", "1", "480"},
        {1.5, 480, "1.5", "1.5", "480"},
        {72.00002880001152, 480, "72", "72.00002880001152", "480"},
        {97.456, 480, "97.46", "97.456", "480"},
        {119.995, 480, "120", "119.995", "480"},
        {133.3333333333333, 480, "133.33", "133.3333333333333", "480"},
    };
    for (const auto& c : cases) {
        score::ScoreDocument doc;
        // Sets the opening tempo directly, without a tempo map, so the first check covers the
        // single tempo of a plain document.
        doc.tempo_bpm = c.bpm;
        doc.ppq = c.ppq;
        const std::string text = score_to_musicxml(doc);
        EXPECT_NE(text.find("<per-minute>" + c.mark + "</per-minute>"), std::string::npos) << c.bpm;
        EXPECT_NE(text.find("<sound tempo=\"" + c.sound + "\"/>"), std::string::npos) << c.bpm;
        EXPECT_NE(text.find("<divisions>" + c.divisions + "</divisions>"), std::string::npos);
        // Puts the same tempo at tick 480 behind an opening tempo of 120, so the second text has
        // to carry it as a change.
        doc.replace_tempo_map({{0, 120.0}, {480, c.bpm}});
        const std::string changed = score_to_musicxml(doc);
        // Tempos that are not finite and positive are checked as the opening tempo alone; for them
        // the second text is produced but not compared.
        if (std::isfinite(c.bpm) && c.bpm > 0.0) {
            EXPECT_NE(changed.find("<per-minute>" + c.mark + "</per-minute>"), std::string::npos)
                << c.bpm << " as a change";
            EXPECT_NE(changed.find("<sound tempo=\"" + c.sound + "\"/>"), std::string::npos)
                << c.bpm << " as a change";
        }
    }
}

}  // namespace
}  // namespace velmora::surface::musicxml
