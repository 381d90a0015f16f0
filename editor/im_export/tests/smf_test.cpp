/*
 * Feeds hand-written MIDI bytes to read_smf and compares the outcome, events or error, with
 * expected text. Rows about events wrap their bytes with with_track, so header and chunk length
 * are right and only the events matter; rows about headers and chunks spell out the file in hex.
 * events_of flattens either outcome into one string, which lets a single table hold accepted and
 * rejected files. Timing and the cap on events don't show in that table and are checked apart from
 * it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi_testing.hpp"
#include "velmora/im_export/midi/smf.hpp"

namespace velmora::im_export::midi {
namespace {

using testing::hex;

// Fourteen bytes: the tag, a length of 6, format 1, one track and 0x01E0 = 480 ticks per quarter
// note.
constexpr std::string_view kHeader = "4D546864 00000006 0001 0001 01E0 ";

// A file of the header and one track chunk holding `events`.
std::vector<std::uint8_t> with_track(std::string_view events) {
    const std::vector<std::uint8_t> body = hex(events);
    std::vector<std::uint8_t> file = hex(kHeader);
    // The length is counted from the decoded bytes, not the hex text, and written as eight hex
    // digits, high byte first: "00 90 3C 00" gives 00000004.
    const std::vector<std::uint8_t> chunk = hex(fmt::format("4D54726B {:08X}", body.size()));
    file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Each event as "delta status data1 data2" or "delta FF type:data",
// "delta F0:data"; a failure as its text.
std::string events_of(const std::vector<std::uint8_t>& bytes) {
    auto file = read_smf(bytes);
    if (!file) {
        return file.error().display();
    }
    std::string out;
    for (const auto& track : file->tracks) {
        // One bar per track keeps an empty track ("|") apart from a file without tracks (""), and
        // shows that a skipped chunk added no track.
        out += "|";
        for (const SmfEvent& e : track) {
            // Meta events go first: their status FF is also at least 0xF0, so the next branch
            // would print them without their type.
            if (e.is_meta()) {
                // The 02X applies to each joined byte, and empty data leaves nothing after the
                // colon, as in "FF 2F:".
                out += fmt::format(" {} FF {:02X}:{:02X}", e.delta, e.meta_type,
                                   fmt::join(e.data, ""));
            } else if (e.status >= 0xF0) {
                out += fmt::format(" {} {:02X}:{:02X}", e.delta, e.status, fmt::join(e.data, ""));
            } else {
                // Delta and data print in decimal, the status in hex: 60 3C 00 under a running 90
                // becomes "96 90 60 0". A message with one data byte shows 0 as its second.
                out += fmt::format(" {} {:02X} {} {}", e.delta, e.status, e.data1, e.data2);
            }
        }
    }
    return out;
}

TEST(smf, ReadsEvents) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string events;
    } rows[] = {
        {"running status", with_track("00 90 3C 64 60 3C 00 00 3E 64"),
         "| 0 90 60 100 96 90 60 0 0 90 62 100"},
        {"velocity-0 Note On stays as read", with_track("00 90 3C 00"), "| 0 90 60 0"},
        {"one data byte for Cn and Dn", with_track("00 C1 05 00 D2 10 00 E0 00 40"),
         "| 0 C1 5 0 0 D2 16 0 0 E0 0 64"},
        {"a four-byte delta", with_track("FF FF FF 7F 80 3C 40"), "| 268435455 80 60 64"},
        {"sysex and unknown meta events",
         with_track("00 F0 03 7E 7F F7 00 F7 01 01 00 FF 7F 02 AB CD"),
         "| 0 F0:7E7FF7 0 F7:01 0 FF 7F:ABCD"},
        {"meta events cancel running status", with_track("00 90 3C 64 00 FF 2F 00 00 3C 00"),
         "malformed midi: running status without a status byte"},
        {"a foreign chunk is skipped",
         [] {
             std::vector<std::uint8_t> file = hex(std::string(kHeader) + "58595A57 00000002 0102");
             const auto track = with_track("00 FF 05 02 6C 61");
             // Drops the 14 header bytes that with_track put in front, since this file already has
             // its header before the foreign chunk.
             file.insert(file.end(), track.begin() + 14, track.end());
             return file;
         }(),
         "| 0 FF 05:6C61"},
        {"extra header bytes are skipped",
         hex("4D546864 00000008 0000 0001 0060 AAAA 4D54726B 00000004 00 FF 2F 00"), "| 0 FF 2F:"},
        {"the chunks decide the track count",
         hex("4D546864 00000006 0001 0005 0060 4D54726B 00000000"), "|"},
        {"SMPTE timing is read", hex("4D546864 00000006 0000 0001 E728"), ""},
        {"no MThd", hex("4D546864"), "invalid midi: no MThd header"},
        {"another tag", hex("52494646 00000006 0000 0001 0060"), "invalid midi: no MThd header"},
        {"a short header", hex("4D546864 00000005 0000 0001 00"),
         "invalid midi: header length 5 is below 6"},
        {"format 3", hex("4D546864 00000006 0003 0001 0060"),
         "invalid midi: format 3 is not 0, 1 or 2"},
        {"a header past the end", hex("4D546864 00000006 0000 0001"),
         "malformed midi: header length 6 past the end of the file"},
        {"a chunk past the end", hex(std::string(kHeader) + "4D54726B 00000009 00 FF 2F 00"),
         "malformed midi: chunk length 9 past the end of the file"},
        {"a cut chunk header", hex(std::string(kHeader) + "4D54726B 0000"),
         "malformed midi: chunk header past the end of the file"},
        {"a five-byte delta", with_track("80 80 80 80 00 90 3C 64"),
         "malformed midi: variable-length quantity longer than 4 bytes"},
        {"a delta cut by the track end", with_track("00 90 3C 64 81"),
         "malformed midi: variable-length quantity past the end of its track"},
        {"a meta length past the end", with_track("00 FF 05 05 6C 61"),
         "malformed midi: event length 5 past the end of its track"},
        {"a data byte of 0x80 or more", with_track("00 90 3C 90"),
         "malformed midi: data byte 90 in a channel message"},
        {"running status with no status", with_track("00 3C 64"),
         "malformed midi: running status without a status byte"},
        {"a channel message cut", with_track("00 90 3C"),
         "malformed midi: channel message past the end of its track"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(events_of(row.bytes), row.events) << row.what;
    }
    // events_of doesn't print the timing, so it is asked for here. The division E728 has its top
    // bit set, which marks SMPTE timing; 01E0 in kHeader has it clear.
    auto smpte = read_smf(hex("4D546864 00000006 0000 0001 E728"));
    ASSERT_TRUE(smpte);
    EXPECT_TRUE(smpte->smpte());
    EXPECT_FALSE(read_smf(with_track(""))->smpte());
}

TEST(smf, BoundsTheEventCount) {
    // One program change, then two-byte events under running status: one
    // event more than the cap.
    std::string events = "00 C0 00";
    // A program change takes a single data byte, so under its running status an event is just a
    // delta and that byte, the smallest body that can pass the cap.
    std::vector<std::uint8_t> body = hex(events);
    body.reserve(2 * (max_smf_events + 1) + 3);
    // With the program change above this makes max_smf_events + 1 well-formed events, leaving the
    // count as the reason to refuse them.
    for (std::size_t i = 0; i < max_smf_events; ++i) {
        body.push_back(0x00);
        body.push_back(0x00);
    }
    std::vector<std::uint8_t> file = hex(kHeader);
    // The chunk is assembled here because with_track takes hex text, while this body is already
    // bytes.
    const std::vector<std::uint8_t> chunk = hex(fmt::format("4D54726B {:08X}", body.size()));
    file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), body.begin(), body.end());
    auto read = read_smf(file);
    // Must stop the test if the read succeeds, as the next line takes the error out of the result.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), "malformed midi: too many events");
}

}  // namespace
}  // namespace velmora::im_export::midi
