/*
 * Builds small MIDI files in memory from hex strings, imports them and compares the outcome with
 * expected text. The tables pair the bytes with the line that summary prints, so a document and a
 * failure are checked the same way. Most tables cover tempo, meter, note pairing, snapping and the
 * choice of which track's words go to which notes; one also reads the file a second time for its
 * warnings. The last test leaves files aside: it gives random notes and tokens to
 * assign_lyrics_to_notes and to assign_naively, a slow and plain version of the same rules, and
 * requires equal results.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi_testing.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/midi/lyric_assignment.hpp"

namespace velmora::im_export::midi {
namespace {

using testing::hex;
using testing::meta_hex;
using testing::smf;
using testing::TrackAt;

// "ppq 96 | 120@0 | 4/4 | name | 0:60 96-192 'la' Start; …", or the failure.
std::string summary(const std::vector<std::uint8_t>& bytes, bool auto_slur = false) {
    // With auto_slur off, a note without a word stays without one and no slur marks appear, so the
    // tables show only what was read from the bytes.
    auto doc = import_midi_with_auto_slur(bytes, auto_slur);
    if (!doc) {
        // A failure becomes the error's display text, which lets rows for refused files stand in
        // the same table as rows for documents.
        return doc.error().display();
    }
    std::string out = fmt::format("ppq {} |", doc->ppq);
    for (const language::TempoPoint& p : doc->tempo_map) {
        out += fmt::format(" {}@{}", p.bpm, p.tick);
    }
    // The text ends in a bar with no space after it, and a note adds its own leading space, so an
    // expected string is kDefaults followed by " 0:60 96-192;" and the like.
    out += fmt::format(" | {}/{} | {} |", doc->time_beats, doc->time_beat_type, doc->name);
    for (const score::Note& n : doc->notes) {
        out += fmt::format(" {}:{} {}-{}", n.channel.value, n.midi, n.start_tick, n.end_tick);
        // The quotes are printed only when a lyric is present, so an empty lyric would show as ''
        // and differ from none.
        if (n.lyric) {
            out += fmt::format(" '{}'", *n.lyric);
        }
        if (n.slur) {
            out += *n.slur == score::SlurEdge::Start ? " Start" : " Stop";
        }
        out += ";";
    }
    return out;
}

// What a file of ppq 96 gives when it sets neither tempo, meter nor name. Rows with another ppq or
// any of those set spell out the whole line.
constexpr std::string_view kDefaults = "ppq 96 | 120@0 | 4/4 | untitled |";

// One note on channel 0, key 60, from 96 to 192 at ppq 96.
constexpr std::string_view kNote = "60 90 3C 64 60 80 3C 00 ";

// Tracks are written as a delta time and then an event, in hex. A delta has seven bits to a byte,
// high group first, with 80 set on all but the last byte: 60 is 96, and 83 61 is 3 * 128 + 97 =
// 481. A Set Tempo holds microseconds per quarter note, so 0F4240 is 1,000,000 and gives 60 bpm,
// and 098968 is 625,000 and gives 96.
TEST(midi_import, ReadsTheFile) {
    // Notes of one channel come out without overlap. In the chord row 64, 60 and 67 start together
    // and end at 96, 192 and 288, so the first to end keeps 0-96 and the others start where the
    // one before ended. When two end together at 384 nothing is left for the second, and it goes.
    // In the saturation row 18 deltas of 268435455 add up to more than 32 bits hold, and the tick
    // stays at 4294967295 instead of wrapping round.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } rows[] = {
        {"no tempo gives 120 at 0, no notes", smf(0, 96, {""}), std::string(kDefaults)},
        {"ppq 0 gives 1", smf(0, 0, {""}), "ppq 1 | 120@0 | 4/4 | untitled |"},
        {"numerator 0 over power 7 gives 1/32", smf(0, 96, {"00 FF 58 04 00 07 18 08"}),
         "ppq 96 | 120@0 | 1/32 | untitled |"},
        {"the last time signature wins",
         smf(0, 96, {"00 FF 58 04 03 02 18 08 00 FF 58 04 06 03 18 08"}),
         "ppq 96 | 120@0 | 6/8 | untitled |"},
        {"a zero tempo is skipped", smf(0, 96, {"00 FF 51 03 000000 60 FF 51 03 0F4240"}),
         "ppq 96 | 120@0 60@96 | 4/4 | untitled |"},
        {"a Set Tempo or Time Signature cut short is skipped",
         smf(0, 96, {"00 FF 51 02 0F42 00 FF 58 01 03"}), std::string(kDefaults)},
        {"a short Set Tempo leaves a format-1 file's tempo to every track",
         smf(1, 96, {"00 FF 51 02 0F42", "60 FF 51 03 0F4240"}),
         "ppq 96 | 120@0 60@96 | 4/4 | untitled |"},
        {"tempo after tick 0 gets 120 in front", smf(0, 96, {"60 FF 51 03 0F4240"}),
         "ppq 96 | 120@0 60@96 | 4/4 | untitled |"},
        // Within the snapping tolerance of the start (2 ticks at ppq 96),
        // before any note starts, a tempo holds from tick 0.
        {"a tempo 2 ticks late holds from 0",
         smf(0, 96, {"02 FF 51 03 098968 5E 90 3C 64 60 80 3C 00"}),
         "ppq 96 | 96@0 | 4/4 | untitled | 0:60 96-192;"},
        {"a tempo 3 ticks late stays", smf(0, 96, {"03 FF 51 03 098968 5D 90 3C 64 60 80 3C 00"}),
         "ppq 96 | 120@0 96@3 | 4/4 | untitled | 0:60 96-192;"},
        {"a tempo with the first note moves",
         smf(0, 96, {"01 FF 51 03 098968 00 90 3C 64 60 80 3C 00"}),
         "ppq 96 | 96@0 | 4/4 | untitled | 0:60 0-96;"},
        // Like the notes, a tempo change within max(1, ppq / 240) ticks of
        // the 32nd or 32nd-triplet grid moves onto it.
        {"a tempo change a tick late moves onto the grid",
         smf(0, 480, {"00 FF 51 03 07A120 83 61 FF 51 03 0F4240"}),
         "ppq 480 | 120@0 60@480 | 4/4 | untitled |"},
        {"a tempo change 3 ticks off the grid stays",
         smf(0, 480, {"00 FF 51 03 07A120 83 63 FF 51 03 0F4240"}),
         "ppq 480 | 120@0 60@483 | 4/4 | untitled |"},
        {"a tempo after the first note stays",
         smf(0, 96, {"00 90 3C 64 02 FF 51 03 098968 5E 80 3C 00"}),
         "ppq 96 | 120@0 96@2 | 4/4 | untitled | 0:60 0-96;"},
        {"a tempo 1 tick late replaces the one at 0",
         smf(0, 96, {"00 FF 51 03 07A120 01 FF 51 03 098968"}), "ppq 96 | 96@0 | 4/4 | untitled |"},
        {"of two moved to 0 the later in the song wins",
         smf(2, 96, {"02 FF 51 03 0F4240", "01 FF 51 03 098968"}),
         "ppq 96 | 60@0 | 4/4 | untitled |"},
        {"a note", smf(0, 96, {kNote}), std::string(kDefaults) + " 0:60 96-192;"},
        {"velocity-0 Note On ends a note", smf(0, 96, {"60 95 3C 64 60 95 3C 00"}),
         std::string(kDefaults) + " 5:60 96-192;"},
        {"a repeated Note On restarts the note",
         smf(0, 96, {"00 90 3C 64 60 90 3C 64 60 80 3C 00"}),
         std::string(kDefaults) + " 0:60 96-192;"},
        {"a zero-length note is skipped", smf(0, 96, {"60 90 3C 64 00 80 3C 00"}),
         std::string(kDefaults)},
        {"an unpaired Note Off is skipped", smf(0, 96, {"60 80 3C 00"}), std::string(kDefaults)},
        {"a note still sounding at its track's end is dropped",
         smf(1, 96, {"60 90 3C 64", "C0 01 80 3C 00"}), std::string(kDefaults)},
        {"a chord on one channel: the first to end keeps its length",
         smf(0, 96, {"00 90 3C 64 00 90 40 64 00 90 43 64 60 80 40 00 60 80 3C 00 60 80 43 00"}),
         std::string(kDefaults) + " 0:64 0-96; 0:60 96-192; 0:67 192-288;"},
        {"a chord whose later notes find no room",
         smf(0, 96, {"00 90 3C 64 00 90 40 64 83 00 80 3C 00 00 80 40 00"}),
         std::string(kDefaults) + " 0:60 0-384;"},
        {"format 2 tracks are not chained",
         smf(2, 96, {"00 90 3C 64 60 80 3C 00", "00 91 3E 64 60 81 3E 00"}),
         std::string(kDefaults) + " 0:60 0-96; 1:62 0-96;"},
        {"ticks saturate",
         smf(0, 96,
             {"FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 "
              "FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 "
              "FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 "
              "FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 "
              "FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 "
              "FF FF FF 7F FF 01 00 FF FF FF 7F FF 01 00 FF FF FF 7F FF 51 03 0F4240"}),
         "ppq 96 | 120@0 60@4294967295 | 4/4 | untitled |"},
        {"the first blank track name is passed over",
         smf(1, 96,
             {meta_hex("00", 3, "  "), meta_hex("00", 3, " Song ") + meta_hex("00", 3, "B")}),
         "ppq 96 | 120@0 | 4/4 | Song |"},
        {"SMPTE timing", hex("4D546864 00000006 0000 0001 E728"),
         "SMPTE MIDI timing is not supported"},
        {"a WAV file", hex("52494646 24000000 57415645 666D7420"), "invalid midi: no MThd header"},
        {"a broken track", smf(0, 96, {"00 90 3C"}),
         "malformed midi: channel message past the end of its track"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all failing rows, and the
    // text in what tells them apart.
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
    }
}

// In a format 1 file whose first track has a usable tempo, both tempo and meter are taken from
// that track alone. Otherwise both come from all tracks. The two are never split, as the first row
// shows: the 6/8 of the second track is ignored along with its tempo.
TEST(midi_import, TempoAndMeterComeFromOnePass) {
    // 120 bpm and 3/4 at tick 0. The meter's second byte is a power of two, so 03 02 reads as 3
    // over 4.
    const std::string tempo_track = "00 FF 51 03 07A120 00 FF 58 04 03 02 18 08";
    // 60 bpm and 6/8 at 83 60, which is 3 * 128 + 96 = 480. Being later, this meter replaces the
    // 3/4 whenever both tracks are read.
    const std::string other_track = "83 60 FF 51 03 0F4240 00 FF 58 04 06 03 18 08";
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } rows[] = {
        {"format 1: the first track's tempo alone, and its meter",
         smf(1, 480, {tempo_track, other_track}), "ppq 480 | 120@0 | 3/4 | untitled |"},
        {"format 1 without tempo in the first track: every track",
         smf(1, 480, {"00 FF 58 04 03 02 18 08", other_track}),
         "ppq 480 | 120@0 60@480 | 6/8 | untitled |"},
        {"format 1 with an empty first track: every track", smf(1, 480, {"", other_track}),
         "ppq 480 | 120@0 60@480 | 6/8 | untitled |"},
        {"format 0 and 2: every track", smf(2, 480, {tempo_track, other_track}),
         "ppq 480 | 120@0 60@480 | 6/8 | untitled |"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
    }
}

// Meta type 5 is a Lyric event and type 1 a Text event. Texts serve only when no Lyric event
// yields a token, and they pass through stricter rules: karaoke tags and tokens over 24 characters
// go, and of several texts up to one note's start the last is kept.
TEST(midi_import, LyricsAndTexts) {
    // Two notes, 0-96 and 192-288, then the track's lyric and text events.
    const auto with = [](const std::string& events) {
        // The events form a second track without notes, so their deltas count from tick 0 and not
        // from the notes. 81 40 is 128 + 64 = 192, the second note's start when the event before
        // it is at 0.
        return smf(1, 96, {"00 90 3C 64 60 80 3C 00 60 90 3E 64 60 80 3E 00", events});
    };
    // Stops before the first note's lyric and semicolon, so a row goes on with either " 'la';" or
    // ";".
    const std::string notes = std::string(kDefaults) + " 0:60 0-96";
    // In the row with "inside", the texts stand at 0, 0, 50 and 191. The last one up to tick 0 is
    // Hel, and the last one up to 192 is lo, so words and inside are passed over. In the row with
    // p and q, at ticks 10 and 20, p comes first and takes the free note at 192. No later note is
    // then free for q, which falls back to the note sounding around it, 0-96.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } rows[] = {
        {"lyrics by tick", with(meta_hex("00", 5, "la") + meta_hex("81 40", 5, "li")),
         notes + " 'la'; 0:62 192-288 'li';"},
        {"ly/ric gives ly, + gives -",
         with(meta_hex("00", 5, "ly/ric") + meta_hex("81 40", 5, "+")),
         notes + " 'ly'; 0:62 192-288 '-';"},
        {"digits give no token", with(meta_hex("00", 5, "123") + meta_hex("00", 5, "la")),
         notes + " 'la'; 0:62 192-288;"},
        {"text events beside lyric events are ignored",
         with(meta_hex("00", 1, "xa") + meta_hex("00", 5, "la")), notes + " 'la'; 0:62 192-288;"},
        // A track of words alone holding one Text at the first note is a
        // label: these have a second word.
        {"text events serve when no lyric gives a token",
         with(meta_hex("00", 5, "42") + meta_hex("00", 1, "xa") + meta_hex("81 40", 1, "xe")),
         notes + " 'xa'; 0:62 192-288 'xe';"},
        {"the length test is the token's",
         with(meta_hex("00", 1, "Intro: the long instrumental passage") +
              meta_hex("81 40", 1, "xe")),
         notes + " 'Intro'; 0:62 192-288 'xe';"},
        {"a text token of 25 characters is dropped",
         with(meta_hex("00", 1, "abcdefghijklmnopqrstuvwxy") + meta_hex("00", 1, "ok") +
              meta_hex("81 40", 1, "xe")),
         notes + " 'ok'; 0:62 192-288 'xe';"},
        {"a text token of 24 characters is kept",
         with(meta_hex("00", 1, "abcdefghijklmnopqrstuvwx") + meta_hex("81 40", 1, "xe")),
         notes + " 'abcdefghijklmnopqrstuvwx'; 0:62 192-288 'xe';"},
        {"a text beginning with @ is a karaoke tag",
         with(meta_hex("00", 1, "@KMIDI KARAOKE FILE") + meta_hex("81 40", 1, "@TMy Song") +
              meta_hex("00", 1, "Hel")),
         notes + "; 0:62 192-288 'Hel';"},
        {"of the texts up to a note's start only the last is its syllable",
         with(meta_hex("00", 1, "words") + meta_hex("00", 1, "\\Hel") +
              meta_hex("32", 1, "inside") + meta_hex("81 0D", 1, "/lo")),
         notes + " 'Hel'; 0:62 192-288 'lo';"},
        {"texts after the last note's start stay as they are",
         with(meta_hex("00", 1, "la") + meta_hex("81 48", 1, "li") + meta_hex("00", 1, "lo")),
         notes + " 'la'; 0:62 192-288 'li';"},
        {"lyric events before one note are all kept",
         with(meta_hex("00", 5, "la") + meta_hex("00", 5, "li")),
         notes + " 'la'; 0:62 192-288 'li';"},
        {"a token inside a note goes to the next free note", with(meta_hex("30", 5, "la")),
         notes + "; 0:62 192-288 'la';"},
        {"a token inside a note takes it when no later note is free",
         with(meta_hex("0A", 5, "p") + meta_hex("0A", 5, "q")), notes + " 'q'; 0:62 192-288 'p';"},
        {"a token without a free note is dropped",
         with(meta_hex("00", 5, "a") + meta_hex("81 40", 5, "b") + meta_hex("00", 5, "c")),
         notes + " 'a'; 0:62 192-288 'b';"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
    }
}

// A file of a track per voice, each with its own words (abc2midi writes
// them so): a voice's words go to its own notes only; Text events serve in
// a file without Lyric events; a track of words alone gives its words over
// the notes no track's own words reached.
TEST(midi_import, EachTrackGivesItsWordsToItsOwnNotes) {
    // Channel 0: 60 at 0-96 and 62 at 96-192, then `after`.
    const auto first = [](const std::string& at_0, const std::string& after = "") {
        // The word goes in after the first Note On, with a delta of 00 that leaves the note times
        // alone. The place matters: a lone Text ahead of the first Note On at tick 0 is taken for
        // the track's label, while one after it is sung.
        return "00 90 3C 64 " + at_0 + "60 80 3C 00 00 90 3E 64 60 80 3E 00 " + after;
    };
    // Channel 1: 55 at 0-96 and 57 at 96-192 (or 192-288 with a rest).
    const auto second = [](const std::string& at_0, const std::string& at_96,
                           std::string_view gap = "00") {
        // The gap is the delta before the second Note On. With "60" that note moves from 96 to 192
        // and leaves a rest, which one row uses to put a note of this track exactly where the
        // other track has a spare word.
        return "00 91 37 64 " + at_0 + "60 81 37 00 " + std::string(gap) + " 91 39 64 " + at_96 +
               "60 81 39 00 ";
    };
    // In the last row la is already on note 60, so the words of the track without notes fill the
    // other three. xa at 0 goes to 55, the only note left there; xe and xi at 96 go to 62 and then
    // 57, as the lower channel comes first among notes starting together.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } rows[] = {
        {"a melisma of one voice takes no word of the other",
         smf(1, 96,
             {first(meta_hex("00", 5, "la")),
              second(meta_hex("00", 5, "a"), meta_hex("00", 5, "e"))}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96 'a'; 1:57 96-192 'e';"},
        {"each track its own Text events",
         smf(1, 96,
             {first(meta_hex("00", 1, "la")),
              second(meta_hex("00", 1, "a"), meta_hex("00", 1, "e"))}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96 'a'; 1:57 96-192 'e';"},
        {"Text events beside a track's Lyric events are labels; a track without sings its own",
         smf(1, 96,
             {first(meta_hex("00", 5, "la") + meta_hex("00", 1, "xa")),
              second(meta_hex("00", 1, "a"), meta_hex("00", 1, "e"))}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96 'a'; 1:57 96-192 'e';"},
        // abc2midi labels each voice's track at tick 0 ("note track") and
        // starts its notes a tick late.
        {"a Text at tick 0 before a later first note labels the track",
         smf(1, 96,
             {first(meta_hex("00", 1, "la")),
              meta_hex("00", 1, "note track") + "01 91 37 64 60 81 37 00 00 91 39 64 5F 81 39 00"}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96; 1:57 96-192;"},
        {"the label before a first note without a syllable",
         smf(1, 96,
             {meta_hex("00", 1, "notes/lyric track") + meta_hex("01", 1, "/") +
              "00 90 3C 64 60 80 3C 00 " + meta_hex("00", 1, "la") + "00 90 3E 64 5F 80 3E 00"}),
         std::string(kDefaults) + " 0:60 0-96; 0:62 96-192 'la';"},
        {"the only Text of a track, before its first note at tick 0, labels it",
         smf(1, 96, {first(meta_hex("00", 1, "la")), meta_hex("00", 1, "Piano") + second("", "")}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96; 1:57 96-192;"},
        {"a syllable at tick 0 before a note at tick 0 is sung",
         smf(1, 96,
             {first(meta_hex("00", 1, "la")), meta_hex("00", 1, "a") + "00 91 37 64 60 81 37 00 " +
                                                  meta_hex("00", 1, "e") +
                                                  "00 91 39 64 60 81 39 00"}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 0-96 'a'; 1:57 96-192 'e';"},
        {"a Text after tick 0 before the first note is a syllable",
         smf(1, 96,
             {first(meta_hex("00", 1, "la")),
              meta_hex("05", 1, "a") + "00 91 37 64 5B 81 37 00 00 91 39 64 60 81 39 00"}),
         std::string(kDefaults) + " 0:60 0-96 'la'; 0:62 96-192; 1:55 5-96 'a'; 1:57 96-192;"},
        {"a word finding no note of its track is dropped",
         smf(1, 96, {first("", meta_hex("00", 5, "lo")), second(meta_hex("00", 5, "a"), "", "60")}),
         std::string(kDefaults) + " 0:60 0-96; 0:62 96-192; 1:55 0-96 'a'; 1:57 192-288;"},
        {"words alone fill the notes left without",
         smf(1, 96,
             {first(meta_hex("00", 5, "la")), second("", ""),
              meta_hex("00", 5, "xa") + meta_hex("60", 5, "xe") + meta_hex("00", 5, "xi")}),
         std::string(kDefaults) +
             " 0:60 0-96 'la'; 0:62 96-192 'xe'; 1:55 0-96 'xa'; 1:57 96-192 'xi';"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
    }
}

// Each word on its own note: a token without a note of its own (at a rest,
// or written for a note of no length, which goes and takes it along) takes
// no later note whose start carries a token, and is told.
TEST(midi_import, EachWordStaysOnItsOwnNote) {
    // la 0-480, li 960-1440, lu 1440-1920, le 1920-2400 around what `between`
    // adds after la.
    const auto song = [](const std::function<void(TrackAt&)>& between) {
        // TrackAt is given absolute ticks where the hex strings give deltas, so an event can be
        // added between la and li without recounting the ones after it.
        TrackAt track;
        track.sung(0, 480, 60, "la");
        // Runs between la and li, so the added events, at 600 or 960, are given to the track in
        // tick order.
        between(track);
        track.sung(960, 1440, 64, "li").sung(1440, 1920, 65, "lu").sung(1920, 2400, 67, "le");
        return smf(0, 480, {track});
    };
    // The first three rows share this result: the extra word or note leaves the four sung notes as
    // they are and shows up in the warnings alone.
    const std::string sung =
        "ppq 480 | 120@0 | 4/4 | untitled | 0:60 0-480 'la'; 0:64 960-1440 'li'; "
        "0:65 1440-1920 'lu'; 0:67 1920-2400 'le';";
    const std::string no_length = "1 notes of no length dropped";
    // The word x at 600 finds no note starting there, and the next free one, at 960, has its own
    // word li. It is then dropped and does not skip ahead, even in the row where the note at 1440
    // is wordless. In the last row li at 950 is more than 2 ticks from 960, so it is not merely
    // snapped: it takes the note at 960 because no token stands there, and the note sounding
    // around it, 480-960, stays without a word.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
        std::vector<std::string> warnings;
    } rows[] = {
        {"a note of no length with a word",
         song([](TrackAt& t) { t.sung(600, 600, 62, "x"); }),
         sung,
         {no_length, R"(1 lyrics had no note; not imported (first "x" at tick 600))"}},
        {"a word at a rest",
         song([](TrackAt& t) { t.lyric(600, "x"); }),
         sung,
         {R"(1 lyrics had no note; not imported (first "x" at tick 600))"}},
        {"a note of no length at the next note's start",
         song([](TrackAt& t) { t.sung(960, 960, 62, "x"); }),
         sung,
         {no_length, R"(1 lyrics had no note; not imported (first "x" at tick 960))"}},
        {"a word at a rest before a worded note and its wordless continuation",
         smf(0, 480,
             {TrackAt()
                  .sung(0, 480, 60, "la")
                  .lyric(600, "x")
                  .sung(960, 1440, 62, "li")
                  .on(1440, 64)
                  .off(1920, 64)}),
         "ppq 480 | 120@0 | 4/4 | untitled | 0:60 0-480 'la'; 0:62 960-1440 'li'; 0:64 1440-1920;",
         {R"(1 lyrics had no note; not imported (first "x" at tick 600))"}},
        {"a word a tick before its note",
         smf(0, 480,
             {TrackAt()
                  .sung(0, 480, 60, "la")
                  .lyric(959, "li")
                  .on(960, 62)
                  .off(1440, 62)
                  .sung(1440, 1920, 64, "lu")}),
         "ppq 480 | 120@0 | 4/4 | untitled | 0:60 0-480 'la'; 0:62 960-1440 'li'; "
         "0:64 1440-1920 'lu';",
         {}},
        {"a word a little early after a wordless continuation",
         smf(0, 480,
             {TrackAt()
                  .sung(0, 480, 60, "la")
                  .on(480, 62)
                  .lyric(950, "li")
                  .off(960, 62)
                  .on(960, 64)
                  .off(1440, 64)}),
         "ppq 480 | 120@0 | 4/4 | untitled | 0:60 0-480 'la'; 0:62 480-960; 0:64 960-1440 'li';",
         {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
        // summary shows nothing of the warnings, so the same bytes are imported again through the
        // call that returns them.
        auto read = import_midi_reporting(row.bytes, false);
        // ASSERT and not EXPECT, because the lines below dereference the result. A failure here
        // ends the whole test, with the remaining rows unread.
        ASSERT_TRUE(read) << row.what;
        std::vector<std::string> warnings;
        for (const IoWarning& warning : read->warnings) {
            warnings.push_back(warning.message);
        }
        // Compares the whole list in order. The dropped note is told before the dropped lyric, and
        // the rows with an empty list demand that nothing at all is told.
        EXPECT_EQ(warnings, row.warnings) << row.what;
    }
}

// Two tolerances are at work. Near the second bar line, and for gaps between notes, it is 2 ticks
// at ppq 96 and, at the bar line, 3 at ppq 192. For the 32nd and 32nd-triplet grid it is max(1,
// ppq / 240), which is 1 at 96, 2 at 480 and 4 at 960.
TEST(midi_import, SnapsWithinTheTolerance) {
    // The start of a note a quarter long that starts `late` ticks after the
    // second bar line.
    const auto start_of = [](std::uint16_t ppq, std::uint32_t late) -> std::uint32_t {
        // Four quarters, as the file sets no meter and so is read in 4/4. At ppq 96 with late 2
        // this is 386.
        const std::uint32_t start = 4u * ppq + late;
        // Both deltas are written as two seven-bit groups, the first with its continuation bit
        // set: 386 becomes 83 02, and a length of 96 becomes 80 60 with a leading group of zero.
        // Two groups hold values up to 16383, well above the 772 needed here.
        const std::string track =
            fmt::format("{:02X} {:02X} 90 3C 64 {:02X} {:02X} 80 3C 00", 0x80 | (start >> 7),
                        start & 0x7F, 0x80 | (ppq >> 7), ppq & 0x7F);
        auto doc = import_midi_with_auto_slur(smf(0, ppq, {track}), false);
        // A failed import or any count of notes but one gives 0, which none of the expectations
        // below accept.
        return doc && doc->notes.size() == 1 ? doc->notes[0].start_tick : 0;
    };
    EXPECT_EQ(start_of(96, 2), 384u);
    EXPECT_EQ(start_of(96, 3), 387u);
    EXPECT_EQ(start_of(192, 3), 768u);
    EXPECT_EQ(start_of(192, 4), 772u);

    // A gap of two ticks between notes closes at ppq 96; one of three stays.
    EXPECT_EQ(summary(smf(0, 96, {"60 90 3C 64 60 80 3C 00 02 90 3E 64 60 80 3E 00"})),
              std::string(kDefaults) + " 0:60 96-194; 0:62 194-290;");
    // A gap closes by moving the end of the earlier note, from 192 to 194 above, and not the start
    // of the later one. Here the second note starts at 195, three ticks after the first ends, and
    // both keep their ticks.
    EXPECT_EQ(summary(smf(0, 96, {"60 90 3C 64 60 80 3C 00 03 90 3E 64 60 80 3E 00"})),
              std::string(kDefaults) + " 0:60 96-192; 0:62 195-291;");

    // Starts and ends within max(1, ppq / 240) ticks of the 32nd or
    // 32nd-triplet grid move onto it before gaps close, each syllable kept
    // on its note: abc2midi writes every note and its word a tick late.
    const std::string late = meta_hex("83 61", 1, "la") + "00 90 3C 64 83 5F 80 3C 00 " +
                             meta_hex("01", 1, "li") + "00 90 3E 64 81 1F 80 3E 00 " +
                             meta_hex("01", 1, "lo") + "00 90 40 64 81 1F 80 40 00 ";
    // In the first row the notes are written as 481-960, 961-1120 and 1121-1280, and their starts
    // move back one tick. 1120 is on the grid only as a triplet: the 32nd is 60 ticks at ppq 480
    // and its triplet 40, and 1120 is 28 * 40. In the third row 964 and 1916 are each 4 ticks off
    // and move to 960 and 1920. In the last, 97-191 becomes 96-192, but 196 and 290 are beyond the
    // 1 tick allowed.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } rows[] = {
        {"one tick late at 480: on the beat, the triplet's eighth on its grid", smf(0, 480, {late}),
         "ppq 480 | 120@0 | 4/4 | untitled | 0:60 480-960 'la'; 0:62 960-1120 'li'; "
         "0:64 1120-1280 'lo';"},
        {"3 ticks off at 480 stay",
         smf(0, 480, {"83 63 90 3C 64 83 60 80 3C 00 00 90 3E 64 83 5D 80 3E 00"}),
         "ppq 480 | 120@0 | 4/4 | untitled | 0:60 483-963; 0:62 963-1440;"},
        {"4 ticks off at 960 moves", smf(0, 960, {"87 44 90 3C 64 87 38 80 3C 00"}),
         "ppq 960 | 120@0 | 4/4 | untitled | 0:60 960-1920;"},
        {"1 tick off at 96 moves, 2 and 4 stay",
         smf(0, 96, {"61 90 3C 64 5E 80 3C 00 05 90 3E 64 5E 80 3E 00"}),
         std::string(kDefaults) + " 0:60 96-192; 0:62 196-290;"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(summary(row.bytes), row.expected) << row.what;
    }
}

TEST(midi_import, InfersSlursWhenAsked) {
    // The word la falls on the first note, and the second starts at 192 as the first ends and has
    // no word. That is the shape read as one syllable held over two notes.
    const std::vector<std::uint8_t> bytes =
        smf(0, 96, {meta_hex("60", 5, "la") + "00 90 3C 64 60 80 3C 00 00 90 3E 64 60 80 3E 00"});
    EXPECT_EQ(summary(bytes, false), std::string(kDefaults) + " 0:60 96-192 'la'; 0:62 192-288;");
    // Inferring writes to both notes: the first gets the slur's start, and the second its stop
    // together with the lyric '-'.
    EXPECT_EQ(summary(bytes, true),
              std::string(kDefaults) + " 0:60 96-192 'la' Start; 0:62 192-288 '-' Stop;");
    // import_midi without a flag infers slurs. The whole results are compared here, not their
    // summaries.
    EXPECT_EQ(import_midi(bytes), import_midi_with_auto_slur(bytes, true));
}

// The three passes as written: for each token in tick order, a scan for a
// note starting at the tick, then for the first after it, taken when no
// token stands at its start, then around it. The tokens dropped.
std::vector<std::size_t> assign_naively(std::vector<score::Note>& notes,
                                        std::span<const LyricEvent> tokens) {
    // Positions in notes, by start, then channel, key and id. The passes below search in this
    // order, which decides who gets a word when several notes start together.
    const std::vector<std::size_t> order = note_match_order(notes);
    // Kept apart from the lyrics, since a note may come in with one. Such a note counts as free:
    // it is overwritten when a token takes it and keeps its old lyric otherwise.
    std::vector<bool> taken(notes.size(), false);
    const auto free_where = [&](auto test) {
        return std::ranges::find_if(order,
                                    [&](std::size_t i) { return !taken[i] && test(notes[i]); });
    };
    // Looks at all tokens, also those already placed or dropped, so a start counts as spoken for
    // whatever became of its token.
    const auto token_at = [&](std::uint32_t tick) {
        return std::ranges::any_of(tokens, [&](const LyricEvent& e) { return e.tick == tick; });
    };
    std::vector<std::size_t> dropped;
    // Tokens are taken in tick order, while k stays the position in the list as given, which is
    // what is reported for dropped ones.
    for (const std::size_t k : lyric_positions(tokens)) {
        const std::uint32_t t = tokens[k].tick;
        auto at = free_where([t](const score::Note& n) { return n.start_tick == t; });
        if (at == order.end()) {
            // The order is by start, so the first hit is the nearest later start that is still
            // free.
            at = free_where([t](const score::Note& n) { return n.start_tick > t; });
            // Only that nearest note is considered. With t at 600, a token at 960 and free notes
            // at 960 and 1440, the search gives up here and does not go on to 1440.
            if (at != order.end() && token_at(notes[*at].start_tick)) {
                at = order.end();
            }
        }
        if (at == order.end()) {
            // The end is exclusive, so a token at 96 is not inside a note 0-96, and a note without
            // length contains no tick at all.
            at = free_where(
                [t](const score::Note& n) { return n.start_tick <= t && t < n.end_tick; });
        }
        if (at == order.end()) {
            dropped.push_back(k);
            continue;
        }
        taken[*at] = true;
        notes[*at].lyric = tokens[k].text;
    }
    // Dropped tokens were gathered in tick order. The function under test returns their positions
    // ascending, so they are sorted before the two are compared.
    std::ranges::sort(dropped);
    return dropped;
}

TEST(midi_import, LyricAssignmentEqualsTheThreePasses) {
    // A fixed seed gives the same rounds on each run, so the round number in a failure is enough
    // to find the case again.
    std::mt19937 rng(2101);
    for (int round = 0; round < 3000; ++round) {
        std::vector<score::Note> notes(rng() % 24);
        std::uint64_t id = 1;
        for (score::Note& n : notes) {
            // One time in four the id is not advanced, so the next note gets the same one. Notes
            // equal in the whole match key then become possible, and their places in the list must
            // decide.
            n.id = score::NoteId{rng() % 4 == 0 ? id : id++};
            // Starts lie below 600 and tokens below 800, so some tokens come after the last start
            // and can only land inside a note or be dropped.
            n.start_tick = rng() % 600;
            n.end_tick = n.start_tick + rng() % 150;  // some without length
            n.channel = score::MidiChannel{static_cast<std::uint8_t>(rng() % 16)};
            n.midi = static_cast<std::uint8_t>(rng() % 4);
            if (rng() % 5 == 0) {
                n.lyric = "old";
            }
        }
        std::vector<LyricEvent> tokens(rng() % 30);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // The text carries the token's index, so two tokens on swapped notes make the lists
            // differ.
            tokens[i] = {static_cast<std::uint32_t>(rng() % 800), fmt::format("t{}", i)};
        }
        // Copied before either version runs, because both write lyrics into the notes they are
        // given.
        std::vector<score::Note> expected = notes;
        const std::vector<std::size_t> dropped = assign_naively(expected, tokens);
        // ASSERT stops at the first round that differs, where EXPECT could print thousands.
        ASSERT_EQ(assign_lyrics_to_notes(notes, tokens), dropped) << "round " << round;
        ASSERT_EQ(notes, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora::im_export::midi
