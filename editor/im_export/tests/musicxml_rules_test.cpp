/*
 * Pins the small rules on which the MusicXML import rests, with a table or a short call sequence
 * for each: reading raw attributes, ending and tempo numbers, gathering navigation marks, turning
 * pitch into a key, giving voices channels and judging lyrics. The tests build their input as
 * plain values, without an XML document. NavigationMeasure and ChannelMap keep state between
 * calls, so in their tests the order of calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora/im_export/musicxml/attribute.hpp"
#include "velmora/im_export/musicxml/channel_map.hpp"
#include "velmora/im_export/musicxml/navigation_measure.hpp"
#include "velmora/im_export/musicxml/number_text.hpp"
#include "velmora/im_export/musicxml/vocal_text.hpp"
#include "velmora/im_export/musicxml/xml_note.hpp"

namespace velmora::im_export::musicxml {
namespace {

using Numbers = std::vector<std::uint32_t>;

TEST(MusicXmlRules, AttributeTakesTheFirstWellFormedExactName) {
    // The third field marks an attribute as malformed. The lookup for segno passes over the broken
    // entry, the prefixed one and the one with a capital S, and takes the fourth before the fifth.
    // The reference in it stays undecoded, while the invalid byte FF becomes the replacement
    // character U+FFFD.
    const std::vector<RawAttribute> attributes{
        {"segno", "broken", true}, {"xlink:segno", "prefixed"}, {"Segno", "upper"},
        {"segno", "S&amp;1\xFF"},  {"segno", "second"},
    };
    EXPECT_EQ(attribute(attributes, "segno"), "S&amp;1\xEF\xBF\xBD");
    EXPECT_EQ(attribute(attributes, "xlink:segno"), "prefixed");
    EXPECT_EQ(attribute(attributes, "coda"), std::nullopt);
    EXPECT_EQ(attribute(std::vector<RawAttribute>{{"fine", ""}}, "fine"), "");
}

// The text is split at commas, each piece is trimmed and may carry one plus sign, and a piece that
// is still no 32-bit number is dropped without spoiling the rest: 4294967295 stays, 4294967296
// goes. The no-break space row is written as two literals because \xA05 would be read as one hex
// escape.
TEST(MusicXmlRules, EndingNumbers) {
    const struct {
        const char* text;
        Numbers numbers;
    } rows[] = {
        {"1, 2", {1, 2}},
        {", ,x", {}},
        {"+3", {3}},
        {"", {}},
        {"1,,2", {1, 2}},
        {" 7 ", {7}},
        {"++3, -1", {}},
        {"3 4", {}},
        {"4294967295,4294967296", {4294967295U}},
        {"\xC2\xA0"
         "5",
         {5}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_ending_numbers(row.text), row.numbers) << '"' << row.text << '"';
    }
}

TEST(MusicXmlRules, EndingMarks) {
    NavigationMeasure measure;
    measure.apply_ending(std::vector<RawAttribute>{{"number", "1, 2"}, {"type", "start"}});
    measure.apply_ending(std::vector<RawAttribute>{{"number", ", ,x"}, {"type", "start"}});
    measure.apply_ending(std::vector<RawAttribute>{{"number", "+3"}, {"type", "Start"}});
    measure.apply_ending(std::vector<RawAttribute>{{"number", "4"}});
    // Four calls leave three endings: the second lists no readable number and adds nothing. The
    // flag is true only for the exact type start, so Start and a missing type give false.
    EXPECT_EQ(measure.endings, (std::vector<Ending>{{true, {1, 2}}, {false, {3}}, {false, {4}}}));
}

TEST(MusicXmlRules, RepeatMarks) {
    // backward_times is the total number of playings: 2 when times is absent, malformed or
    // unreadable, and 1 for a written 0. Unlike ending numbers the text is not trimmed, so " 4"
    // falls back to 2.
    const struct {
        std::vector<RawAttribute> attributes;
        std::optional<std::uint32_t> backward_times;
        bool forward;
    } rows[] = {
        {{{"direction", "backward"}}, 2, false},
        {{{"direction", "backward"}, {"times", "0"}}, 1, false},
        {{{"direction", "backward"}, {"times", " 4"}}, 2, false},
        {{{"direction", "backward"}, {"times", "4"}}, 4, false},
        {{{"direction", "backward"}, {"times", "+4"}}, 4, false},
        {{{"direction", "backward"}, {"times", "x"}}, 2, false},
        {{{"direction", "backward"}, {"times", "4", true}}, 2, false},
        {{{"direction", "forward"}, {"times", "4"}}, std::nullopt, true},
        {{{"direction", "Backward"}, {"times", "4"}}, std::nullopt, false},
        {{}, std::nullopt, false},
    };
    for (const auto& row : rows) {
        NavigationMeasure measure;
        measure.apply_repeat(row.attributes);
        EXPECT_EQ(measure.backward_times, row.backward_times);
        EXPECT_EQ(measure.forward_repeat, row.forward);
    }
}

// Marks from several sound elements add up in one measure. The first segno and coda stay, and a
// later call that lacks a mark or says dacapo no does not clear one already set. First wins inside
// a measure only; between measures the repeat tests expect the later segno.
TEST(MusicXmlRules, SoundMarks) {
    NavigationMeasure measure;
    measure.apply_sound(std::vector<RawAttribute>{{"segno", "A"}, {"dacapo", "Yes"}});
    measure.apply_sound(
        std::vector<RawAttribute>{{"segno", "B"}, {"coda", "C"}, {"tocoda", "C"}, {"fine", ""}});
    measure.apply_sound(std::vector<RawAttribute>{{"dalsegno", "A"}, {"coda", "D"}});
    EXPECT_EQ(measure.segno, "A");
    EXPECT_EQ(measure.coda, "C");
    EXPECT_EQ(measure.to_coda, "C");
    EXPECT_EQ(measure.dal_segno, "A");
    EXPECT_FALSE(measure.da_capo);
    EXPECT_TRUE(measure.fine);

    measure.apply_sound(std::vector<RawAttribute>{{"dacapo", "yes"}});
    measure.apply_sound(std::vector<RawAttribute>{{"dacapo", "no"}});
    EXPECT_TRUE(measure.da_capo);
    EXPECT_TRUE(measure.fine);
}

// Apart from one leading plus sign the whole text must be a finite decimal number above zero, with
// no spaces around it; 1e400 is refused because it overflows a double.
TEST(MusicXmlRules, Tempo) {
    const struct {
        const char* text;
        std::optional<double> bpm;
    } rows[] = {
        {"+120", 120.0}, {"120", 120.0}, {"97.5", 97.5}, {"1e2", 100.0}, {" 120", {}},
        {"120 ", {}},    {"inf", {}},    {"nan", {}},    {"0", {}},      {"-5", {}},
        {"+-5", {}},     {"", {}},       {"+", {}},      {"1e400", {}},  {"0x10", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_tempo(row.text), row.bpm) << '"' << row.text << '"';
    }
}

XmlNote pitch(char step, std::int8_t alter, std::int8_t octave) {
    XmlNote note;
    note.step = step;
    note.alter = alter;
    note.octave = octave;
    return note;
}

// The key is 12 x (octave + 1) plus the step's semitone plus alter, held to 0..127: G3 raised by 1
// gives 48 + 7 + 1 = 56, and B9 would be 131, so it gives 127. The unknown step H counts as C, and
// a note with nothing set as C in octave 0, key 12.
TEST(MusicXmlRules, PitchToKey) {
    const struct {
        XmlNote note;
        std::uint8_t key;
    } rows[] = {
        {pitch('c', 0, 4), 60},      {pitch('C', 0, 4), 60},  {pitch('A', 0, 4), 69},
        {pitch('B', 0, 9), 127},     {pitch('C', -1, -1), 0}, {pitch('G', 1, 3), 56},
        {pitch('H', 0, 4), 60},      {XmlNote{}, 12},         {pitch('B', 127, 127), 127},
        {pitch('C', -128, -128), 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.note.midi(), row.key) << row.note.step.value_or('?');
    }
}

TEST(MusicXmlRules, VoiceDefaultsToOne) {
    XmlNote note;
    EXPECT_EQ(note.voice_or_default(), "1");
    note.voice = "2";
    EXPECT_EQ(note.voice_or_default(), "2");
    note.voice = "";
    EXPECT_EQ(note.voice_or_default(), "");
}

XmlNote in_voice(std::string voice, bool chord = false) {
    XmlNote note;
    note.voice = std::move(voice);
    note.chord = chord;
    return note;
}

// Each new pair of part and voice takes the next channel. Nine voices and then eight make 17 pairs
// for 16 channels, so the last two share channel 15, without a warning.
TEST(MusicXmlRules, SeventeenPartVoicePairsShareTheLastChannel) {
    ChannelMap map;
    std::vector<IoWarning> warnings;
    std::vector<int> channels;
    map.enter_part();
    for (int voice = 1; voice <= 9; ++voice) {
        channels.push_back(
            map.place(in_voice(std::to_string(voice)), 0, 480, warnings).channel.value);
    }
    map.enter_part();
    for (int voice = 1; voice <= 8; ++voice) {
        channels.push_back(
            map.place(in_voice(std::to_string(voice)), 0, 480, warnings).channel.value);
    }
    // A voice seen before keeps its channel.
    map.enter_part();
    const int again = map.place(in_voice("1"), 0, 480, warnings).channel.value;
    EXPECT_EQ(channels,
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}));
    EXPECT_EQ(again, 15);
    EXPECT_TRUE(warnings.empty());
}

// A chord member gets a channel apart from its voice's, with a warning. Voice 2 first appears
// through a chord member, yet that member gets 3: channel 2 is set aside for the voice itself, and
// its plain note takes it afterwards.
TEST(MusicXmlRules, ChordMemberTakesItsOwnChannel) {
    ChannelMap map;
    std::vector<IoWarning> warnings;
    map.enter_part();
    XmlNote plain;  // no voice: voice "1"
    XmlNote member;
    member.chord = true;
    EXPECT_EQ(map.place(plain, 0, 480, warnings), (NotePlacement{{0}, 0, 480}));
    EXPECT_EQ(map.place(member, 0, 480, warnings), (NotePlacement{{1}, 0, 480}));
    EXPECT_EQ(
        warnings,
        (std::vector<IoWarning>{
            {"chord-channel-split", "MusicXML chord note mapped to a separate Velmora channel"}}));
    EXPECT_EQ(map.place(in_voice("1"), 480, 480, warnings), (NotePlacement{{0}, 480, 960}));
    // A chord member of a new voice creates the voice's entry first.
    EXPECT_EQ(map.place(in_voice("2", true), 480, 480, warnings).channel.value, 3);
    EXPECT_EQ(map.place(in_voice("2"), 960, 480, warnings).channel.value, 2);
    EXPECT_EQ(warnings.size(), 2U);
}

TEST(MusicXmlRules, PartIndexAndEndSaturate) {
    ChannelMap map;
    std::vector<IoWarning> warnings;
    for (int part = 0; part < 300; ++part) {
        map.enter_part();
    }
    EXPECT_EQ(map.part_index(), 255);
    // Adding 480 to kMax - 10 in 32 bits would wrap to 469, an end before the start, so the end
    // stops at kMax.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(map.place(XmlNote{}, kMax - 10, 480, warnings).end, kMax);
    EXPECT_EQ(map.place(XmlNote{}, kMax, kMax, warnings).end, kMax);
}

score::Note with_lyric(std::optional<std::string> lyric,
                       std::optional<score::SlurEdge> slur = std::nullopt) {
    score::Note note;
    note.lyric = std::move(lyric);
    note.slur = slur;
    return note;
}

// A note is kept when its lyric holds a letter in the Unicode sense, is exactly - or +, or when
// the note has a slur edge, even with no lyric or just a digit. Spaces break the exact match, so "
// + " is dropped.
TEST(MusicXmlRules, RetainsVocalText) {
    const struct {
        score::Note note;
        bool kept;
    } rows[] = {
        {with_lyric("la"), true},
        {with_lyric("L\xE1\xBB\x9Di"), true},  // "Lời"
        {with_lyric("ng\xC6\xB0\xE1\xBB\x9Di"), true},
        {with_lyric("\xE6\xAD\x8C"), true},  // a CJK ideograph is Alphabetic
        {with_lyric("-"), true},
        {with_lyric("+"), true},
        {with_lyric("123"), false},
        {with_lyric("?!"), false},
        {with_lyric(" + "), false},
        {with_lyric(" -"), false},
        {with_lyric(""), false},
        {with_lyric(" "), false},
        {with_lyric(std::nullopt), false},
        {with_lyric(std::nullopt, score::SlurEdge::Stop), true},
        {with_lyric("1", score::SlurEdge::Start), true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(retains_vocal_text(row.note), row.kept) << row.note.lyric.value_or("(none)");
    }
    EXPECT_EQ(
        unvoiced_notes_filtered(3),
        (IoWarning{"unvoiced-notes-filtered", "Filtered 3 MusicXML note(s) without vocal text"}));
}

}  // namespace
}  // namespace velmora::im_export::musicxml
