/*
 * Checks the JSON form of notes in both directions: notes_from_json_value reading a pasted list,
 * and to_json_value writing a copy. Paste rows run text through paste(), which parses it, reads
 * the notes and writes them out again, so one expected string covers either the values read or the
 * exact error. Copy rows build a Note in code and compare its compact text. A last test sends a
 * note through both directions and expects an equal one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/score/note_json.hpp"

namespace velmora::score {
namespace {

// The seven keys a note cannot do without.
#define REQ \
    R"("id":1,"start_tick":0,"end_tick":480,"midi":60,"breath":false,"accent":false,"staccato":false)"
// The compact copy of the note REQ reads as, with `...` standing for the
// keys between `accent` and `pitch_expression` that some rows change.
#define COPY_HEAD R"({"accent":false,"breath":false,"channel":)"
// Adjacent string literals join at compile time, so a row puts its own channel number between the
// two halves: COPY_HEAD "20" COPY_DEFAULT_TAIL is the default copy with channel 20.
#define COPY_DEFAULT_TAIL                                                                       \
    R"(,"dynamic":null,"end_tick":480,"id":1,"language_override":null,"lyric":null,"midi":60,)" \
    R"("phoneme_override":null,"pitch_expression":{"points":[],"vibrato":null},"slur":null,)"   \
    R"("staccato":false,"start_tick":0,"timing_boundary_offsets":[],"timing_nudge_ticks":0})"
#define COPY_DEFAULT COPY_HEAD "0" COPY_DEFAULT_TAIL

// Reads `text` (parsed first, as the clipboard paste does; `source` keeps
// repeated keys) and answers the compact copy of every note, or "error: "
// and the failure.
std::string paste(std::string_view text, json::Objects objects = json::Objects::Sorted) {
    auto value = json::parse(text, json::ParseOptions{.objects = objects});
    if (!value) {
        // The different prefix keeps a typing mistake in a row's JSON from passing for a failure
        // to read the notes.
        return "parse error: " + value.error().to_string();
    }
    auto notes = notes_from_json_value(*value);
    if (!notes) {
        return "error: " + notes.error().to_string();
    }
    std::string out;
    // Copies are joined without a separator, and an empty list answers an empty string.
    for (const Note& n : *notes) {
        out += json::to_compact(to_json_value(n));
    }
    return out;
}

struct PasteCase {
    const char* name;
    const char* input;
    // Either the compact copy or the whole failure text, so a changed message fails the row as
    // well.
    const char* expected;
};

void PrintTo(const PasteCase& c, std::ostream* os) {
    *os << c.name;
}

class NotePaste : public testing::TestWithParam<PasteCase> {};

TEST_P(NotePaste, ReadsOrFailsExactly) {
    EXPECT_EQ(paste(GetParam().input), GetParam().expected) << GetParam().input;
}

// The array form lists fields in a fixed order: id, start_tick, end_tick, midi, channel, lyric,
// the phoneme and language overrides, nudge, offsets, slur, breath, accent, staccato, dynamic,
// pitch_expression. Four elements are reported as length 5, so that figure is not simply the
// element count. When several required keys are missing, `id` is named before `breath`. An empty
// lyric stays "" and does not become null, and channel 20 is kept uncapped. The vibrato array [1]
// sets depth_cents and leaves the rest at their defaults.
INSTANTIATE_TEST_SUITE_P(
    score_notes, NotePaste,
    testing::Values(
        PasteCase{"OnlyRequiredKeys", "[{" REQ "}]", COPY_DEFAULT},
        PasteCase{"EmptyList", "[]", ""},
        PasteCase{"ExtraKeySkipped", R"([{)" REQ R"(,"velocity":90}])", COPY_DEFAULT},
        PasteCase{
            "ExplicitNulls",
            R"([{)" REQ
            R"(,"lyric":null,"phoneme_override":null,"language_override":null,"slur":null,"dynamic":null}])",
            COPY_DEFAULT},
        PasteCase{
            "EveryField",
            R"([{"id":7,"start_tick":10,"end_tick":20,"midi":61,"channel":3,"lyric":"","phoneme_override":"f,u",)"
            R"("language_override":"en","timing_nudge_ticks":-5,"timing_boundary_offsets":[1,0,0],)"
            R"("slur":"Start","breath":true,"accent":true,"staccato":true,"dynamic":"mf",)"
            R"("pitch_expression":{"points":[{"position":2.0,"cents":5000}],"vibrato":{}}}])",
            R"({"accent":true,"breath":true,"channel":3,"dynamic":"mf","end_tick":20,"id":7,)"
            R"("language_override":"en","lyric":"","midi":61,"phoneme_override":"f,u",)"
            R"("pitch_expression":{"points":[{"cents":5000.0,"position":2.0}],)"
            R"("vibrato":{"delay":0.0,"depth_cents":0.0,"fade_in":0.15000000596046448,"rate_hz":5.5}},)"
            R"("slur":"Start","staccato":true,"start_tick":10,"timing_boundary_offsets":[1,0,0],)"
            R"("timing_nudge_ticks":-5})"},
        PasteCase{
            "ArrayOfSixteen",
            R"([[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null,{"points":[]}]])",
            COPY_DEFAULT},
        PasteCase{"ArrayEndsAtDefaultedValue", R"([[1,0,480,60]])",
                  "error: invalid length 5, expected struct Note with 16 elements"},
        PasteCase{"ArrayOfSeventeen",
                  R"([[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null,{},1]])",
                  "error: invalid length 17, expected fewer elements in array"},
        PasteCase{"ChannelAboveFifteenKept", R"([{)" REQ R"(,"channel":20}])",
                  COPY_HEAD "20" COPY_DEFAULT_TAIL},
        PasteCase{
            "MissingBreath",
            R"([{"id":1,"start_tick":0,"end_tick":1,"midi":60,"accent":false,"staccato":false}])",
            "error: missing field `breath`"},
        PasteCase{"MissingIdAndBreath",
                  R"([{"start_tick":0,"end_tick":1,"midi":60,"accent":false,"staccato":false}])",
                  "error: missing field `id`"},
        PasteCase{"SlurLowerCase", R"([{)" REQ R"(,"slur":"start"}])",
                  "error: unknown variant `start`, expected `Start` or `Stop`"},
        PasteCase{
            "SlurObject", R"([{)" REQ R"(,"slur":{"Stop":null}}])",
            R"({"accent":false,"breath":false,"channel":0,"dynamic":null,"end_tick":480,"id":1,)"
            R"("language_override":null,"lyric":null,"midi":60,"phoneme_override":null,)"
            R"("pitch_expression":{"points":[],"vibrato":null},"slur":"Stop","staccato":false,)"
            R"("start_tick":0,"timing_boundary_offsets":[],"timing_nudge_ticks":0})"},
        PasteCase{
            "MidiOutOfRange",
            R"([{"id":1,"start_tick":0,"end_tick":1,"midi":300,"breath":false,"accent":false,"staccato":false}])",
            "error: invalid value: integer `300`, expected u8"},
        PasteCase{
            "NegativeId",
            R"([{"id":-1,"start_tick":0,"end_tick":1,"midi":60,"breath":false,"accent":false,"staccato":false}])",
            "error: invalid value: integer `-1`, expected u64"},
        PasteCase{
            "FractionalTick",
            R"([{"id":1,"start_tick":1.5,"end_tick":1,"midi":60,"breath":false,"accent":false,"staccato":false}])",
            "error: invalid type: floating point `1.5`, expected u32"},
        PasteCase{"NoteNotARecord", R"(["x"])",
                  R"(error: invalid type: string "x", expected struct Note)"},
        PasteCase{"ListNotAnArray", R"({"notes":[]})",
                  "error: invalid type: map, expected a sequence"},
        PasteCase{"PointWithoutCents",
                  R"([{)" REQ R"(,"pitch_expression":{"points":[{"position":0.5}]}}])",
                  "error: missing field `cents`"},
        PasteCase{"PointArrayTooShort", R"([{)" REQ R"(,"pitch_expression":{"points":[[0.5]]}}])",
                  "error: invalid length 1, expected struct PitchPoint with 2 elements"},
        PasteCase{
            "ExpressionArrayAndVibratoArray",
            R"([{)" REQ R"(,"pitch_expression":[[[0.25,-3]],[1]]}])",
            R"({"accent":false,"breath":false,"channel":0,"dynamic":null,"end_tick":480,"id":1,)"
            R"("language_override":null,"lyric":null,"midi":60,"phoneme_override":null,)"
            R"("pitch_expression":{"points":[{"cents":-3.0,"position":0.25}],)"
            R"("vibrato":{"delay":0.0,"depth_cents":1.0,"fade_in":0.15000000596046448,"rate_hz":5.5}},)"
            R"("slur":null,"staccato":false,"start_tick":0,"timing_boundary_offsets":[],"timing_nudge_ticks":0})"},
        PasteCase{"NullPointIsTypeError", R"([{)" REQ R"(,"pitch_expression":{"points":[null]}}])",
                  "error: invalid type: null, expected struct PitchPoint"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_notes, PasteSeesRepeatedKeysOfAnOrderedValue) {
    // With both `lyric` keys kept in the parsed value, reading must fail instead of choosing "a"
    // or "b".
    EXPECT_EQ(paste(R"([{)" REQ R"(,"lyric":"a","lyric":"b"}])", json::Objects::Source),
              "error: duplicate field `lyric`");
}

// ---- copy ----------------------------------------------------------------

struct CopyCase {
    const char* name;
    Note note;
    const char* expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts from the same id, end tick and key as REQ, so an unchanged note must come out as
// COPY_DEFAULT. The parameter is a plain function pointer, so the lambdas passed in cannot capture
// anything.
Note copy_note(void (*change)(Note&)) {
    Note n;
    n.id = NoteId{1};
    n.end_tick = 480;
    n.midi = 60;
    change(n);
    return n;
}

class NoteCopy : public testing::TestWithParam<CopyCase> {};

// Comparing the whole string pins key order, explicit nulls and number format together. Byte order
// puts `slur` before `staccato`, and `staccato` before `start_tick`.
TEST_P(NoteCopy, WritesEveryKeyInByteOrder) {
    EXPECT_EQ(json::to_compact(to_json_value(GetParam().note)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    score_notes, NoteCopy,
    testing::Values(
        CopyCase{"Defaults", copy_note([](Note&) {}), COPY_DEFAULT},
        CopyCase{
            "FloatsWidenedNonFiniteNull", copy_note([](Note& n) {
                n.slur = SlurEdge::Stop;
                // Floats are written as the double they widen to, so 0.3f becomes
                // 0.30000001192092896. JSON has no NaN or infinity, so those become null, while
                // negative zero keeps its sign.
                n.pitch_expression.points = {{0.3f, std::numeric_limits<float>::quiet_NaN()},
                                             {std::numeric_limits<float>::infinity(), -0.0f}};
                n.pitch_expression.vibrato = VibratoSettings{};
            }),
            R"({"accent":false,"breath":false,"channel":0,"dynamic":null,"end_tick":480,"id":1,)"
            R"("language_override":null,"lyric":null,"midi":60,"phoneme_override":null,)"
            R"("pitch_expression":{"points":[{"cents":null,"position":0.30000001192092896},)"
            R"({"cents":-0.0,"position":null}],)"
            R"("vibrato":{"delay":0.0,"depth_cents":0.0,"fade_in":0.15000000596046448,"rate_hz":5.5}},)"
            R"("slur":"Stop","staccato":false,"start_tick":0,"timing_boundary_offsets":[],"timing_nudge_ticks":0})"},
        CopyCase{
            "LargestIdAndRawChannel", copy_note([](Note& n) {
                // The largest 64-bit id must be written digit for digit; passing through a double
                // would round it to 2^64. Channel 200 and the spaces and capitals of " VI " are
                // also written as they stand.
                n.id = NoteId{std::numeric_limits<std::uint64_t>::max()};
                n.channel = MidiChannel{200};
                n.language_override = LanguageId::from(" VI ");
            }),
            R"({"accent":false,"breath":false,"channel":200,"dynamic":null,"end_tick":480,)"
            R"("id":18446744073709551615,"language_override":" VI ","lyric":null,"midi":60,)"
            R"("phoneme_override":null,"pitch_expression":{"points":[],"vibrato":null},"slur":null,)"
            R"("staccato":false,"start_tick":0,"timing_boundary_offsets":[],"timing_nudge_ticks":0})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The value goes straight back to the reader without becoming text. Widening a float to double and
// narrowing it again is exact, so 0.3f compares equal afterwards; the floats must be finite, since
// others are written as null.
TEST(score_notes, CopyThenPasteGivesTheSameNotes) {
    Note n = copy_note([](Note& x) {
        x.lyric = "mẹ";
        x.slur = SlurEdge::Start;
        x.timing_boundary_offsets = {0, -3};
        x.pitch_expression.points = {{0.0f, 0.3f}, {1.0f, -1200.0f}};
        x.pitch_expression.vibrato = VibratoSettings{12.5f, 6.0f, 0.1f, 0.2f};
    });
    auto back = notes_from_json_value(json::Value(json::Array{to_json_value(n)}));
    // Both ASSERT lines stop the test early: a failed result holds no list to look into, and
    // front() needs at least one note.
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front(), n);
}

}  // namespace
}  // namespace velmora::score
