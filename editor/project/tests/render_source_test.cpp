/*
 * Checks how the render source of one voice is derived from a score document, its cast and the
 * installed files. Most tests build a small document, change the cast or the notes, call
 * vocal_render_source for the first channel and compare the resulting definition or the error. The
 * phone events are checked mainly through render_phone_events with handmade plans, which reach
 * endings that the test module does not produce. Times are in units of 100 ns and notes have 480
 * ticks to the beat. Tables that alter files undo or rewrite the change on each turn, because
 * their cases share one data folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "project_fixture.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "velmora/json/value.hpp"
#include "velmora/project/render_phone_events.hpp"
#include "velmora/project/render_source.hpp"

namespace velmora::project {
namespace {

namespace fs = std::filesystem;

using testing::ProjectFixture;
using testing::song;
using testing::sung;

// Googletest builds a new fixture for each TEST_F, so files changed by one test are gone in the
// next.
class RenderSource : public ProjectFixture {};

// The canonical form of a folder under the models folder.
std::string canonical_in(const fs::path& models, std::string_view name) {
    // This form of canonical throws when the path does not exist, so the folder must be on disk at
    // the time of the call.
    return fs::canonical(models / name).string();
}

// The folder is found by the last component of the path, whatever comes before it and with either
// kind of slash. The cast id counts only when the path is blank.
TEST_F(RenderSource, TheModelFolderComesFromThePathOrTheCastId) {
    struct Case {
        std::string name;
        std::string model_path;
        std::string cast_id;
        std::optional<std::string> rename;  // VOICE1 renamed to this first
        // A function rather than a string, because the expected path can be resolved only after
        // the case's rename has taken place.
        std::function<std::string(const fs::path& models)> folder;
    };
    // The inner lambda takes the name by value: it outlives the string that the parameter refers
    // to.
    const auto in_models = [](const std::string& name) {
        return [name](const fs::path& models) { return canonical_in(models, name); };
    };
    const auto none = [](const fs::path&) { return std::string(); };
    const Case cases[] = {
        {"a Windows path names the folder in the models folder",
         "D:\\other\\VOICE1",
         "",
         {},
         in_models("VOICE1")},
        {"white space around the path", " \t/elsewhere/VOICE1/ ", "", {}, in_models("VOICE1")},
        {"another letter case on disk", "VOICE1", "", "voice1", in_models("voice1")},
        {"the exact name wins over another case", "voice1", "", {}, in_models("VOICE1")},
        {"a root names no model", "/", "", {}, none},
        {"a final .. names no model", "x/..", "", {}, none},
        {"a missing folder stays as joined",
         "ALTO",
         "",
         {},
         [](const fs::path& models) { return (models / "ALTO").string(); }},
        {"a blank path takes the cast id's model",
         "  ",
         "vudazide.voice1",
         {},
         in_models("VOICE1")},
        {"a cast id that is no single component", "", "vudazide.../VOICE1", {}, none},
        {"neither gives no model", "", "", {}, none},
    };
    for (const Case& c : cases) {
        // On disk the folder is now "voice1" while the cast still says "VOICE1", so a match has to
        // ignore letter case.
        if (c.rename) {
            fs::rename(models() / "VOICE1", models() / *c.rename);
        }
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        doc.casts[0].model_path = c.model_path;
        doc.casts[0].cast_id = c.cast_id;
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        // The folder is evaluated here, while the rename is still in force.
        EXPECT_EQ(source->definition.model_path, c.folder(models())) << c.name;
        if (c.rename) {
            // The following cases expect VOICE1 under its own name again.
            fs::rename(models() / *c.rename, models() / "VOICE1");
        }
    }
    // The case-insensitive match for the case "voice1": the exact folder won.
    fs::create_directories(models() / "voice1");
    EXPECT_EQ(canonical_model_path("voice1"), fs::path(canonical_in(models(), "voice1")));
    // A blank path gives an empty path, not the models folder itself.
    EXPECT_EQ(canonical_model_path(" "), fs::path());
}

// Id and version are settled separately: a bad id in velmora-model.toml does not keep the version
// in info.toml from being used.
TEST_F(RenderSource, ModelMetadataFallsBackFileByFile) {
    struct Case {
        std::string name;
        std::optional<std::string> model_toml;
        std::optional<std::string> info_toml;
        // With no usable id the folder name stands in, in lower case: VOICE1 gives "voice1".
        std::optional<std::string> id;
        // Unlike the id, the version has no substitute and stays unset when neither file holds a
        // string.
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"an id that is no string gives the folder name", "id = 42\n", "version = \"0.9\"\n",
         "voice1", "0.9"},
        {"both from velmora-model.toml", "id = \"alto\"\nversion = \"2.1\"\n",
         "version = \"0.9\"\n", "alto", "2.1"},
        {"a broken file counts as absent", "id = \n", "version = \"0.9\"\n", "voice1", "0.9"},
        {"a version that is no string", "version = 3\n", "version = 4\n", "voice1", {}},
        {"no files", {}, {}, "voice1", {}},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, since an absent file is part of what is tested.
        // Removing a file that is not there is no error.
        fs::remove(models() / "VOICE1" / "velmora-model.toml");
        fs::remove(models() / "VOICE1" / "info.toml");
        if (c.model_toml) {
            data.file("models/VOICE1/velmora-model.toml", *c.model_toml);
        }
        if (c.info_toml) {
            data.file("models/VOICE1/info.toml", *c.info_toml);
        }
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        doc.casts[0].model_path = "VOICE1";
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        EXPECT_EQ(source->definition.model_id, c.id) << c.name;
        EXPECT_EQ(source->definition.model_version, c.version) << c.name;
    }
    // Without a model folder nothing is read: no id, not even a folder name.
    score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
    auto source = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(source) << source.error().display();
    // A missing model shows as an empty path but as an unset id and version.
    EXPECT_EQ(source->definition.model_path, "");
    EXPECT_EQ(source->definition.model_id, std::nullopt);
    EXPECT_EQ(source->definition.model_version, std::nullopt);
}

// Makes one phone of a handmade plan; 10,000,000 units are one second.
language::PlannedPhone planned(std::string phone, std::int64_t start, std::int64_t end,
                               std::string owner = "n1") {
    language::PlannedPhone p;
    // Has to come before the moves below, which leave owner and phone without their text. Owner
    // "n1" and phone "a" give "n1.a".
    p.id = owner + "." + phone;
    p.owner_id = std::move(owner);
    p.phone = std::move(phone);
    p.role = language::PhoneRole::Anchor;
    p.start_100ns = start;
    p.end_100ns = end;
    return p;
}

// A module may end its plan on a sung phone; the events then get a rest.
TEST_F(RenderSource, PhoneEventsEndOnARest) {
    // The last phone grows by half its length, at most 3,000,000, and a "pau" of 10,000,000
    // follows it. A phone of 10,000,000 would grow by 5,000,000, is held to 3,000,000 and ends at
    // 13,000,000. The names "pau", "sil" and "br", in exactly this spelling, count as rests and
    // suppress both steps.
    struct Case {
        std::string name;
        language::PhonePlan plan;
        std::string events;  // "phone start-end" each
    };
    // Used near the top of the range: a phone from max - 4 to max - 2 still has room to grow by 1,
    // but the rest after it would overflow and must stop at max.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"a sung last phone is stretched by at most 0.3 s",
         {.phones = {planned("a", 0, 10'000'000)}},
         "a 0-13000000, pau 13000000-23000000"},
        {"a short last phone by half its length",
         {.phones = {planned("a", 0, 1'000'000)}},
         "a 0-1500000, pau 1500000-11500000"},
        {"an odd length rounds the stretch down",
         {.phones = {planned("k", 0, 3), planned("a", 3, 6)}},
         "k 0-3, a 3-7, pau 7-10000007"},
        {"an empty last phone is not stretched",
         {.phones = {planned("a", 5, 5)}},
         "a 5-5, pau 5-10000005"},
        {"pau ends it already",
         {.phones = {planned("a", 0, 10), planned("pau", 10, 20)}},
         "a 0-10, pau 10-20"},
        {"sil ends it already", {.phones = {planned("sil", 0, 10)}}, "sil 0-10"},
        {"br ends it already", {.phones = {planned("br", 0, 10)}}, "br 0-10"},
        {"Pau is no rest", {.phones = {planned("Pau", 0, 2)}}, "Pau 0-3, pau 3-10000003"},
        {"the ends saturate",
         {.phones = {planned("a", max - 4, max - 2)}},
         fmt::format("a {}-{}, pau {}-{}", max - 4, max - 1, max - 1, max)},
        {"no phones, no rest", {}, ""},
    };
    for (const Case& c : cases) {
        const std::vector<sinsy::PhoneEvent> events =
            render_phone_events(song({sung(1, 0, 480, "la")}), c.plan);
        // Joining the events into one string checks their number, order and times at once and
        // shows the whole list on a mismatch.
        std::string text;
        for (const sinsy::PhoneEvent& e : events) {
            text += fmt::format("{}{} {}-{}", text.empty() ? "" : ", ", e.phone, e.start_100ns,
                                e.end_100ns);
        }
        EXPECT_EQ(text, c.events) << c.name;
    }
}

TEST_F(RenderSource, PhoneEventsCarryTheOwnerNoteAndTheRestIsAGapBreath) {
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 0, 60), sung(2, 480, 960, "la", 0, 0)});
    // The tempo changes exactly where note 2 starts, so its start and its end depend on different
    // tempos.
    doc.tempo_map = {{0, 120.0}, {480, 60.0}};
    language::PhonePlan plan;
    // The first phone belongs to n2 although it sounds before that note starts, which shows that
    // the note times come from the owner and not from the phone's position.
    plan.phones = {planned("a", 0, 5'000'000, "n2"), planned("x", 7, 9, "gap-1")};
    plan.phones[1].owner_kind = language::PhoneOwnerKind::Gap;
    // Values unlike those expected of the rest below, so that copied fields can be told from newly
    // set ones.
    plan.phones[1].source_index = 2;
    plan.phones[1].source_count = 3;
    plan.phones[1].ghost = true;
    plan.phones[1].vacuum = true;
    const std::vector<sinsy::PhoneEvent> events = render_phone_events(doc, plan);
    // Two planned phones and the rest, because "x" does not end the plan as a rest.
    ASSERT_EQ(events.size(), 3u);

    sinsy::PhoneEvent owned;
    owned.phone = "a";
    owned.owner_id = "n2";
    // The name comes from the owner's key, 0, and not from the first note's key, 60.
    owned.note_name = "C-1";
    owned.phone_id = "n2.a";
    owned.start_100ns = 0;
    owned.end_100ns = 5'000'000;
    // The plan times stay as planned; the event's own end can differ from them when the phone is
    // stretched, as the next event shows.
    owned.plan_start_100ns = 0;
    owned.plan_end_100ns = 5'000'000;
    owned.note_start_100ns = 5'000'000;  // 0.5 s at 120 bpm
    owned.note_end_100ns = 15'000'000;   // then one beat at 60 bpm
    owned.role = language::PhoneRole::Anchor;
    EXPECT_EQ(events[0], owned);

    // Starts from the first event to keep the Anchor role; the fields that differ are then
    // overwritten.
    sinsy::PhoneEvent ownerless = owned;
    ownerless.phone = "x";
    ownerless.owner_id = "gap-1";
    // The label of an event whose owner is no note of the document.
    ownerless.note_name = "xx";
    ownerless.phone_id = "gap-1.x";
    // Without an owner note the phone's own planned times, 7 to 9, stand in for the note's times.
    ownerless.start_100ns = ownerless.plan_start_100ns = ownerless.note_start_100ns = 7;
    ownerless.end_100ns = 10;  // stretched by one
    ownerless.plan_end_100ns = ownerless.note_end_100ns = 9;
    ownerless.source_index = 2;
    ownerless.source_count = 3;
    ownerless.owner_kind = language::PhoneOwnerKind::Gap;
    ownerless.ghost = ownerless.vacuum = true;
    EXPECT_EQ(events[1], ownerless);

    sinsy::PhoneEvent rest;
    rest.phone = "pau";
    // The rest takes over the owner of the phone before it.
    rest.owner_id = "gap-1";
    rest.note_name = "xx";
    rest.phone_id = "trail-pau";
    // It begins where the stretched phone ends, at 10 and not at the planned 9, so there is no
    // overlap. For the rest, event, plan and note times are the same.
    rest.start_100ns = rest.plan_start_100ns = rest.note_start_100ns = 10;
    rest.end_100ns = rest.plan_end_100ns = rest.note_end_100ns = 10'000'010;
    rest.source_index = 0;
    rest.source_count = 1;
    rest.owner_kind = language::PhoneOwnerKind::Gap;
    rest.role = language::PhoneRole::Breath;
    EXPECT_EQ(events[2], rest);

    // A note label for every pitch class, and the octave.
    std::string labels;
    // Twelve neighbouring keys cover the pitch classes, with flats for the black keys; 0 and 127
    // are the ends of the range. The octave is key / 12 - 1: 60 gives 4, 0 gives -1, and 127 gives
    // 9 with remainder 7, a G.
    for (std::uint8_t key : {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 0, 127}) {
        score::ScoreDocument one = song({sung(1, 0, 480, "la", 0, key)});
        // Index 0 is the phone owned by n1; the rest added after it is not looked at.
        labels += render_phone_events(one, {.phones = {planned("a", 0, 1)}})[0].note_name + " ";
    }
    EXPECT_EQ(labels, "C4 Db4 D4 Eb4 E4 F4 Gb4 G4 Ab4 A4 Bb4 B4 C-1 G9 ");
}

// The events of a real module's plan: lang.vi.test ends on its own rest.
TEST_F(RenderSource, TheTestModulesPlanEndsOnItsOwnRest) {
    // 960 ticks at 120 bpm last one second, 10,000,000 units.
    auto source = vocal_render_source(song({sung(1, 0, 960, "la")}), {}, 1);
    ASSERT_TRUE(source) << source.error().display();
    std::string text;
    for (const sinsy::PhoneEvent& e : source->phone_events) {
        text += fmt::format("{}{} {} {}-{} {}", text.empty() ? "" : ", ", e.phone, e.phone_id,
                            e.start_100ns, e.end_100ns, e.note_name);
    }
    // The plan already ends on "pau", so the vowel stops exactly at 10,000,000 and no "trail-pau"
    // event is added.
    EXPECT_EQ(text,
              "r n1.0 0-600000 C4, a n1.1 600000-10000000 C4, "
              "pau tail-rest.0 10000000-15000000 xx");
    // Track ids count from 1: channel 0 gives "voice-1".
    EXPECT_EQ(source->track_id, "voice-1");
}

score::PitchExpression expression(std::vector<score::PitchPoint> points,
                                  std::optional<score::VibratoSettings> vibrato = {}) {
    return score::PitchExpression{std::move(points), vibrato};
}

// Vibrato delay and fade-in are given as fractions of the note and written in seconds. In the
// clamped case a delay of 2.0 is held to 1 and gives 0.75 s, a fade-in of 0 is raised to 0.001 and
// gives 0.00075 s, and a rate of 0.01 becomes 0.1 Hz. Without vibrato the payload carries depth 0,
// rate 5.5 and a fade-in of 0.15 of the note.
TEST_F(RenderSource, ThePitchExpressionPayload) {
    struct Case {
        std::string name;
        score::PitchExpression expression;
        // Unset when the expression has neither points nor a vibrato depth, even if other vibrato
        // values are given.
        std::optional<std::string> payload;  // the item, or no payload
    };
    // Every note lasts 0.75 s: 720 ticks at 120 bpm. Products are taken in
    // 32-bit floats (0.15 × 0.75 is 0.112500004 there).
    const Case cases[] = {
        {"points without vibrato", expression({{0.0f, 0.0f}, {1.0f, 100.0f}}),
         R"({"note_id":"n1","points":[{"position":0.0,"cents":0.0},{"position":1.0,"cents":100.0}],)"
         R"("start_cents":0.0,"end_cents":100.0,"vibrato_depth_cents":0.0,"vibrato_rate_hz":5.5,)"
         R"("vibrato_delay":0.0,"vibrato_fade_in":0.112500004,"vibrato_phase_start":0.0,)"
         R"("vibrato_phase_end":1.0,"note_duration_seconds":0.75})"},
        {"vibrato without points, clamped",
         expression({}, score::VibratoSettings{30.0f, 0.01f, 2.0f, 0.0f}),
         R"({"note_id":"n1","points":[],"start_cents":0.0,"end_cents":0.0,)"
         R"("vibrato_depth_cents":30.0,"vibrato_rate_hz":0.1,"vibrato_delay":0.75,)"
         R"("vibrato_fade_in":0.00075,"vibrato_phase_start":0.0,"vibrato_phase_end":1.0,)"
         R"("note_duration_seconds":0.75})"},
        {"negative vibrato depth counts",
         expression({}, score::VibratoSettings{-0.5f, 6.0f, 0.2f, 0.4f}),
         R"({"note_id":"n1","points":[],"start_cents":0.0,"end_cents":0.0,)"
         R"("vibrato_depth_cents":-0.5,"vibrato_rate_hz":6.0,"vibrato_delay":0.15,)"
         R"("vibrato_fade_in":0.3,"vibrato_phase_start":0.0,"vibrato_phase_end":1.0,)"
         R"("note_duration_seconds":0.75})"},
        {"neither points nor vibrato", expression({}), {}},
        {"vibrato of depth 0", expression({}, score::VibratoSettings{0.0f, 6.0f, 0.2f, 0.4f}), {}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc = song({sung(1, 0, 720, "la"), sung(2, 720, 960, "la", 1)});
        doc.notes[0].pitch_expression = c.expression;
        // The other channel's note never enters the payload.
        doc.notes[1].pitch_expression = expression({{0.5f, 10.0f}});
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        // With no note to list, the definition holds no payload at all rather than an empty
        // "notes" array.
        const std::optional<std::string> expected =
            c.payload ? std::optional<std::string>(R"({"notes":[)" + *c.payload + "]}")
                      : std::nullopt;
        EXPECT_EQ(source->definition.pitch_expression, expected) << c.name;
    }

    // Several notes in document order; a note without expression is left out.
    score::ScoreDocument doc =
        song({sung(1, 0, 480, "la"), sung(2, 480, 960, "la"), sung(3, 960, 1440, "la")});
    // A single point serves as both start and end, hence -20 for each in the expected text.
    doc.notes[0].pitch_expression = expression({{0.5f, -20.0f}});
    doc.notes[2].pitch_expression = expression({{0.25f, 0.0f}, {0.75f, 40.0f}});
    auto source = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(source) << source.error().display();
    // The notes last 0.5 s here, so the default fade-in is 0.15 × 0.5 = 0.075 s. The middle note
    // has no expression and leaves no entry.
    EXPECT_EQ(source->definition.pitch_expression,
              R"({"notes":[{"note_id":"n1","points":[{"position":0.5,"cents":-20.0}],)"
              R"("start_cents":-20.0,"end_cents":-20.0,"vibrato_depth_cents":0.0,)"
              R"("vibrato_rate_hz":5.5,"vibrato_delay":0.0,"vibrato_fade_in":0.075,)"
              R"("vibrato_phase_start":0.0,"vibrato_phase_end":1.0,"note_duration_seconds":0.5},)"
              R"({"note_id":"n3","points":[{"position":0.25,"cents":0.0},)"
              R"({"position":0.75,"cents":40.0}],"start_cents":0.0,"end_cents":40.0,)"
              R"("vibrato_depth_cents":0.0,"vibrato_rate_hz":5.5,"vibrato_delay":0.0,)"
              R"("vibrato_fade_in":0.075,"vibrato_phase_start":0.0,"vibrato_phase_end":1.0,)"
              R"("note_duration_seconds":0.5}]})");
    // The engine reads it back as authored expressions.
    auto plan = quorvantel::hooks::PitchExpressionPlan::parse(*source->definition.pitch_expression);
    // Parsing can succeed without giving authored expressions, so both are asserted before the
    // notes are read.
    ASSERT_TRUE(plan) << plan.error().display();
    ASSERT_TRUE(plan->authored());
    ASSERT_EQ(plan->authored()->notes.size(), 2u);
    // Index 1 is n3, since n2 was left out of the payload.
    EXPECT_EQ(plan->authored()->notes[1].note_id, "n3");
    EXPECT_EQ(plan->authored()->notes[1].expression.end_cents, 40.0f);
    // An exact comparison: the decimal text has to bring back the same 32-bit value.
    EXPECT_EQ(plan->authored()->notes[1].expression.vibrato_fade_in, 0.075f);
}

// Has to pass the checks on a definition, as the cases that use it expect a source and not an
// error. Its recommended amount of 0.5 appears in no expected result, so a policy does not fill in
// a missing amount.
language::PitchInfluencePolicy valid_policy() {
    language::PitchInfluencePolicy policy;
    policy.id = "policy";
    policy.version = "1";
    policy.label = "Policy";
    policy.recommended_amount = 0.5f;
    policy.compression = 0.5f;
    return policy;
}

// Without a policy, a tone weight that is not near zero turns the influence on and supplies the
// amount if the cast has none; an amount alone leaves the switch as it is. With a policy the
// weight is ignored. The amount is clamped to 0..1 either way, so 3.0 gives 1 and -2.0 gives 0.
TEST_F(RenderSource, PitchInfluenceResolution) {
    struct Case {
        std::string name;
        bool policy = false;
        bool enabled = false;
        float amount = 0.0f;
        float weight = 0.0f;
        // The last two fields are what the definition should hold; the ones before them are set on
        // the cast.
        bool resolved_enabled = false;
        float resolved_amount = 0.0f;
    };
    const Case cases[] = {
        {"the tone weight stands for a missing amount", false, false, 0.0f, 0.7f, true, 0.7f},
        {"a tone weight above 1 is clamped", false, false, 0.0f, 1.5f, true, 1.0f},
        {"an amount of its own, the switch off", false, false, 0.4f, 0.0f, false, 0.4f},
        {"an amount and a tone weight switch it on", false, false, 0.4f, 0.2f, true, 0.4f},
        {"an amount above 1 is clamped", false, true, 3.0f, 0.0f, true, 1.0f},
        {"nothing keeps the switch", false, true, 0.0f, 0.0f, true, 0.0f},
        {"an epsilon is nothing", false, false, 1e-8f, -1e-8f, false, 0.0f},
        {"a policy decides alone", true, false, 0.0f, 0.7f, false, 0.0f},
        {"a policy with its amount", true, true, -2.0f, 0.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        score::VocalCast& cast = doc.casts[0];
        if (c.policy) {
            cast.pitch_influence_policy = valid_policy();
        }
        cast.pitch_influence_enabled = c.enabled;
        cast.pitch_influence_amount = c.amount;
        cast.vietnamese_tone_weight = c.weight;
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        const track::VocalTrackDefinition& d = source->definition;
        EXPECT_EQ(d.pitch_influence_enabled, c.resolved_enabled) << c.name;
        // Compared exactly, so in the epsilon case the amount must come out as a true 0 and not as
        // 1e-8.
        EXPECT_EQ(d.pitch_influence_amount, c.resolved_amount) << c.name;
        EXPECT_EQ(d.pitch_influence_policy, c.policy ? std::optional(valid_policy()) : std::nullopt)
            << c.name;
    }
}

TEST_F(RenderSource, TheDefinitionTakesTheCastTheModuleAndTheSettings) {
    // The note is on channel index 2, so casts[2] applies and the track becomes "voice-3".
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 2)});
    score::VocalCast& cast = doc.casts[2];
    // Above the permitted maximum; the definition is to hold the maximum itself.
    cast.pitch_seed = 20'000'000;
    // A weight that is not a number must become 0. NaN is unequal even to itself, so it could not
    // survive a comparison of definitions.
    cast.vietnamese_tone_weight = std::numeric_limits<float>::quiet_NaN();
    cast.gain = 0.5f;
    cast.pan = -0.25f;
    cast.mute = true;
    cast.solo = true;
    cast.selected_f0_artifact = "artifact";
    cast.language_fallbacks = {score::LanguageId::from("en")};
    cast.vietnamese_tone_shape.compression = 0.5f;
    // Parameters of the module's package reach the module: longer consonants.
    cast.plugin_parameters["lang.vi.test"]["consonantMs"] = json::Value(100);
    cast.plugin_parameters["other"]["x"] = json::Value(true);

    // Zero threads are raised to one in the definition.
    VocalRenderSettings settings = VocalRenderSettings::cpu(0);
    // Timing and vocoder get different providers while pitch and melspec stay on "cpu", so a
    // mix-up between the stages would show.
    settings.timing_provider = "cuda";
    settings.vocoder_provider = "rocm";
    settings.runtime_id = "onnxruntime";
    settings.runtime_version = "1.20.0";
    auto source = vocal_render_source_with_settings(doc, score::MidiChannel{2}, settings);
    ASSERT_TRUE(source) << source.error().display();
    const track::VocalTrackDefinition& d = source->definition;
    EXPECT_EQ(source->track_id, "voice-3");
    EXPECT_EQ(d.schema, track::kTrackDefinitionSchema);
    EXPECT_TRUE(d.authored_track && d.phone_plan && d.engine_score);
    EXPECT_EQ(d.authored_track->track_id, "voice-3");
    EXPECT_EQ(d.pitch_seed, track::kMaxPitchSeed);
    EXPECT_EQ(d.vietnamese_tone_weight, 0.0f);
    EXPECT_EQ(d.vietnamese_tone_shape, cast.vietnamese_tone_shape);
    EXPECT_EQ(d.threads, 1u);
    // The general provider follows the timing provider.
    EXPECT_EQ(d.provider, "cuda");
    EXPECT_EQ(d.timing_provider, "cuda");
    EXPECT_EQ(d.pitch_provider, "cpu");
    EXPECT_EQ(d.melspec_provider, "cpu");
    EXPECT_EQ(d.vocoder_provider, "rocm");
    EXPECT_EQ(d.runtime_id, "onnxruntime");
    EXPECT_EQ(d.runtime_version, "1.20.0");
    EXPECT_EQ(d.language, "vi");
    EXPECT_EQ(d.language_fallbacks, std::vector<std::string>{"en"});
    EXPECT_EQ(d.language_module_id, "lang.vi.test");
    EXPECT_EQ(d.language_module_version, "0.1.0");
    EXPECT_TRUE(d.language_module_hash && d.language_module_hash->size() == 64);
    // The whole parameter map is kept, including the entry for "other", a package that is not
    // installed here.
    EXPECT_EQ(d.plugin_parameters, cast.plugin_parameters);
    EXPECT_EQ(d.selected_f0_artifact, "artifact");
    EXPECT_EQ(std::tuple(d.gain, d.pan, d.mute, d.solo), std::tuple(0.5f, -0.25f, true, true));
    ASSERT_FALSE(source->phone_events.empty());
    EXPECT_EQ(source->phone_events[0].phone, "r");
    // The consonant lasts 100 ms, which is 1,000,000 units, where the module's plan without the
    // parameter gives 600,000.
    EXPECT_EQ(source->phone_events[0].end_100ns, 1'000'000);
}

// With no cast layers and the explicit flag off, the installed and enabled package is used.
// Otherwise the cast's list is kept in order, repeats included, and a layer stays on only if it
// was on and its package is installed and enabled.
TEST_F(RenderSource, PostPitchLayers) {
    const std::vector<track::PluginLayer> implicit{{"fx.lift", true}};
    struct Case {
        std::string name;
        std::vector<track::PluginLayer> cast_layers;
        // Tells an empty list that was chosen from one that was never set.
        bool explicit_layers = false;
        std::string state;  // the plugins' enable state
        std::vector<track::PluginLayer> layers;
    };
    const Case cases[] = {
        {"implicit layers hold the installed package", {}, false, "", implicit},
        {"an explicit empty list holds none", {}, true, "", {}},
        {"a disabled package is no implicit layer", {}, false, "\"fx.lift\" = false\n", {}},
        {"the cast's layers, checked against the registry",
         {{"fx.missing", true}, {"fx.lift", false}, {"fx.lift", true}, {"lang.vi.test", true}},
         false,
         "",
         {{"fx.missing", false}, {"fx.lift", false}, {"fx.lift", true}, {"lang.vi.test", true}}},
        {"a disabled package's layer is off",
         {{"fx.lift", true}},
         true,
         "\"fx.lift\" = false\n",
         {{"fx.lift", false}}},
    };
    for (const Case& c : cases) {
        // Written anew on each turn, so a package disabled by one case is not disabled in the
        // next. With no entry in the state, the package's own enabled_by_default applies.
        data.file("plugins/state.toml", "[enabled]\n" + c.state);
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        doc.casts[0].plugin_layers = c.cast_layers;
        doc.casts[0].plugin_layers_explicit = c.explicit_layers;
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        EXPECT_EQ(source->definition.plugin_layers, c.layers) << c.name;
        // The flag passes through as set, even when the cast's list was used without it.
        EXPECT_EQ(source->definition.plugin_layers_explicit, c.explicit_layers) << c.name;
    }
}

// Three sources are compared: without edits, with cast edits, and with a note edit as well. An
// edit on a note displaces those of the cast; the two are not merged.
TEST_F(RenderSource, CastTimingEditsOnlyWithoutNoteEdits) {
    // The phone "n1.1" is the vowel, planned to start at 600,000; the edit gives 1,000,000.
    const std::vector<language::TimingEdit> cast_edits{{"n1.1", 1'000'000}};
    score::ScoreDocument doc = song({sung(1, 0, 960, "la")});
    auto plain = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(plain) << plain.error().display();

    doc.casts[0].timing_edits = cast_edits;
    auto edited = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(edited->definition.timing_edits, cast_edits);
    EXPECT_NE(edited->definition.engine_score, plain->definition.engine_score);
    // The edit shows in the engine score and in the list of edits, while the stored phone plan
    // stays as the module made it.
    EXPECT_EQ(edited->definition.phone_plan, plain->definition.phone_plan);

    // A note's own edit keeps the compiled edits and score.
    doc.notes[0].timing_nudge_ticks = 48;
    auto nudged = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(nudged) << nudged.error().display();
    ASSERT_EQ(nudged->definition.timing_edits.size(), 1u);
    // The remaining edit is on the first phone, so the cast's edit on "n1.1" is gone and this one
    // comes from the nudge.
    EXPECT_EQ(nudged->definition.timing_edits[0].phone_id, "n1.0");
    doc.casts[0].timing_edits.clear();
    auto compiled = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(compiled) << compiled.error().display();
    // With the cast's edits cleared the score is the same as before, so they had no part in it.
    EXPECT_EQ(nudged->definition.engine_score, compiled->definition.engine_score);
}

TEST_F(RenderSource, FailuresNameWhatFailed) {
    struct Case {
        std::string name;
        std::function<void(score::VocalCast&)> change;
        // An empty text marks the case that must fail with an invalid-definition error from the
        // store, where the type is checked and not the message.
        std::string error;
    };
    // A module id that is not blank decides the lookup and is named in the error. The blank id " "
    // counts as none, so the second case is looked up by language.
    const Case cases[] = {
        {"the module id first", [](score::VocalCast& c) { c.language_plugin_id = "lang.vi.none"; },
         "language planning error: language module missing: lang.vi.none"},
        {"else the language",
         [](score::VocalCast& c) {
             c.language_plugin_id = " ";
             c.language = score::LanguageId::from("xx");
         },
         "language planning error: no installed language module for xx"},
        {"a definition that fails its checks",
         [](score::VocalCast& c) { c.vietnamese_tone_shape.compression = 5.0f; },
         ""},  // Store, Invalid
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        // The change is made to the cast of the channel that is then rendered; elsewhere it would
        // not be read.
        c.change(doc.casts[0]);
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_FALSE(source) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(source.error().is<ProjectError::Store>()) << source.error().display();
            EXPECT_TRUE(source.error()
                            .get_if<ProjectError::Store>()
                            ->error.is<store::StoreError::Invalid>());
        } else {
            EXPECT_EQ(source.error().display(), c.error) << c.name;
        }
    }
    // Discovery by id finds the module whatever the language: planning then
    // refuses the route.
    score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
    doc.casts[0].language = score::LanguageId::from("xx");
    doc.casts[0].language_plugin_id = "lang.vi.test";
    auto source = vocal_render_source(doc, {}, 1);
    ASSERT_FALSE(source);
    // The message differs from the "no installed language module" above for the same language,
    // which shows that the module was found and the refusal came later.
    EXPECT_EQ(source.error().display(),
              "language planning error: unsupported language route: no Sorvane module supports "
              "route xx");
}

}  // namespace
}  // namespace velmora::project
