/*
 * Tests reading, writing and placing note plans. Reading is fed JSON text built by small helpers,
 * and its refusals are compared by their exact messages. Placing starts from hand-made documents
 * and compares the resulting spans, ids and id counter. A randomised test at the end runs the same
 * input through place and through a plain reference that fits notes one at a time, and requires
 * equal documents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velmora/json/parse.hpp"
#include "velmora/note_plan/place.hpp"
#include "velmora/note_plan/plan_text.hpp"
#include "velmora/note_plan/read_plan.hpp"

namespace velmora::note_plan {
namespace {

using score::MidiChannel;
using score::Note;
using score::NoteId;

// Builds a note with key 64 and the remaining fields at their defaults, so a test states just the
// id, span and channel it depends on.
Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t channel = 0) {
    Note n;
    n.id = NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 64;
    n.channel = MidiChannel{channel};
    return n;
}

// A plan's text with these note objects (JSON) in its list.
std::string plan_of(const std::string& notes, const std::string& version = "1") {
    // The version is pasted in as raw JSON, so a caller can pass 1.0 or a quoted "1" to vary its
    // type as well as its value.
    return R"({"format": "velmora.note-plan", "version": )" + version + R"(, "notes": [)" + notes +
           "]}";
}

// Gives a note object that reads without error. `extra` lands just before the closing brace, so it
// has to begin with a comma.
std::string note_json(const std::string& extra = "") {
    return R"({"id": 4, "start_tick": 0, "end_tick": 480, "midi": 60, "breath": false,)"
           R"( "accent": false, "staccato": false)" +
           extra + "}";
}

// Holds a note's start and end alone, so a test can compare where notes lie without spelling out
// their other fields; the defaulted equality lets whole vectors be compared.
struct Span {
    std::uint32_t start;
    std::uint32_t end;
    bool operator==(const Span&) const = default;
};

// Spans come in document order, so comparing them also checks that the notes were left sorted.
std::vector<Span> spans_on(const score::ScoreDocument& doc, MidiChannel channel) {
    std::vector<Span> spans;
    for (const Note& n : doc.notes) {
        if (n.channel == channel) {
            spans.push_back({n.start_tick, n.end_tick});
        }
    }
    return spans;
}

// ---- reading -----------------------------------------------------------------

struct RefusalCase {
    // Used as the suffix of the generated test name, which GoogleTest limits to letters, digits
    // and underscores.
    const char* name;
    std::string text;
    std::string status;
};

class NotePlanRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(NotePlanRefusal, GivesTheStatusText) {
    const auto read = read_plan(GetParam().text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), GetParam().status);
}

// Spelled out here and not shared with the reader, so a change to the message shown to the user
// makes these cases fail.
const std::string kNotAPlan = "Clipboard does not contain an Velmora note plan";

// The cases follow the reader's order of checks: the format and version cases stop at the first
// message even when their list is empty, and the list's own messages need a valid header.
INSTANTIATE_TEST_SUITE_P(
    Texts, NotePlanRefusal,
    testing::Values(
        RefusalCase{"empty_text", "", kNotAPlan},
        RefusalCase{"version_2", plan_of(note_json(), "2"), kNotAPlan},
        RefusalCase{"version_float", plan_of(note_json(), "1.0"), kNotAPlan},
        RefusalCase{"version_string", plan_of(note_json(), "\"1\""), kNotAPlan},
        RefusalCase{"version_negative", plan_of(note_json(), "-1"), kNotAPlan},
        RefusalCase{"no_version", R"({"format": "velmora.note-plan", "notes": []})", kNotAPlan},
        RefusalCase{"other_format", R"({"format": "x", "version": 1, "notes": []})", kNotAPlan},
        RefusalCase{"not_an_object", "[1]", kNotAPlan},
        RefusalCase{"too_deep", std::string(200, '[') + std::string(200, ']'), kNotAPlan},
        RefusalCase{"no_notes", R"({"format": "velmora.note-plan", "version": 1})",
                    "Clipboard note plan is missing notes"},
        RefusalCase{"empty_list", plan_of(""), "Clipboard note plan is empty"},
        RefusalCase{"missing_id",
                    plan_of(R"({"start_tick": 0, "end_tick": 480, "midi": 60, "breath": false,)"
                            R"( "accent": false, "staccato": false})"),
                    "Could not paste notes: missing field `id`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotePlanRefusalSize, TextOverSixteenMiBIsRefusedBeforeParsing) {
    std::string text = plan_of(note_json());
    // Padding with spaces keeps the JSON valid, so size is the sole reason for the refusal;
    // cutting back to exactly the cap makes the same plan readable.
    text.resize(kMaxPlanBytes + 1, ' ');
    const auto read = read_plan(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Could not paste notes: clipboard text is larger than 16 MiB");
    text.resize(kMaxPlanBytes);
    EXPECT_TRUE(read_plan(text));  // trailing spaces are white space
}

TEST(NotePlanLimits, PastedValuesAreHeldToWhatANoteMayHold) {
    // The object now holds "midi" twice, 60 and then 200. The later one counts, which is why the
    // key comes out as the limit 127 and not as 60.
    const auto read = read_plan(plan_of(note_json(
        R"(, "midi": 200, "pitch_expression": {"points": [{"position": 1.5, "cents": 5000},)"
        R"( {"position": -2, "cents": 1e300}], "vibrato": {"depth_cents": 10, "rate_hz": 1e300,)"
        R"( "delay": 0, "fade_in": 0}})")));
    ASSERT_TRUE(read) << read.error();
    const Note& n = read->front();
    EXPECT_EQ(n.midi, 127);
    ASSERT_EQ(n.pitch_expression.points.size(), 2U);
    EXPECT_EQ(n.pitch_expression.points[0].position, 1.0f);
    // 5000 is finite and is clamped to 1200, while 1e300 lies beyond the range of a float and
    // becomes 0 below.
    EXPECT_EQ(n.pitch_expression.points[0].cents, 1200.0f);
    EXPECT_EQ(n.pitch_expression.points[1].position, 0.0f);
    EXPECT_EQ(n.pitch_expression.points[1].cents, 0.0f);
    ASSERT_TRUE(n.pitch_expression.vibrato);
    EXPECT_EQ(n.pitch_expression.vibrato->rate_hz, 0.0f);
    EXPECT_EQ(n.pitch_expression.vibrato->depth_cents, 10.0f);

    // JSON has no way to write NaN, so limit_values is called directly on a note built in memory.
    Note nan = note(1, 0, 480);
    const float q = std::numeric_limits<float>::quiet_NaN();
    nan.pitch_expression.points = {{q, q}};
    nan.pitch_expression.vibrato = score::VibratoSettings{q, q, q, q};
    limit_values(nan);
    EXPECT_EQ(nan.pitch_expression.points[0].position, 0.0f);
    EXPECT_EQ(nan.pitch_expression.points[0].cents, 0.0f);
    EXPECT_EQ(*nan.pitch_expression.vibrato, (score::VibratoSettings{0, 0, 0, 0}));
}

// ---- writing -----------------------------------------------------------------

TEST(NotePlanText, SelectedNotesInDocumentOrderWithSortedKeys) {
    score::ScoreDocument doc;
    // The middle note is left out of the selection, and it lies on another channel; the two
    // selected notes must come out with nothing between them.
    doc.notes = {note(1, 0, 480, 0), note(2, 480, 960, 3), note(3, 960, 1440, 0)};
    doc.notes[0].pitch_expression.points = {{0.5f, std::numeric_limits<float>::quiet_NaN()}};
    const auto plan = plan_text(doc, {NoteId{3}, NoteId{1}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->notes, 2U);
    EXPECT_TRUE(
        plan->text.starts_with("{\n  \"format\": \"velmora.note-plan\",\n  \"notes\": [\n"));
    EXPECT_TRUE(plan->text.ends_with("  ],\n  \"version\": 1\n}"));
    EXPECT_NE(plan->text.find("\"cents\": null"), std::string::npos);  // a NaN float

    // Objects are parsed in source order so that the key check below sees the order in the text
    // and not one imposed by the parser.
    const auto value = json::parse(plan->text, {json::Objects::Source});
    ASSERT_TRUE(value);
    const auto& notes = *value->find("notes")->as_array();
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].find("id")->as_u64(), 1U);
    EXPECT_EQ(notes[1].find("id")->as_u64(), 3U);
    std::vector<std::string> keys;
    for (const auto& [key, member] : *notes[0].as_ordered_object()) {
        keys.push_back(key);
    }
    EXPECT_TRUE(std::ranges::is_sorted(keys));
    // This pins the number of fields written for a note, so a field added to or removed from the
    // JSON form has to be reflected here.
    EXPECT_EQ(keys.size(), 16U);

    // An empty selection and one naming an id the document lacks both give no plan, so the caller
    // never gets an empty one to copy.
    EXPECT_FALSE(plan_text(doc, {}));
    EXPECT_FALSE(plan_text(doc, {NoteId{9}}));
}

// ---- placing -----------------------------------------------------------------

TEST(NotePlanPlace, TwoChannelsLandOnTheActiveOneWithoutOverlap) {
    score::ScoreDocument doc;
    doc.next_id = 10;
    // Overlapping: the later starts where the earlier ends and keeps its end;
    // the third ends within the first and is dropped.
    const std::vector<Note> plan = {note(7, 240, 960, 5), note(2, 0, 480, 1), note(3, 100, 400, 1)};
    // By start the order is ids 2, 3, 7, although the plan lists 7 first. The first takes 0..480,
    // 100..400 has no room left, and 240..960 is cut to 480..960.
    const auto ids = place(doc, plan, 0, MidiChannel{4});
    EXPECT_EQ(ids, (std::vector<NoteId>{NoteId{10}, NoteId{11}}));
    EXPECT_EQ(spans_on(doc, MidiChannel{4}), (std::vector<Span>{{0, 480}, {480, 960}}));
    EXPECT_EQ(doc.notes.size(), 2U);
    // The dropped note uses up no id: two placed notes move the counter from 10 to 12.
    EXPECT_EQ(doc.next_id, 12U);
}

TEST(NotePlanPlace, TheEarliestNoteStartsAtTheAnchor) {
    score::ScoreDocument doc;
    const std::vector<Note> plan = {note(1, 1920, 2400), note(2, 2880, 3000)};
    // The base is 1920, so the offsets are 0 and 960. Added to the anchor they give starts at 960
    // and 1920, and the gap between the notes is kept.
    place(doc, plan, anchor_tick(960.0), MidiChannel{0});
    EXPECT_EQ(spans_on(doc, MidiChannel{0}), (std::vector<Span>{{960, 1440}, {1920, 2040}}));
}

TEST(NotePlanPlace, AZeroLengthNoteGetsOneTick) {
    score::ScoreDocument doc;
    // The second note ends before it starts: relative to base 500 it begins at 200, and its end of
    // 100 is raised to 201.
    const std::vector<Note> plan = {note(1, 500, 500), note(2, 700, 600)};
    place(doc, plan, 0, MidiChannel{0});
    EXPECT_EQ(spans_on(doc, MidiChannel{0}), (std::vector<Span>{{0, 1}, {200, 201}}));
}

TEST(NotePlanPlace, KeepsThePastedFieldsButIdChannelAndSpan) {
    score::ScoreDocument doc;
    // The existing note fills 0..100 on the target channel, so the pasted 0..480 is trimmed to
    // 100..480. That is why the expected note changes its start but keeps its end.
    doc.notes = {note(1, 0, 100)};
    doc.next_id = 2;
    Note pasted = note(50, 0, 480, 9);
    pasted.lyric = "la";
    pasted.timing_nudge_ticks = -3;
    pasted.pitch_expression.points = {{0.25f, 30.0f}};
    place(doc, std::vector<Note>{pasted}, 0, MidiChannel{0});
    const Note* placed = doc.note(NoteId{2});
    ASSERT_NE(placed, nullptr);
    pasted.id = NoteId{2};
    pasted.channel = MidiChannel{0};
    pasted.start_tick = 100;
    EXPECT_EQ(*placed, pasted);
}

TEST(NotePlanPlace, ASaturatedIdCounterPlacesOneNote) {
    score::ScoreDocument doc;
    // The first note takes the largest id and the counter cannot move past it. It then names a
    // placed note, so the other two are left out although their spans are free.
    doc.next_id = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Note> plan = {note(1, 0, 10), note(2, 20, 30), note(3, 40, 50)};
    const auto ids = place(doc, plan, 0, MidiChannel{0});
    EXPECT_EQ(ids, (std::vector<NoteId>{NoteId{std::numeric_limits<std::uint64_t>::max()}}));
    EXPECT_EQ(doc.notes.size(), 1U);
}

TEST(NotePlanPlace, AnchorRoundsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(anchor_tick(nan), 0U);
    EXPECT_EQ(anchor_tick(-5.0), 0U);
    // An exact half goes up, away from zero. The large and infinite values below must stop at the
    // last tick, not wrap round.
    EXPECT_EQ(anchor_tick(2.5), 3U);
    EXPECT_EQ(anchor_tick(2.49), 2U);
    EXPECT_EQ(anchor_tick(1e12), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(anchor_tick(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::uint32_t>::max());
}

TEST(NotePlanPlace, SaturatesAtTheLastTick) {
    score::ScoreDocument doc;
    const std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
    const std::vector<Note> plan = {note(1, 0, 10), note(2, 5, 20)};
    // The first note becomes last - 12 to last - 2. The second would run from last - 7 to last +
    // 8, so its end stops at the last tick and its start moves to last - 2, behind the first.
    const auto ids = place(doc, plan, last - 12, MidiChannel{0});
    EXPECT_EQ(ids.size(), 2U);
    EXPECT_EQ(spans_on(doc, MidiChannel{0}),
              (std::vector<Span>{{last - 12, last - 2}, {last - 2, last}}));
}

// Each note fitted with fit_interval against the document as it stands, as
// the placement is defined.
std::vector<NoteId> place_one_by_one(score::ScoreDocument& doc, std::vector<Note> notes,
                                     std::uint32_t anchor, MidiChannel channel) {
    // The order must match the one in place, including the stable handling of equal start and id,
    // or the two would give their ids to different notes.
    std::ranges::stable_sort(notes, [](const Note& a, const Note& b) {
        return std::pair(a.start_tick, a.id) < std::pair(b.start_tick, b.id);
    });
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::uint32_t base = notes.front().start_tick;
    // Sums are made in 64 bits and then capped, which gives saturation without the helpers that
    // place relies on.
    const auto sat = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFU));
    };
    std::vector<NoteId> ids;
    for (const Note& n : notes) {
        // The subtraction cannot wrap, because the base is the smallest start after sorting. An
        // end can lie before the base, so the next line tests for that first.
        const std::uint32_t rel_start = n.start_tick - base;
        const std::uint32_t rel_end = std::max(n.end_tick >= base ? n.end_tick - base : 0U,
                                               sat(std::uint64_t{rel_start} + 1));
        const std::uint32_t start = sat(std::uint64_t{anchor} + rel_start);
        const std::uint32_t end =
            std::max(sat(std::uint64_t{anchor} + rel_end), sat(std::uint64_t{start} + 1));
        const auto span = doc.fit_interval(channel, start, end, std::nullopt);
        // A note without room leaves the counter alone. Once next_id names an existing note it no
        // longer changes, so the remaining notes are skipped too, which amounts to stopping.
        if (!span || doc.note(NoteId{doc.next_id}) != nullptr) {
            continue;
        }
        Note placed = n;
        placed.id = NoteId{doc.next_id};
        placed.channel = channel;
        placed.start_tick = span->start;
        placed.end_tick = span->end;
        placed.midi = std::min<std::uint8_t>(placed.midi, 127);
        // The counter stays at the largest value instead of wrapping to 0, where it could hand out
        // ids again from the start.
        doc.next_id = doc.next_id == top ? top : doc.next_id + 1;
        doc.notes.push_back(placed);
        ids.push_back(placed.id);
    }
    // Notes were appended in placing order, so they are sorted before the document is compared.
    doc.sort_notes();
    return ids;
}

TEST(NotePlanPlaceProperty, IndexedPlacementEqualsFitIntervalOneByOne) {
    // The fixed seed repeats the same rounds on each run with a given standard library, so a
    // reported round number can be found again.
    std::mt19937 rng(87);
    const auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 500; ++round) {
        score::ScoreDocument doc;
        // About one round in four draws the anchor from nearly the whole tick range, where offsets
        // can run past the last tick; the others stay near the existing notes, where spans
        // collide.
        const std::uint32_t reach = pick(0, 3) == 0 ? 0xFFFFFFF0U : 4000;
        const std::uint32_t existing = pick(0, 30);
        for (std::uint32_t i = 0; i < existing; ++i) {
            const std::uint32_t start = pick(0, 4000);
            // Existing notes may overlap one another or have no length, so both ways of placing
            // must agree on untidy documents too.
            doc.notes.push_back(note(i + 1, start, start + pick(0, 400), pick(0, 2)));
            doc.notes.back().midi = static_cast<std::uint8_t>(pick(0, 127));
        }
        // About one round in six starts the counter at most two below its maximum, so ids run out
        // after one to three placed notes.
        doc.next_id = pick(0, 5) == 0 ? std::numeric_limits<std::uint64_t>::max() - pick(0, 2)
                                      : existing + 1 + pick(0, 3);
        doc.sort_notes();
        std::vector<Note> plan;
        const std::uint32_t count = pick(1, 25);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t start = pick(0, 3000);
            // Ids come from 0..10 for up to 25 notes, so repeats are common and ties in start and
            // id can occur. Some notes get no length, and the channels vary although place ignores
            // them.
            plan.push_back(note(pick(0, 10), start, pick(0, 4) == 0 ? start : start + pick(0, 500),
                                pick(0, 3)));
            // The index in the lyric tells the notes apart, so the comparison catches a placed
            // note that took its fields from the wrong source.
            plan.back().lyric = std::to_string(i);
        }
        const std::uint32_t anchor = pick(0, reach);
        const MidiChannel channel{static_cast<std::uint8_t>(pick(0, 2))};

        // Both start from copies of the same document, since placing changes the notes and the id
        // counter.
        score::ScoreDocument indexed = doc;
        score::ScoreDocument reference = doc;
        const auto ids = place(indexed, plan, anchor, channel);
        const auto expected = place_one_by_one(reference, plan, anchor, channel);
        ASSERT_EQ(ids, expected) << "round " << round;
        // Comparing whole documents covers the copied fields, the order of the notes and the
        // counter, which the list of ids alone would not show.
        ASSERT_EQ(indexed, reference) << "round " << round;
    }
}

}  // namespace
}  // namespace velmora::note_plan
