/*
 * Pins the MIDI exporter at three levels. Golden rows compare export_midi's output byte for byte
 * with files assembled from hex event text, where the helpers add chunk headers and lengths. A
 * second test drives encode_smf_track directly with extreme deltas and oversized data, reading the
 * result back with read_smf. The last one exports a full score and imports it again to show what
 * survives.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "midi_testing.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/midi/smf.hpp"
#include "velmora/im_export/midi/smf_writer.hpp"

namespace velmora::im_export::midi {
namespace {

using testing::hex;

// The lyric defaults to nullopt, which exports no lyric event; an empty string exports one of
// length 0.
score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t key,
                 std::uint8_t channel, std::optional<std::string> lyric = std::nullopt) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = key;
    n.channel = score::MidiChannel{channel};
    n.lyric = std::move(lyric);
    return n;
}

// The exported bytes as hex, the 14 header bytes apart from the track.
std::string exported(const score::ScoreDocument& doc) {
    // On failure the error text is returned in place of the hex, so a failed row prints the reason
    // in its mismatch.
    auto bytes = export_midi(doc);
    if (!bytes) {
        return bytes.error().display();
    }
    std::string header;
    std::string track;
    // The 14 bytes are the magic (4), the length (4), and format, track count and division (2
    // each). The space put after them has to match the one in file_of and tracks_of.
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        (i < 14 ? header : track) += fmt::format("{:02X}", (*bytes)[i]);
    }
    return header + " " + track;
}

// The file of the default header (480 ppq) and a track of these events.
std::string file_of(std::string_view events, std::string_view division = "01E0") {
    // The events must bring their own deltas and the end-of-track event; only the chunk header is
    // added here, with its length counted from the decoded bytes. The division is given as hex
    // text.
    const std::vector<std::uint8_t> body = hex(events);
    std::string out =
        fmt::format("4D5468640000000600000001{} 4D54726B{:08X}", division, body.size());
    for (std::uint8_t b : body) {
        out += fmt::format("{:02X}", b);
    }
    return out;
}

// The file of format 1 (480 ppq) with a track of each of these events.
std::string tracks_of(std::initializer_list<std::string_view> tracks) {
    // The count in the header comes from the list, so a test can't state it wrongly. Only the
    // header is followed by a space; the tracks run on without one, as exported() prints them.
    std::string out = fmt::format("4D546864000000060001{:04X}01E0 ", tracks.size());
    for (const std::string_view events : tracks) {
        const std::vector<std::uint8_t> body = hex(events);
        out += fmt::format("4D54726B{:08X}", body.size());
        for (std::uint8_t b : body) {
            out += fmt::format("{:02X}", b);
        }
    }
    return out;
}

// Tempo is stored as microseconds per quarter: 60,000,000 / 120 = 500,000 = 07A120.
constexpr std::string_view kTempo120 = "00 FF 51 03 07 A1 20 ";
// The second data byte is a power of two, so 04 02 reads as 4 over 2^2.
constexpr std::string_view kFourFour = "00 FF 58 04 04 02 18 08 ";
constexpr std::string_view kEnd = "00 FF 2F 00";

// Keeps the order the exporter uses at tick 0, tempo before meter and both before the notes, and
// closes the track.
std::string with_meta(std::string_view events) {
    return std::string(kTempo120) + std::string(kFourFour) + std::string(events) +
           std::string(kEnd);
}

TEST(midi_export, WritesTheGoldenBytes) {
    // Takes any callable, so a row changes only the fields it is about and the rest keep the
    // document's defaults.
    const auto doc = [](auto change) {
        score::ScoreDocument d;
        change(d);
        return d;
    };
    const struct {
        const char* what;
        score::ScoreDocument document;
        std::string expected;
    } rows[] = {
        {"an empty document", score::ScoreDocument{}, file_of(with_meta(""))},
        {"a tempo change", doc([](auto& d) {
             // Tick 1920 is the delta 8F 00, as 15 * 128 + 0 = 1920, and 60 bpm is 1,000,000
             // microseconds = 0F4240.
             d.tempo_map = {{0, 120.0}, {1920, 60.0}};
         }),
         file_of(std::string(kTempo120) + std::string(kFourFour) + "8F 00 FF 51 03 0F 42 40 " +
                 std::string(kEnd))},
        {"a bpm of 1000000000 gives 1 µs", doc([](auto& d) {
             // 60,000,000 / 1e9 is 0.06 microseconds, which would round to 0; the exporter keeps
             // it at 1.
             d.tempo_map = {{0, 1e9}};
         }),
         file_of("00 FF 51 03 00 00 01 " + std::string(kFourFour) + std::string(kEnd))},
        {"a bpm of 3 gives 16777215", doc([](auto& d) {
             // 60,000,000 / 3 is 20,000,000, more than the three bytes of a tempo event hold, so
             // it is capped at FFFFFF.
             d.tempo_map = {{0, 3.0}};
         }),
         file_of("00 FF 51 03 FF FF FF " + std::string(kFourFour) + std::string(kEnd))},
        {"invalid tempo points are skipped", doc([](auto& d) {
             // Neither a negative nor a zero bpm gives a usable length for a quarter, so the file
             // equals that of the default document.
             d.tempo_map = {{0, 120.0}, {960, -5.0}, {1920, 0.0}};
         }),
         file_of(with_meta(""))},
        {"beat type 6 gives power 3, beats 0 give 1", doc([](auto& d) {
             // A beat type that is no power of two goes up to the next one: 6 becomes 8 = 2^3, and
             // 3 in the next row becomes 4 = 2^2. The power stops at 5, so 64 is written like 32.
             d.time_beats = 0;
             d.time_beat_type = 6;
         }),
         file_of(std::string(kTempo120) + "00 FF 58 04 01 03 18 08 " + std::string(kEnd))},
        {"beat type 3 gives power 2", doc([](auto& d) { d.time_beat_type = 3; }),
         file_of(std::string(kTempo120) + "00 FF 58 04 04 02 18 08 " + std::string(kEnd))},
        {"beat type 64 gives power 5", doc([](auto& d) { d.time_beat_type = 64; }),
         file_of(std::string(kTempo120) + "00 FF 58 04 04 05 18 08 " + std::string(kEnd))},
        {"beat type 0 gives power 0", doc([](auto& d) { d.time_beat_type = 0; }),
         file_of(std::string(kTempo120) + "00 FF 58 04 04 00 18 08 " + std::string(kEnd))},
        {"300 beats give 255", doc([](auto& d) { d.time_beats = 300; }),
         file_of(std::string(kTempo120) + "00 FF 58 04 FF 02 18 08 " + std::string(kEnd))},
        {"a note with a lyric", doc([](auto& d) { d.notes = {note(1, 0, 480, 60, 3, "la")}; }),
         file_of(with_meta("00 93 3C 64 00 FF 05 02 6C 61 83 60 83 3C 00 "))},
        {"lyrics are written as they are, the empty one too", doc([](auto& d) {
             // At tick 96 the first note's off comes before the second note's on. The other order
             // could leave a reader with two notes sounding at once.
             d.notes = {note(1, 0, 96, 60, 0, "+"), note(2, 96, 192, 62, 0, "")};
         }),
         file_of(with_meta("00 90 3C 64 00 FF 05 01 2B 60 80 3C 00 00 90 3E 64 00 FF 05 00 "
                           "60 80 3E 00 "))},
        // Several channels: format 1, the name, tempo and meter in a track
        // of their own, then a track per channel in channel order, whatever
        // the list order, each with its notes' lyrics.
        {"a track per channel in channel order, whatever the list order", doc([](auto& d) {
             // The first listed note is on channel 2, yet channel 1's track comes first. Deltas
             // start again from 0 in every track, so both channels open with 00.
             d.name = "duo";
             d.notes = {note(1, 0, 96, 64, 2, "li"), note(2, 0, 96, 60, 1, "la"),
                        note(3, 96, 192, 62, 2)};
         }),
         tracks_of({"00 FF 03 03 64 75 6F " + with_meta(""),
                    "00 91 3C 64 00 FF 05 02 6C 61 60 81 3C 00 " + std::string(kEnd),
                    "00 92 40 64 00 FF 05 02 6C 69 60 82 40 00 00 92 3E 64 60 82 3E 00 " +
                        std::string(kEnd)})},
        {"the channel at most 15, the key at most 127",
         doc([](auto& d) { d.notes = {note(1, 0, 96, 200, 20)}; }),
         file_of(with_meta("00 9F 7F 64 60 8F 7F 00 "))},
        {"a delta beyond four bytes is carried by empty Text events",
         doc([](auto& d) { d.notes = {note(1, 0x10000000, 0x10000001, 60, 0)}; }),
         file_of(with_meta("FF FF FF 7F FF 01 00 01 90 3C 64 01 80 3C 00 "))},
        {"ppq 40000: division 32767, ticks scaled halves up, no note without length",
         doc([](auto& d) {
             // Ticks are scaled by 32767 / 40000. Start 2 gives 1.64, so 2, and end 3 gives 2.46,
             // also 2, so the end moves to 3 to leave one tick of length. Tick 20000 gives
             // 16383.5, which rounds to 16384; its delta from 3 is 16381 = FF 7D.
             d.ppq = 40000;
             d.tempo_map = {{0, 120.0}, {20000, 60.0}};
             d.notes = {note(1, 2, 3, 60, 0), note(2, 20000, 40000, 62, 0)};
         }),
         file_of(std::string(kTempo120) + std::string(kFourFour) +
                     "02 90 3C 64 01 80 3C 00 FF 7D FF 51 03 0F 42 40 00 90 3E 64 FF 7F 80 3E 00 " +
                     std::string(kEnd),
                 "7FFF")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(exported(row.document), row.expected) << row.what;
    }
    score::ScoreDocument at_480;
    // Twelve bytes come before the division, so its four hex digits start at character 24.
    EXPECT_EQ(exported(at_480).substr(24, 4), "01E0");
}

TEST(midi_export, WriterSplitsLongDeltasAndRefusesLongData) {
    // Every delta, however long, reads back at its tick.
    for (const std::uint32_t delta :
         {0u, 127u, 128u, max_smf_quantity, max_smf_quantity + 1, 2 * max_smf_quantity,
          2 * max_smf_quantity + 1, 0xFFFFFFFFu}) {
        // Only the note-on is under test; with a delta above max_smf_quantity the writer has to
        // put filler events before it. One above the limit, for example, needs a filler at the
        // limit and then a delta of 1.
        SmfEvent on;
        on.delta = delta;
        on.status = 0x90;
        on.data1 = 60;
        on.data2 = 100;
        const std::vector<SmfEvent> events = {on};
        auto track = encode_smf_track(events);
        ASSERT_TRUE(track);
        // The header announces format 0 with one track, and the encoded track is appended as it
        // is, so it has to include its own chunk header.
        std::vector<std::uint8_t> file = hex("4D546864 00000006 0000 0001 01E0");
        file.insert(file.end(), track->begin(), track->end());
        auto read = read_smf(file);
        ASSERT_TRUE(read) << delta;
        ASSERT_EQ(read->tracks.size(), 1u);
        // A 64-bit sum can't wrap, so fillers that add up to too much can't come out equal to a
        // 32-bit delta by accident.
        std::uint64_t tick = 0;
        for (const SmfEvent& e : read->tracks[0]) {
            tick += e.delta;
            // A filler may stand at any tick on the way, so only the note's tick is compared;
            // fillers must be Text events without data.
            if (e.status != 0xFF) {
                EXPECT_EQ(tick, delta);
                EXPECT_EQ(e.status, 0x90);
            } else {
                EXPECT_EQ(e.meta_type, 0x01);
                EXPECT_TRUE(e.data.empty());
            }
        }
        // Without this a track that held only fillers would pass the loop above.
        EXPECT_EQ(read->tracks[0].back().status, 0x90) << delta;
    }
    // Data longer than a quantity counts is refused before anything is
    // written; the bytes are never read.
    static const std::uint8_t byte = 0;
    SmfEvent lyric;
    lyric.status = 0xFF;
    lyric.meta_type = 0x05;
    // The span claims one byte more than a quantity can count while only a single byte exists
    // behind it, so the length check has to come before any copy.
    lyric.data = std::span(&byte, std::size_t{max_smf_quantity} + 1);
    const std::vector<SmfEvent> events = {lyric};
    auto refused = encode_smf_track(events);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "MIDI event data is too long");
    // This error is built by hand, so only its text is checked here, not the condition that raises
    // it.
    EXPECT_EQ((SmfWriteError{{}, SmfWriteError::Kind::TrackTooLarge}).display(),
              "MIDI track is too large");
}

// What a round trip keeps of a note.
std::vector<std::string> kept_notes(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        // Ids and slurs are left out on purpose of the comparison: the test makes no claim that
        // they survive the file.
        out.push_back(fmt::format("{}:{} {}-{} {}", n.channel.value, n.midi, n.start_tick,
                                  n.end_tick, n.lyric.value_or("(none)")));
    }
    return out;
}

TEST(midi_export, ImportReadsBackNotesLyricsTempoAndMeter) {
    score::ScoreDocument doc;
    doc.ppq = 480;
    doc.time_beats = 3;
    doc.time_beat_type = 8;
    // Tempi of whole microseconds a quarter: the file holds no other.
    doc.replace_tempo_map({{0, 96.0}, {1440, 75.0}, {2880, 150.0}});
    // The notes cover four channels, the lowest and highest key, lyrics with multi-byte UTF-8
    // characters, and a long silence before tick 100000.
    doc.notes = {
        note(1, 0, 480, 60, 0, "xin"),         note(2, 480, 720, 62, 0, "chào"),
        note(3, 720, 1440, 64, 0, "-"),        note(4, 0, 360, 67, 1, "la"),
        note(5, 1440, 2000, 65, 1, "tình"),    note(6, 2880, 3000, 127, 15, "yêu"),
        note(7, 100000, 100480, 0, 5, "cuối"),
    };
    // The notes above are not listed by start tick; sorting puts them in the order that is
    // compared with the import, element by element.
    doc.sort_notes();
    auto bytes = export_midi(doc);
    ASSERT_TRUE(bytes);
    // The false turns slur inference off, so lyrics are compared as the file holds them.
    auto back = import_midi_with_auto_slur(*bytes, false);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(kept_notes(*back), kept_notes(doc));
    EXPECT_EQ(back->tempo_map, doc.tempo_map);
    EXPECT_EQ(back->tempo_bpm, doc.tempo_bpm);
    EXPECT_EQ(back->ppq, doc.ppq);
    // The file stores 8 as the power 3, so this also checks that the reader turns the power back
    // into a beat type.
    EXPECT_EQ(back->time_beats, 3u);
    EXPECT_EQ(back->time_beat_type, 8u);
}

}  // namespace
}  // namespace velmora::im_export::midi
