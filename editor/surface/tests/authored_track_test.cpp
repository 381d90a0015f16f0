/*
 * Checks how a score becomes the track a language module receives, and how that track is written
 * as JSON. A table of edited scores goes through authored_track_from_score and the compact writer,
 * and the text is searched for pieces instead of being compared whole. Other tests fill a track by
 * hand, check which language route a channel gets, and read the plan request back from a module
 * that fails with its own input as the message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "canned_module.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/surface/authored_track.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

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

// Each case edits a score of ppq 480 in 4/4 without notes and names pieces
// of channel 0's track as the module receives it (compact JSON, keys
// sorted); a piece starting with "!" must not appear.
TEST(authored_track, EdgeCasesOfTheTrack) {
    // The largest tick a track can name. A note ending at kMax - 10 gets a tail of 10 ticks
    // instead of a 480-tick beat, and one ending at kMax gets none, since a rest of zero length is
    // not written.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    using Doc = score::ScoreDocument&;
    struct Case {
        std::string name;
        std::function<void(Doc)> edit;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"an empty channel",
         [](Doc) {},
         {R"("extent":{"endTick":960,"startTick":0},"gaps":[{"endTick":960,"id":"tail-rest","kind":"pau","startTick":0}])",
          R"("notes":[])"}},
        {"an empty channel with ppq 0 rests for ppq and one beat",
         [](Doc d) { d.ppq = 0; },
         {R"("gaps":[{"endTick":1,"id":"tail-rest","kind":"pau","startTick":0}])", R"("ppq":1,)"}},
        {"a rest between two notes names the note after it",
         [](Doc d) {
             // The gap's number is the index of the note after it, counted from 0: the rest from
             // 480 to 960 stands before index 1, hence gap-1. The tail adds one beat, 1440 + 480 =
             // 1920, and the extent ends with it.
             d.notes = {note(1, 0, 480), note(2, 960, 1440)};
         },
         {R"("gaps":[{"endTick":960,"id":"gap-1","kind":"pau","startTick":480},{"endTick":1920,"id":"tail-rest","kind":"pau","startTick":1440}])",
          R"("extent":{"endTick":1920,"startTick":0})", "!gap-0"}},
        {"a leading rest",
         [](Doc d) { d.notes = {note(1, 240, 480)}; },
         {R"("gaps":[{"endTick":240,"id":"gap-0","kind":"pau","startTick":0},{"endTick":960,"id":"tail-rest")"}},
        {"the same start: by end, then by id",
         [](Doc d) {
             // Listed in reverse to force a sort: n1 and n2 both end at 480 and fall back to the
             // id, while n3 ends at 960 and comes last.
             d.notes = {note(3, 0, 960), note(2, 0, 480), note(1, 0, 480)};
         },
         {R"("id":"n1")",
          R"("id":"n1","lyric":"la","pitch":60,"pitchExpression":{"points":[],"vibrato":null},"startTick":0},{"endTick":480,"id":"n2")",
          R"("id":"n2","lyric":"la","pitch":60,"pitchExpression":{"points":[],"vibrato":null},"startTick":0},{"endTick":960,"id":"n3")"}},
        {"an overlap moves the cursor to the later end",
         [](Doc d) {
             // Note 2 ends inside note 1, so the cursor must stay at 960. Were it pulled back to
             // 480, a false rest from 480 to 960 would appear before note 3.
             d.notes = {note(1, 0, 960), note(2, 240, 480), note(3, 960, 1200)};
         },
         {R"("gaps":[{"endTick":1680,"id":"tail-rest","kind":"pau","startTick":1200}])"}},
        {"6/8: a beat of 240 ticks",
         [](Doc d) {
             // A beat is ppq * 4 / beat type, here 480 * 4 / 8 = 240, so the tail runs from 480 to
             // 720; the number of beats does not affect its length.
             d.time_beats = 6;
             d.time_beat_type = 8;
             d.notes = {note(1, 0, 480)};
         },
         {R"("gaps":[{"endTick":720,"id":"tail-rest","kind":"pau","startTick":480}])",
          R"("meterMap":[{"beatType":8,"beats":6,"tick":0}])"}},
        {"beats and beat type 0 count as 1",
         [](Doc d) {
             // Beat type 1 makes the beat 480 * 4 / 1 = 1920 ticks, so the tail ends at 2400. Left
             // at 0, the beat type would be a zero divisor.
             d.time_beats = 0;
             d.time_beat_type = 0;
             d.notes = {note(1, 0, 480)};
         },
         {R"("gaps":[{"endTick":2400,"id":"tail-rest")",
          R"("meterMap":[{"beatType":1,"beats":1,"tick":0}])"}},
        {"a huge ppq saturates the beat",
         [](Doc d) {
             // 2^30 * 4 is 2^32, one past what 32 bits hold. The product stops at kMax before the
             // division, giving a beat of 1073741823; wrapped, it would be 0 and the tail would
             // vanish.
             d.ppq = 1u << 30;
             d.notes = {note(1, 0, 480)};
         },
         {fmt::format(R"("endTick":{},"id":"tail-rest","kind":"pau","startTick":480)",
                      480 + kMax / 4)}},
        {"the tail saturates",
         [&](Doc d) { d.notes = {note(1, 0, kMax - 10)}; },
         {fmt::format(R"("endTick":{},"id":"tail-rest","kind":"pau","startTick":{})", kMax,
                      kMax - 10)}},
        {"a note to the last tick leaves no tail",
         [&](Doc d) { d.notes = {note(1, 0, kMax)}; },
         {R"("gaps":[])", fmt::format(R"("extent":{{"endTick":{},"startTick":0}})", kMax)}},
        {"other channels are left out",
         [](Doc d) {
             d.notes = {note(1, 0, 480), note(2, 480, 960, 3)};
         },
         {R"("gaps":[{"endTick":960,"id":"tail-rest","kind":"pau","startTick":480}])", "!\"n2\""}},
        {"a padded override keeps its trimmed pieces",
         [](Doc d) {
             d.notes = {note(1, 0, 480)};
             // Split at commas, trimmed, empty pieces dropped. The ideographic space U+3000 counts
             // as padding too, so trimming ASCII blanks alone would leave it attached to "a".
             d.notes[0].phoneme_override = " k , ,a\u3000,";
         },
         {R"("phoneOverride":["k","a"])"}},
        {"an override of commas and spaces is an empty list",
         [](Doc d) {
             d.notes = {note(1, 0, 480)};
             // An override that is present but holds no phones stays visible as [], distinct from
             // the missing key of a note without an override.
             d.notes[0].phoneme_override = " , ,";
         },
         {R"("phoneOverride":[])"}},
        {"no override, no phoneOverride",
         [](Doc d) { d.notes = {note(1, 0, 480)}; },
         {"!phoneOverride", "!flags", "!slurs", "!ties", "!\"language\"", "!dynamic",
          "!vibrato\":{", "!extensions"}},
        {"pitch points widened, a non-finite value as null",
         [](Doc d) {
             d.notes = {note(1, 0, 480)};
             // Widening 0.1f to double shows the float's real value, 0.10000000149011612. JSON has
             // no infinity or NaN, hence the null.
             d.notes[0].pitch_expression.points = {{0.1f, std::numeric_limits<float>::infinity()}};
             d.notes[0].pitch_expression.vibrato =
                 score::VibratoSettings{0.5f, 6.0f, 0.25f, std::numeric_limits<float>::quiet_NaN()};
         },
         {R"("pitchExpression":{"points":[{"cents":null,"position":0.10000000149011612}],"vibrato":{"delay":0.25,"depth_cents":0.5,"fade_in":null,"rate_hz":6.0}})"}},
        {"only staccato writes all three flags",
         [](Doc d) {
             d.notes = {note(1, 0, 480)};
             d.notes[0].staccato = true;
         },
         {R"("flags":{"accent":false,"breath":false,"staccato":true})"}},
        {"the note's other fields",
         [](Doc d) {
             d.notes = {note(1, 0, 480), note(2, 480, 960)};
             d.notes[0].language_override = score::LanguageId::from("en");
             d.notes[0].slur = score::SlurEdge::Start;
             d.notes[0].dynamic = "mf";
             d.notes[1].slur = score::SlurEdge::Stop;
             // An empty lyric is still a lyric and is written as ""; the next case resets it, and
             // only then does the key go.
             d.notes[1].lyric = "";
         },
         {R"("dynamic":"mf","endTick":480,"id":"n1","language":"en","lyric":"la")",
          R"("slurs":["start"])", R"("id":"n2","lyric":"","pitch":60)", R"("slurs":["stop"])"}},
        {"no lyric, no lyric key",
         [](Doc d) {
             d.notes = {note(1, 0, 480)};
             d.notes[0].lyric.reset();
         },
         {R"({"endTick":480,"id":"n1","pitch":60,"pitchExpression")"}},
        {"the normalised tempo map",
         [](Doc d) {
             // The -1 BPM point is dropped, and since the remaining point starts at 480, an entry
             // of 120 BPM fills tick 0.
             d.tempo_map = {{480, 90.0}, {240, -1.0}};
         },
         {R"("tempoMap":[{"bpm":120.0,"tick":0},{"bpm":90.0,"tick":480}])"}},
        {"no map: the base tempo, a NaN as null",
         [](Doc d) {
             d.tempo_map.clear();
             d.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
         },
         {R"("tempoMap":[{"bpm":null,"tick":0}])"}},
        {"no casts: a default cast",
         [](Doc d) { d.casts.clear(); },
         {R"("languageRoute":["vi"])", R"("trackId":"voice-1")"}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc;
        doc.ppq = 480;
        doc.time_beats = 4;
        doc.time_beat_type = 4;
        c.edit(doc);
        const std::string track = json::to_compact(
            language::to_json_value(authored_track_from_score(doc, score::MidiChannel{0})));
        for (const std::string& piece : c.pieces) {
            // The mark is stripped before the search; left in place, the piece would not be found
            // and the check would pass without testing anything.
            if (piece.starts_with("!")) {
                EXPECT_EQ(track.find(piece.substr(1)), std::string::npos)
                    << c.name << ": " << piece << " in " << track;
            } else {
                EXPECT_NE(track.find(piece), std::string::npos)
                    << c.name << ": " << piece << " not in " << track;
            }
        }
    }
}

// The keys a track's writer leaves out and writes, on records the editor
// never fills: ties, a vibrato value and extensions.
TEST(authored_track, TheWriterWritesWhatIsPresent) {
    // Unset fields show the writer's rule: the empty languageRoute, meterMap and tempoMap are
    // still written as [], while the note's missing lyric, pitchExpression, phoneOverride and
    // flags leave no key.
    language::AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.track_id = "voice-1";
    track.ppq = 480;
    track.extensions = {{"z", json::Value(1)}};
    language::AuthoredNote n;
    n.id = "n1";
    n.end_tick = 480;
    n.ties = {"start"};
    n.vibrato = json::Value(2);
    n.extensions = {{"e", json::Value(true)}};
    track.notes = {n};
    language::AuthoredGap with;
    with.id = "g";
    with.extensions = {{"x", json::Value(0)}};
    language::AuthoredGap without;
    without.id = "h";
    track.gaps = {with, without};
    EXPECT_EQ(
        json::to_compact(language::to_json_value(track)),
        R"({"extensions":{"z":1},"extent":{"endTick":0,"startTick":0},"gaps":[{"endTick":0,"extensions":{"x":0},"id":"g","kind":"pau","startTick":0},{"endTick":0,"id":"h","kind":"pau","startTick":0}],"languageRoute":[],"meterMap":[],"notes":[{"endTick":480,"extensions":{"e":true},"id":"n1","pitch":0,"startTick":0,"ties":["start"],"vibrato":2}],"ppq":480,"schema":"velmora.track/v2","tempoMap":[],"trackId":"voice-1"})");
}

TEST(authored_track, TheCastGivesTheRouteAndTheChannelTheId) {
    score::ScoreDocument doc;
    doc.casts.resize(2);
    doc.casts[1].language = score::LanguageId::from("en");
    // The route is the cast's language followed by its fallbacks in order; the empty fallback is
    // kept, not filtered out.
    doc.casts[1].language_fallbacks = {score::LanguageId::from("vi"), score::LanguageId::from("")};
    doc.casts[0].language = score::LanguageId::from("ja");
    EXPECT_EQ(authored_track_from_score(doc, score::MidiChannel{1}).language_route,
              (std::vector<std::string>{"en", "vi", ""}));
    // Only two casts exist, so channel 15 falls back to the first and takes its "ja" route. The id
    // still comes from the channel itself, counted from 1: 15 gives voice-16.
    const language::AuthoredTrack beyond = authored_track_from_score(doc, score::MidiChannel{15});
    EXPECT_EQ(beyond.language_route, std::vector<std::string>{"ja"});
    EXPECT_EQ(beyond.track_id, "voice-16");
}

// The request text a module gets for one note "la", read back from a module
// that echoes it.
TEST(authored_track, ThePlanRequestOfOneNote) {
    score::ScoreDocument doc;
    doc.notes = {note(1, 0, 480)};
    const SorvaneNozzle echo = testing::nozzle_of(
        testing::canned_module("lang.vi.canned", {{"plan", std::string(testlang::echo)}}));
    auto planned = echo.plan_track(authored_track_from_score(doc, {}));
    ASSERT_FALSE(planned);
    const std::string prefix = "language plugin plan: echo \u2014 ";
    const std::string failure = planned.error().display();
    ASSERT_TRUE(failure.starts_with(prefix)) << failure;
    // The comparison is exact, so it also fixes the envelope's key order (op, protocol, config,
    // track), which unlike the track's keys is not sorted.
    EXPECT_EQ(
        failure.substr(prefix.size()),
        R"({"op":"plan","protocol":"velmora.plugin/v1","config":{},"track":{"extent":{"endTick":960,"startTick":0},"gaps":[{"endTick":960,"id":"tail-rest","kind":"pau","startTick":480}],"languageRoute":["vi"],"meterMap":[{"beatType":4,"beats":4,"tick":0}],"notes":[{"endTick":480,"id":"n1","lyric":"la","pitch":60,"pitchExpression":{"points":[],"vibrato":null},"startTick":0}],"ppq":480,"schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"}})");
}

}  // namespace
}  // namespace velmora::surface
