// Songs exported as MusicXML and as MIDI and read back by our own importers
// keep every note where it was, its lyric, the tempo map and the meter.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "roundtrip_documents.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::im_export {
namespace {

using testing::round_trip_songs;
using testing::RoundTripSong;

// What a round trip must keep.
struct Reading {
    // "channel:key start-end 'lyric'", and " (" or " )" for a slur edge, in
    // note order.
    std::vector<std::string> notes;
    // "bpm@tick" per point of the normal form.
    std::vector<std::string> tempo_map;
    std::uint32_t beats = 0;
    std::uint32_t beat_type = 0;
};

Reading reading_of(const score::ScoreDocument& doc, bool slurs) {
    Reading out{{}, {}, doc.time_beats, doc.time_beat_type};
    for (const language::TempoPoint& point : score::tempo_map::normalize_tempo_map(doc.tempo_map)) {
        out.tempo_map.push_back(fmt::format("{}@{}", point.bpm, point.tick));
    }
    for (const score::Note& n : doc.notes) {
        std::string edge;
        if (slurs && n.slur) {
            edge = *n.slur == score::SlurEdge::Start ? " (" : " )";
        }
        out.notes.push_back(fmt::format("{}:{} {}-{}{}{}", n.channel.value, n.midi, n.start_tick,
                                        n.end_tick, n.lyric ? " '" + *n.lyric + "'" : "", edge));
    }
    return out;
}

void expect_reading(const Reading& read, const Reading& expected, const char* name) {
    EXPECT_EQ(read.notes, expected.notes) << name;
    EXPECT_EQ(read.tempo_map, expected.tempo_map) << name;
    EXPECT_EQ(read.beats, expected.beats) << name;
    EXPECT_EQ(read.beat_type, expected.beat_type) << name;
}

// The channels in use numbered 0, 1, … in their order, as the MusicXML
// import hands them to the parts.
score::ScoreDocument with_channels_in_order(score::ScoreDocument doc) {
    std::map<std::uint8_t, std::uint8_t> number;
    for (const score::Note& n : doc.notes) {
        number.emplace(n.channel.value, 0);
    }
    std::uint8_t next = 0;
    for (auto& [channel, renumbered] : number) {
        renumbered = next++;
    }
    for (score::Note& n : doc.notes) {
        n.channel = score::MidiChannel{number.at(n.channel.value)};
    }
    return doc;
}

// Each tied note of the export reads back as one note per piece, cut at
// bar lines and between the written values of a length; joined here: a
// note without lyric that starts where the note before it on its channel
// with the same key ends continues that note (every note of the songs has
// a lyric). The joined note's slur edges are the ties' own, and are
// dropped.
score::ScoreDocument with_tied_pieces_joined(score::ScoreDocument doc) {
    std::vector<score::Note> joined;
    for (const score::Note& n : doc.notes) {
        if (!joined.empty()) {
            score::Note& before = joined.back();
            if (before.channel == n.channel && before.midi == n.midi &&
                before.end_tick == n.start_tick && !n.lyric) {
                before.end_tick = n.end_tick;
                before.slur.reset();
                continue;
            }
        }
        joined.push_back(n);
    }
    doc.notes = std::move(joined);
    return doc;
}

class export_round_trip : public ::testing::TestWithParam<RoundTripSong> {};

TEST_P(export_round_trip, MusicXmlKeepsTheSong) {
    const score::ScoreDocument& doc = GetParam().document;
    const auto exported = musicxml::MusicXmlAdapter().export_score(doc, FormatHint::MusicXml{});
    ASSERT_TRUE(exported);
    const auto back = musicxml::import_musicxml(exported->bytes);
    ASSERT_TRUE(back) << back.error().message;
    expect_reading(reading_of(with_tied_pieces_joined(back->document), true),
                   reading_of(with_channels_in_order(doc), true), GetParam().name);
}

TEST_P(export_round_trip, MidiKeepsTheSong) {
    const score::ScoreDocument& doc = GetParam().document;
    const auto bytes = midi::export_midi(doc);
    ASSERT_TRUE(bytes);
    const auto back = midi::import_midi_with_auto_slur(*bytes, false);
    ASSERT_TRUE(back) << back.error().display();
    expect_reading(reading_of(*back, false), reading_of(doc, false), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Songs, export_round_trip, ::testing::ValuesIn(round_trip_songs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::im_export
