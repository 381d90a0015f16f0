// Songs exported as MusicXML and as MIDI and read back by our own importers
// keep every note where it was, its lyric, the tempo map and the meter.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_files.hpp"
#include "musicxml_documents.hpp"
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
// note without lyric, or with the "-" the melisma inference gives it, that
// starts where the note before it on its channel with the same key ends
// continues that note (every note of the songs has a lyric). The joined
// note's slur edges are the ties' own, and are dropped.
score::ScoreDocument with_tied_pieces_joined(score::ScoreDocument doc) {
    std::vector<score::Note> joined;
    for (const score::Note& n : doc.notes) {
        if (!joined.empty()) {
            score::Note& before = joined.back();
            if (before.channel == n.channel && before.midi == n.midi &&
                before.end_tick == n.start_tick && (!n.lyric || *n.lyric == "-")) {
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

// Imported with Auto slur melisma and Filter unvoiced notes on, as the
// import dialog offers a MusicXML file: a continuation ("-") carries no
// lyric in the file and comes back from its slur.
TEST_P(export_round_trip, MusicXmlKeepsTheSong) {
    const score::ScoreDocument& doc = GetParam().document;
    const musicxml::MusicXmlAdapter adapter;
    const auto exported = adapter.export_score(doc, FormatHint::MusicXml{});
    ASSERT_TRUE(exported);
    const auto back = adapter.import_score(exported->bytes, testing::musicxml_dialog_options(true));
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

// A MusicXML melody imported as the import dialog imports it, with Auto
// slur melisma on or off and Filter unvoiced notes on, exported and
// imported again with the same options: the same notes and lyrics, and the
// same slur edges. A tie becomes a note and its continuation under a slur
// (with "-" when Auto slur is on); the export writes the continuation as a
// tied piece again, without a "-" lyric.
struct ContinuationSong {
    const char* name;
    std::string xml;
    std::size_t ties;  // `<tied type="start"/>` lines in the export

    friend void PrintTo(const ContinuationSong& song, std::ostream* out) { *out << song.name; }
};

std::vector<ContinuationSong> continuation_songs() {
    using musicxml::testing_documents::measure;
    using musicxml::testing_documents::note;
    using musicxml::testing_documents::partwise;
    using musicxml::testing_documents::rest;
    const auto sung = [](std::string_view text) {
        return "<lyric><syllabic>single</syllabic><text>" + std::string(text) + "</text></lyric>";
    };
    const std::string tie_start =
        R"(<tie type="start"/><notations><tied type="start"/></notations>)";
    const std::string tie_stop = R"(<tie type="stop"/><notations><tied type="stop"/></notations>)";
    const std::string slur_start = R"(<notations><slur type="start"/></notations>)";
    const std::string slur_stop = R"(<notations><slur type="stop"/></notations>)";
    return {
        {"TieOverABarLine", musicxml::testing_documents::tie_over_a_bar_line(), 1},
        {"TieInsideAMelisma",
         partwise(
             {measure(note('F', 5, 480, slur_start + sung("o")) + note('G', 5, 480, tie_start) +
                      note('G', 5, 480, tie_stop) + note('A', 5, 480, slur_stop))}),
         1},
        {"MelismaOfOtherKeys",
         partwise({measure(note('C', 5, 480, slur_start + sung("a")) + note('D', 5, 480) +
                           note('E', 5, 480, slur_stop) + note('F', 5, 480, sung("e")))}),
         0},
        {"RepeatedKeyUnderASlur",
         partwise(
             {measure(note('C', 5, 960, slur_start + sung("la")) + note('C', 5, 960, slur_stop))}),
         1},
    };
}

class continuation_round_trip
    : public ::testing::TestWithParam<std::tuple<ContinuationSong, bool>> {};

TEST_P(continuation_round_trip, MusicXmlGivesBackTheNotesAndLyrics) {
    const auto& [song, auto_slur] = GetParam();
    const musicxml::MusicXmlAdapter adapter;
    const ImportOptions options = testing::musicxml_dialog_options(auto_slur);
    const auto first =
        adapter.import_score(musicxml::testing_documents::bytes_of(song.xml), options);
    ASSERT_TRUE(first) << first.error().message;
    const auto exported = adapter.export_score(first->document, FormatHint::MusicXml{});
    ASSERT_TRUE(exported);
    const std::string text(exported->bytes.begin(), exported->bytes.end());
    EXPECT_EQ(text.find("<text>-</text>"), std::string::npos) << text;
    std::size_t ties = 0;
    for (std::size_t at = text.find(R"(<tied type="start"/>)"); at != std::string::npos;
         at = text.find(R"(<tied type="start"/>)", at + 1)) {
        ++ties;
    }
    EXPECT_EQ(ties, song.ties) << text;
    const auto back = adapter.import_score(exported->bytes, options);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(reading_of(back->document, true).notes, reading_of(first->document, true).notes)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Songs, continuation_round_trip,
                         ::testing::Combine(::testing::ValuesIn(continuation_songs()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AutoSlur" : "NoAutoSlur");
                         });

}  // namespace
}  // namespace velmora::im_export
