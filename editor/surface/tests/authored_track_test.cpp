#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velmora/json/write.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/surface/authored_track.hpp"

namespace velmora::surface {
namespace {

score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end,
                 std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    n.channel = score::MidiChannel{channel};
    n.lyric = "la";
    return n;
}

// "id start-end" per gap, then "| extent end".
std::string rests_of(const language::AuthoredTrack& track) {
    std::string out;
    for (const language::AuthoredGap& gap : track.gaps) {
        out += fmt::format("{} {}-{}, ", gap.id, gap.start_tick, gap.end_tick);
    }
    return out + fmt::format("| {}", track.extent.end_tick);
}

std::string ids_of(const language::AuthoredTrack& track) {
    std::string out;
    for (const language::AuthoredNote& n : track.notes) {
        out += (out.empty() ? "" : " ") + n.id;
    }
    return out;
}

TEST(authored_track, RestsNotesAndTheTail) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::string name;
        std::vector<score::Note> notes;
        std::uint32_t ppq = 480;
        std::uint32_t beat_type = 4;
        std::string ids;
        std::string rests;
    };
    const Case cases[] = {
        {"an empty channel", {}, 480, 4, "", "tail-rest 0-960, | 960"},
        {"an empty channel with ppq 0", {}, 0, 4, "", "tail-rest 0-1, | 1"},
        {"a rest between two notes",
         {note(1, 0, 480), note(2, 960, 1440)},
         480,
         4,
         "n1 n2",
         "gap-1 480-960, tail-rest 1440-1920, | 1920"},
        {"a leading rest names the note after it",
         {note(1, 240, 480)},
         480,
         4,
         "n1",
         "gap-0 0-240, tail-rest 480-960, | 960"},
        {"same start: by end, then id",
         {note(3, 0, 960), note(2, 0, 480), note(1, 0, 480)},
         480,
         4,
         "n1 n2 n3",
         "tail-rest 960-1440, | 1440"},
        {"an overlap moves the cursor to the later end",
         {note(1, 0, 960), note(2, 240, 480), note(3, 960, 1200)},
         480,
         4,
         "n1 n2 n3",
         "tail-rest 1200-1680, | 1680"},
        {"6/8", {note(1, 0, 480)}, 480, 8, "n1", "tail-rest 480-720, | 720"},
        {"beat type 0 counts as 1", {note(1, 0, 480)}, 480, 0, "n1", "tail-rest 480-2400, | 2400"},
        {"a huge ppq saturates the beat",
         {note(1, 0, 480)},
         1u << 30,
         4,
         "n1",
         fmt::format("tail-rest 480-{}, | {}", 480 + kMax / 4, 480 + kMax / 4)},
        {"the tail saturates",
         {note(1, 0, kMax - 10)},
         480,
         4,
         "n1",
         fmt::format("tail-rest {}-{}, | {}", kMax - 10, kMax, kMax)},
        {"a note to the end leaves no tail",
         {note(1, 0, kMax)},
         480,
         4,
         "n1",
         fmt::format("| {}", kMax)},
        {"other channels are left out",
         {note(1, 0, 480), note(2, 480, 960, 3)},
         480,
         4,
         "n1",
         "tail-rest 480-960, | 960"},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc;
        doc.ppq = c.ppq;
        doc.time_beat_type = c.beat_type;
        doc.notes = c.notes;
        const language::AuthoredTrack track = authored_track_from_score(doc, score::MidiChannel{0});
        EXPECT_EQ(ids_of(track), c.ids) << c.name;
        EXPECT_EQ(rests_of(track), c.rests) << c.name;
        EXPECT_EQ(track.ppq, std::max(c.ppq, 1u)) << c.name;
    }
}

