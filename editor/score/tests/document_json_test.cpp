/*
 * Checks how JSON text becomes a score document, before any normalising. Macros assemble the texts
 * from a shared beginning, and each table row names either an edit to the minimal document or the
 * exact error text. One parameterised test parses the row and compares the result. The failing
 * rows pin line and column, so changing a macro by a single character shifts the expected
 * positions of the rows built on it. A last test feeds in extremely deep nesting.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {
namespace {

using testing_support::fails;
using testing_support::minimal_document;
using testing_support::minimal_note;
using testing_support::ok;
using testing_support::one_note;
using testing_support::ReadCase;

// Five of the seven required keys, 80 characters ending in a comma, so whatever follows must start
// with a key.
#define HEAD R"("name":"untitled","ppq":480,"tempo_bpm":120.0,"time_beats":4,"time_beat_type":4,)"
// With the opening brace and HEAD taking 81 characters, rest begins at column 82. Error columns
// can be counted from there: in the row that repeats "notes", 82 + 11 + 12 puts the second key at
// 105 to 111, and the error names column 112, the colon after it.
#define DOC(rest) "{" HEAD rest "}"
// 104 characters long, which is why the stray x behind a space is reported at column 106.
#define MINIMAL DOC(R"("notes":[],"next_id":1)")
// The keys a note cannot do without, 93 characters with neither braces nor a final comma.
#define REQ \
    R"("id":1,"start_tick":0,"end_tick":480,"midi":60,"breath":false,"accent":false,"staccato":false)"
// Text passed as extra must begin with a comma, or be empty, and starts at column 197. Here
// next_id comes before notes, so these rows also read the keys in a different order from MINIMAL.
#define NOTE(extra) DOC(R"("next_id":1,"notes":[{)" REQ extra "}]")
// Takes the whole array with its brackets, for rows that need several notes, the array form or an
// incomplete note. The list starts at column 102.
#define NOTES(list) DOC(R"("next_id":1,"notes":)" list)
// Takes what goes between the brackets of casts, starting at column 114.
#define CAST(body) DOC(R"("notes":[],"next_id":1,"casts":[)" body "]")
// The eleven document values of the array form, the last three left to the row.
#define ARRAY_HEAD R"(["untitled",480,120,[[0,120]],4,4,0,)"

// `error` is the whole text of the failure, position included.
class DocumentJsonRead : public testing::TestWithParam<ReadCase> {};

// A row with an error text must fail with precisely that text. Otherwise the row's edit is applied
// to a minimal document and the parsed one must equal it, so fields the row does not mention are
// checked as well.
TEST_P(DocumentJsonRead, ReadsAsWrittenOrFails) {
    const ReadCase& c = GetParam();
    json::Result<ScoreDocument> doc = ScoreDocument::from_json_str(c.text);
    if (c.error != nullptr) {
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error().to_string(), c.error) << c.text;
        return;
    }
    ASSERT_TRUE(doc) << doc.error().to_string() << "\n" << c.text;
    ScoreDocument expected = minimal_document();
    c.expect(expected);
    EXPECT_EQ(*doc, expected) << c.text;
}

// In the array form an "invalid length" gives the zero-based index of the first absent element
// that has no default, not the number of values present. The document array of seven reports 9,
// because elements 7 and 8, casts and meta, can be defaulted and notes at 9 cannot. A note array
// of four reports 5 for the same reason. One element too many is reported as trailing characters,
// at the column of the extra value. A missing key is only noticed at the closing brace, so that is
// the column given.
INSTANTIATE_TEST_SUITE_P(
    score_document_read, DocumentJsonRead,
    testing::Values(
        // ---- the document record
        ok("SevenRequiredKeys", MINIMAL), ok("WhiteSpaceAround", " \r\n\t" MINIMAL " \n"),
        ok("UnknownKeySkipped",
           DOC(R"("notes":[],"next_id":1,"x":{"a":[1,{"b":null}]},"Name":"y")")),
        ok("TempoBpmInteger", R"({"name":"untitled","ppq":480,"tempo_bpm":120,"time_beats":4,)"
                              R"("time_beat_type":4,"notes":[],"next_id":1})"),
        ok("ActiveChannelBare", DOC(R"("notes":[],"next_id":1,"active_channel":3)"),
           [](ScoreDocument& d) { d.active_channel = MidiChannel{3}; }),
        ok("ValuesAsWritten",
           R"({"name":"","ppq":0,"tempo_bpm":-1,"tempo_map":[],"time_beats":0,"time_beat_type":0,)"
           R"("active_channel":200,"casts":[],"notes":[],"next_id":0})",
           [](ScoreDocument& d) {
               // The reader takes values as they stand: a ppq of 0, a negative tempo, channel 200
               // and a next_id of 0 all pass. Limiting channels, filling up casts and recomputing
               // next_id is left to normalize_loaded.
               d.name = "";
               d.ppq = 0;
               d.tempo_bpm = -1.0;
               d.tempo_map.clear();
               d.time_beats = 0;
               d.time_beat_type = 0;
               d.active_channel = MidiChannel{200};
               d.casts.clear();
               d.next_id = 0;
           }),
        ok("TempoPointsBothForms",
           DOC(R"("notes":[],"next_id":1,"tempo_map":[{"bpm":60,"tick":960,"x":[]},[0,90.5]])"),
           [](ScoreDocument& d) {
               // The object form accepts its keys in either order and skips the unknown x, while
               // the array form is tick and then bpm. The points stay in the order written,
               // although 960 comes before 0.
               d.tempo_map = {{960, 60.0}, {0, 90.5}};
           }),
        ok("ArrayOfEleven", ARRAY_HEAD R"([],["","velmora"],[],1])",
           [](ScoreDocument& d) {
               // An explicit empty list means no casts, unlike a missing key, which leaves the
               // default ones in place.
               d.casts.clear();
               // The second element of the meta array. The first is comments, as the partial array
               // in the next row shows, and elements left off the end keep their defaults.
               d.meta.created_with = "velmora";
           }),
        ok("MetaPartialArray", DOC(R"("notes":[],"next_id":1,"meta":["c"])"),
           [](ScoreDocument& d) { d.meta.comments = "c"; }),
        ok("MetaObjectUnknownSkipped",
           DOC(R"("notes":[],"next_id":1,"meta":{"created_with":"x","y":1})"),
           [](ScoreDocument& d) { d.meta.created_with = "x"; }),
        fails("CapitalisedNameOnly",
              R"({"Name":"a","ppq":480,"tempo_bpm":120,"time_beats":4,)"
              R"("time_beat_type":4,"notes":[],"next_id":1})",
              "missing field `name` at line 1 column 95"),
        fails("NotesTwiceEqual", DOC(R"("notes":[],"next_id":1,"notes":[])"),
              "duplicate field `notes` at line 1 column 112"),
        fails("PpqFloat", R"({"name":"untitled","ppq":480.0})",
              "invalid type: floating point `480.0`, expected u32 at line 1 column 30"),
        fails("ActiveChannelArray", DOC(R"("notes":[],"next_id":1,"active_channel":[3])"),
              "invalid type: sequence, expected u8 at line 1 column 122"),
        fails("ActiveChannelWrapped",
              DOC(R"("notes":[],"next_id":1,"active_channel":{"MidiChannel":3})"),
              "invalid type: map, expected u8 at line 1 column 122"),
        fails("NullForRequired", R"({"name":null})",
              "invalid type: null, expected a string at line 1 column 12"),
        fails("ArrayOfTen", ARRAY_HEAD R"([],{},[]])",
              "invalid length 10, expected struct ScoreDocument with 11 elements at line 1 column "
              "45"),
        fails(
            "ArrayOfSeven", R"(["untitled",480,120,[],4,4,0])",
            "invalid length 9, expected struct ScoreDocument with 11 elements at line 1 column 29"),
        fails("ArrayOfTwelve", ARRAY_HEAD R"([],{},[],1,2])",
              "trailing characters at line 1 column 48"),
        fails("ArrayTrailingComma", ARRAY_HEAD R"([],{},[],1,])",
              "trailing comma at line 1 column 48"),
        fails("TextAfterDocument", MINIMAL " x", "trailing characters at line 1 column 106"),
        fails("ByteOrderMark", "\xEF\xBB\xBF" MINIMAL, "expected value at line 1 column 1"),
        fails("DocumentNotARecord", R"("x")",
              R"(invalid type: string "x", expected struct ScoreDocument at line 1 column 3)"),
        fails("EmptyText", "", "EOF while parsing a value at line 1 column 1"),
        fails("MetaNotARecord", DOC(R"("notes":[],"next_id":1,"meta":"m")"),
              R"(invalid type: string "m", expected struct ScoreMeta at line 1 column 114)"),
        fails("MetaArrayOfFive", DOC(R"("notes":[],"next_id":1,"meta":["","","","",""])"),
              "trailing characters at line 1 column 125"),
        fails("MetaKeyTwice", DOC(R"("notes":[],"next_id":1,"meta":{"comments":"","comments":""})"),
              "duplicate field `comments` at line 1 column 137"),

        // ---- notes
        ok("NoteRequiredKeysOnly", NOTE(""), one_note),
        ok("NoteUnknownKeySkipped", NOTE(R"(,"velocity":90,"x":{"y":[[]]})"), one_note),
        ok("NoteExplicitNulls",
           NOTE(R"(,"lyric":null,"phoneme_override":null,"language_override":null,"slur":null,)"
                R"("dynamic":null,"pitch_expression":{"vibrato":null})"),
           one_note),
        ok("NoteArrayOfSixteen",
           NOTES(R"([[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null,[]]])"),
           one_note),
        ok("NoteArrayWithoutExpression",
           NOTES(R"([[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null]])"), one_note),
        ok("NoteSlurForms",
           NOTES("[{" REQ R"(,"slur":"Stop"},{)" REQ R"(,"slur":{"Start":null}}])"),
           [](ScoreDocument& d) {
               // Both notes carry id 1 and cover the same ticks. The reader neither renumbers nor
               // moves them.
               d.notes = {minimal_note(), minimal_note()};
               // A slur edge may be a bare string or an object with the name as its single key and
               // null as the value. The name is case-sensitive, so "stop" is refused in a later
               // row.
               d.notes[0].slur = SlurEdge::Stop;
               d.notes[1].slur = SlurEdge::Start;
           }),
        ok("NoteEmptyLyricAndChannelTwenty", NOTE(R"(,"lyric":"","channel":20)"),
           [](ScoreDocument& d) {
               one_note(d);
               // An empty lyric is a value of its own, distinct from the absent lyric that null
               // gives.
               d.notes[0].lyric = "";
               // Reading keeps 20, since it fits in a u8. Loading a file would bring it down to 15
               // afterwards.
               d.notes[0].channel = MidiChannel{20};
           }),
        ok("NoteFloatsNearestF32",
           NOTE(R"(,"pitch_expression":{"points":[[0.1,1e39],[2,-1e-50]]})"),
           [](ScoreDocument& d) {
               one_note(d);
               // Numbers outside the float range do not fail. 1e39 lies above the largest float,
               // about 3.4e38, and becomes infinity; -1e-50 is smaller than the tiniest subnormal,
               // about 1.4e-45, and becomes a negative zero.
               d.notes[0].pitch_expression.points = {{0.1f, std::numeric_limits<float>::infinity()},
                                                     {2.0f, -0.0f}};
           }),
        ok("VibratoEmptyObject", NOTE(R"(,"pitch_expression":{"vibrato":{}})"),
           [](ScoreDocument& d) {
               one_note(d);
               // An empty object still means that vibrato is present, filled with these defaults.
               // Only null or a missing key leaves it unset.
               d.notes[0].pitch_expression.vibrato = VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f};
           }),
        fails(
            "NoteWithoutBreath",
            NOTES(
                R"([{"id":1,"start_tick":0,"end_tick":480,"midi":60,"accent":false,"staccato":false}])"),
            "missing field `breath` at line 1 column 182"),
        fails(
            "NoteWithoutIdAndBreath",
            NOTES(R"([{"start_tick":0,"end_tick":480,"midi":60,"accent":false,"staccato":false}])"),
            "missing field `id` at line 1 column 175"),
        fails("NoteLyricTwice", NOTE(R"(,"lyric":"a","lyric":"a")"),
              "duplicate field `lyric` at line 1 column 217"),
        fails("NoteSlurLowerCase", NOTE(R"(,"slur":"stop")"),
              "unknown variant `stop`, expected `Start` or `Stop` at line 1 column 210"),
        fails("NoteMidi300", NOTES(R"([{"id":1,"start_tick":0,"end_tick":480,"midi":300}])"),
              "invalid value: integer `300`, expected u8 at line 1 column 150"),
        fails("NoteIdNegative", NOTES(R"([{"id":-1}])"),
              "invalid value: integer `-1`, expected u64 at line 1 column 110"),
        fails("NoteStartTickFraction", NOTES(R"([{"id":1,"start_tick":1.5}])"),
              "invalid type: floating point `1.5`, expected u32 at line 1 column 126"),
        fails("NoteArrayOfFour", NOTES("[[1,0,480,60]]"),
              "invalid length 5, expected struct Note with 16 elements at line 1 column 114"),
        fails("NoteArrayOfSeventeen",
              NOTES(R"([[1,0,480,60,0,null,null,null,0,[],null,false,false,false,null,{},1]])"),
              "trailing characters at line 1 column 168"),
        fails("NoteNotARecord", NOTES("[5]"),
              "invalid type: integer `5`, expected struct Note at line 1 column 103"),
        fails("PointWithoutCents", NOTE(R"(,"pitch_expression":{"points":[{"position":0}]})"),
              "missing field `cents` at line 1 column 241"),

        // ---- casts
        ok("CastEmptyObjectIsDefault", CAST("{}"),
           [](ScoreDocument& d) { d.casts = {VocalCast{}}; }),
        ok("CastNameAndUnknownKey", CAST(R"({"name":"Lead","volume":[1,{"x":2}]})"),
           [](ScoreDocument& d) {
               // The unknown "volume" is skipped together with everything nested inside it.
               d.casts = {VocalCast{}};
               d.casts[0].name = "Lead";
           }),
        ok("CastArrayOfThree", CAST(R"(["Lead","vudazide.alto","/v/Alto"])"),
           [](ScoreDocument& d) {
               // Values fill the cast from its first field on, and those not given keep their
               // defaults, so three are enough. At most 21 are accepted, and the row with 22 fails
               // on the last one.
               VocalCast c;
               c.name = "Lead";
               c.cast_id = "vudazide.alto";
               c.model_path = "/v/Alto";
               d.casts = {c};
           }),
        ok("CastShapeAndLayers",
           CAST(
               R"({"vietnamese_tone_shape":[0.5],"plugin_layers":[["a"],{"package_id":"b","enabled":false}],)"
               R"("pitch_influence_policy":null,"selected_f0_artifact":"x","language_fallbacks":["en"]})"),
           [](ScoreDocument& d) {
               VocalCast c;
               // A one-element array sets compression alone and leaves the rest of the shape at
               // its defaults.
               c.vietnamese_tone_shape.compression = 0.5f;
               // The first layer comes from the array form ["a"], where the missing second element
               // defaults to enabled.
               c.plugin_layers = {{"a", true}, {"b", false}};
               c.selected_f0_artifact = "x";
               c.language_fallbacks = {LanguageId::from("en")};
               d.casts = {c};
           }),
        ok("CastPluginParametersLaterKeyWins",
           CAST(
               R"({"plugin_parameters":{"p":{"k":1,"k":{"z":[],"z":2}},"q":{"a":1},"q":{"b":null}}})"),
           [](ScoreDocument& d) {
               VocalCast c;
               // Within plugin parameters a repeated key is allowed and the last one counts: k is
               // first 1 and then an object, in which z is first [] and then 2. Named fields of a
               // record behave differently, as the row with gain twice fails.
               c.plugin_parameters["p"]["k"] = json::Value(json::Object{{"z", json::Value(2)}});
               // The second "q" replaces the first as a whole, with no merging, so "a" is gone and
               // only "b" remains.
               c.plugin_parameters["q"]["b"] = json::Value();
               d.casts = {c};
           }),
        fails(
            "CastArrayOfTwentyTwo",
            CAST(
                R"(["","","",1,0,false,false,null,0,false,0,null,0,{},[],"vi","",[],{},[],false,1])"),
            "trailing characters at line 1 column 191"),
        fails("CastNotARecord", CAST("5"),
              "invalid type: integer `5`, expected struct VocalCast at line 1 column 114"),
        fails("CastKeyTwice", CAST(R"({"gain":1,"gain":1})"),
              "duplicate field `gain` at line 1 column 130"),
        fails("CastSeedNegative", CAST(R"({"pitch_seed":-1})"),
              "invalid value: integer `-1`, expected u32 at line 1 column 129")),
    [](const auto& info) { return std::string(info.param.name); });

// Nesting far past any stack: every value, skipped or kept, is bounded by the
// JSON toolkit's limit and fails as a value.
TEST(score_document_read, DeepJsonNestingFailsAsAValue) {
    // The brackets are balanced, so depth is the only thing wrong with the texts. A parser that
    // recursed without a limit would exhaust the stack here and bring down the test program.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Three places for the nested value: under an unknown document key, inside a plugin parameter
    // that is kept, and under an unknown note key. Skipping a value takes the same care as storing
    // it, since the parser has to walk through it to find its end.
    for (const std::string& text :
         {"{" HEAD R"("notes":[],"next_id":1,"skipped":)" + deep + "}",
          "{" HEAD R"("notes":[],"next_id":1,"casts":[{"plugin_parameters":{"p":{"k":)" + deep +
              "}}}]}",
          "{" HEAD R"("next_id":1,"notes":[{)" REQ R"(,"velocity":)" + deep + "}]}"}) {
        json::Result<ScoreDocument> doc = ScoreDocument::from_json_str(text);
        ASSERT_FALSE(doc);
        // Only the start of the message is compared, because the column where the limit is hit
        // differs between the three texts.
        EXPECT_TRUE(doc.error().message.starts_with("recursion limit exceeded"))
            << doc.error().to_string();
    }
}

}  // namespace
}  // namespace velmora::score