TEST(authored_track, NoteFields) {
    score::ScoreDocument doc;
    score::Note n = note(7, 0, 480);
    n.phoneme_override = " k , ,a\u3000,";
    n.language_override = score::LanguageId::from("en");
    n.slur = score::SlurEdge::Stop;
    n.staccato = true;
    n.pitch_expression.points = {{0.1f, std::numeric_limits<float>::infinity()}};
    score::Note blank = note(8, 480, 960);
    blank.phoneme_override = " , ";
    blank.lyric = "";
    doc.notes = {n, blank};
    const language::AuthoredTrack track = authored_track_from_score(doc, score::MidiChannel{0});
    ASSERT_EQ(track.notes.size(), 2u);
    const language::AuthoredNote& a = track.notes[0];
    EXPECT_EQ(a.phone_override, (std::vector<std::string>{"k", "a"}));
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.slurs, std::vector<std::string>{"stop"});
    EXPECT_EQ(a.flags, (language::AuthoredFlags{false, false, true}));
    EXPECT_EQ(json::to_compact(*a.pitch_expression),
              R"({"points":[{"cents":null,"position":0.10000000149011612}],"vibrato":null})");
    EXPECT_EQ(track.notes[1].phone_override, std::vector<std::string>{});
    EXPECT_EQ(track.notes[1].lyric, "");
    EXPECT_FALSE(track.notes[1].language);
}

TEST(authored_track, TheCastGivesTheRouteAndTheChannelTheId) {
    score::ScoreDocument doc;
    doc.casts.resize(2);
    doc.casts[1].language = score::LanguageId::from("en");
    doc.casts[1].language_fallbacks = {score::LanguageId::from("vi"), score::LanguageId::from("")};
    doc.casts[0].language = score::LanguageId::from("ja");
    EXPECT_EQ(authored_track_from_score(doc, score::MidiChannel{1}).language_route,
              (std::vector<std::string>{"en", "vi", ""}));
    const language::AuthoredTrack beyond = authored_track_from_score(doc, score::MidiChannel{15});
    EXPECT_EQ(beyond.language_route, std::vector<std::string>{"ja"});
    EXPECT_EQ(beyond.track_id, "voice-16");
    doc.casts.clear();
    EXPECT_EQ(authored_track_from_score(doc, score::MidiChannel{0}).language_route,
              std::vector<std::string>{"vi"});
}

TEST(authored_track, TheTempoMapIsNormalisedOrStandsInForTheBaseTempo) {
    score::ScoreDocument doc;
    doc.tempo_map = {{480, 90.0}, {240, -1.0}};
    EXPECT_EQ(authored_track_from_score(doc, {}).tempo_map,
              (std::vector<language::TempoPoint>{{0, 120.0}, {480, 90.0}}));
    doc.tempo_map.clear();
    doc.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
    const auto track = authored_track_from_score(doc, {});
    ASSERT_EQ(track.tempo_map.size(), 1u);
    EXPECT_TRUE(std::isnan(track.tempo_map[0].bpm));
    doc.time_beats = 0;
    EXPECT_EQ(authored_track_from_score(doc, {}).meter_map,
              (std::vector<language::MeterPoint>{{0, 1, 4}}));
}

// The request text a module gets for one note "la".
TEST(authored_track, ThePlanRequestOfOneNote) {
    score::ScoreDocument doc;
    doc.notes = {note(1, 0, 480)};
    plugin::PluginRequest::Plan plan;
    plan.track = language::to_json_value(authored_track_from_score(doc, {}));
    auto text = plugin::serialize_request(plugin::PluginRequest(plan));
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"({"op":"plan","protocol":"velmora.plugin/v1","config":{},"track":{"extent":{"endTick":960,"startTick":0},"gaps":[{"endTick":960,"id":"tail-rest","kind":"pau","startTick":480}],"languageRoute":["vi"],"meterMap":[{"beatType":4,"beats":4,"tick":0}],"notes":[{"endTick":480,"id":"n1","lyric":"la","pitch":60,"pitchExpression":{"points":[],"vibrato":null},"startTick":0}],"ppq":480,"schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"}})");
}

}  // namespace
}  // namespace velmora::surface
