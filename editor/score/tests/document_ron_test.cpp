/*
 * Feeds RON texts to `ScoreDocument::deserialize` and checks either the whole resulting document
 * or the exact error message. The macros join string literals into complete texts, so a table row
 * spells out little more than the part it is about. A row that should read starts from
 * `minimal_document()` and edits it into the expected document; a row that should fail gives the
 * message instead. Two tests after the table use literal values to pin the position printed with
 * an error and the defaults that a minimal text receives.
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

// The required keys of a document, `notes` and `next_id` left to the row.
#define HEAD R"(name:"untitled",ppq:480,tempo_bpm:120.0,time_beats:4,time_beat_type:4,)"
// `HEAD` already ends in a comma, so `rest` must begin with a key, not a comma. The pieces are
// joined as adjacent literals, so `rest` has to be a literal too, not a `std::string`. Rows that
// need another record name, or none, write the opening themselves and use `HEAD` directly.
#define DOC(rest) "ScoreDocument(" HEAD rest ")"
// Five keys from `HEAD` plus these two make up the seven required ones; leaving out any other key
// must give its default.
#define MINIMAL DOC("notes:[],next_id:1")
// A document holding one note with the seven required keys and `extra`.
#define REQ \
    "id:NoteId(1),start_tick:0,end_tick:480,midi:60,breath:false,accent:false,staccato:false"
// `REQ` has no trailing comma, so a non-empty `extra` must start with one, as in
// `NOTE(",lyric:None")`. `NOTE("")` gives the required keys alone. Repeating a key of `REQ` in
// `extra` makes a duplicate, which is how the row with `id` given twice works.
#define NOTE(extra) DOC("next_id:1,notes:[Note(" REQ extra ")]")
// A document holding one cast.
#define CAST(body) DOC("notes:[],next_id:1,casts:[" body "]")

// `error` is the failure's message; its span is checked apart.
class DocumentRonRead : public testing::TestWithParam<ReadCase> {};

// A null `error` marks a row that must read. Such a row states only its differences from the
// minimal document, so a changed reading default has to be matched in `minimal_document()`, not in
// each row.
TEST_P(DocumentRonRead, ReadsAsWrittenOrFails) {
    const ReadCase& c = GetParam();
    ron::Result<ScoreDocument> doc = ScoreDocument::deserialize(c.text);
    if (c.error != nullptr) {
        // The assertion leaves the test if a document was read, so `error()` below is called only
        // on a failure.
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error().message(), c.error) << c.text;
        // Holds for the empty text as well: even with no character to point at, the error must
        // carry a span.
        EXPECT_TRUE(doc.error().span.has_value());
        return;
    }
    // The streamed part is evaluated only when the assertion fails, so `error()` is not called on
    // a successful result.
    ASSERT_TRUE(doc) << doc.error().to_string() << "\n" << c.text;
    ScoreDocument expected = minimal_document();
    c.expect(expected);
    // This is plain `==` with float semantics, so a row that expects NaN could never pass.
    // Infinity compares equal to itself and can be used.
    EXPECT_EQ(*doc, expected) << c.text;
}

// The deepest nesting that an undeclared key can hold inside the document.
std::string nested_lists(std::size_t depth) {
    // Round parentheses select the count-and-character constructor: a depth of 3 gives `[[[]]]`,
    // and 0 gives an empty string.
    return std::string(depth, '[') + std::string(depth, ']');
}

// `x` is no declared key, so this shows that the recursion limit also holds while a value is being
// skipped. The string lives at namespace scope because the table takes its `c_str()`, and that
// pointer has to stay valid while the tests run.
const std::string kDeep = "(" HEAD "notes:[],next_id:1,x:" + nested_lists(200) + ")";
// The same 200 lists sit in a value that is kept as a plugin parameter instead of skipped, so the
// limit is checked on that path too. Five brackets are already open around the value, and the tail
// closes them in reverse order.
const std::string kDeepParameter =
    "(" HEAD "notes:[],next_id:1,casts:[(plugin_parameters:{\"p\":{\"k\":" + nested_lists(200) +
    "}})])";

// The first argument of a row becomes part of the test's name, so it must be unique and hold only
// letters and digits. Range rows use the first value that no longer fits: 4294967296 is one above
// the largest 32-bit unsigned number, and 256 is one above the largest byte. Where a text has two
// faults, the row fixes which one is reported: with both `name` and `notes` missing, the message
// names `name`.
INSTANTIATE_TEST_SUITE_P(
    score_document_read, DocumentRonRead,
    testing::Values(
        // ---- the document record
        ok("SevenRequiredKeys", MINIMAL),
        ok("KeysInAnyOrder",
           "(next_id:1,notes:[],time_beat_type:4,time_beats:4,tempo_bpm:120.0,ppq:480,"
           "name:\"untitled\")"),
        ok("TrailingCommas",
           "ScoreDocument(" HEAD "notes:[],next_id:1,tempo_map:[(tick:0,bpm:120.0,),],)"),
        ok("CommentsAndWhiteSpace",
           "/* a */ ScoreDocument // b\n(" HEAD "notes: [ ] , next_id : 1 ) // end\n\t"),
        ok("EmptyCasts", DOC("notes:[],next_id:1,casts:[]"),
           [](ScoreDocument& d) { d.casts.clear(); }),
        ok("TwentyCasts",
           DOC("notes:[],next_id:1,casts:[(),(),(),(),(),(),(),(),(),(),(),(),(),(),(),(),(),(),(),"
               "()]"),
           [](ScoreDocument& d) { d.casts.assign(20, VocalCast{}); }),
        ok("DefaultCastRecord", CAST("VocalCast()"),
           [](ScoreDocument& d) { d.casts = {VocalCast{}}; }),
        ok("DefaultMetaRecord", DOC("notes:[],next_id:1,meta:ScoreMeta()")),
        ok("MetaPartialUnknownSkipped", DOC("notes:[],next_id:1,meta:(created_with:\"x\",y:[1])"),
           [](ScoreDocument& d) { d.meta.created_with = "x"; }),
        ok("UnknownKeySkipped", DOC("notes:[],next_id:1,extra:[1,(b:2),{\"k\":Some(x)},\"s\"]")),
        ok("ValuesAsWritten",
           DOC("notes:[],next_id:7,active_channel:MidiChannel(200),tempo_map:[]"),
           [](ScoreDocument& d) {
               // Neither number is checked against the rest of the document: 7 is kept although
               // there are no notes, and channel 200 is not clamped.
               d.next_id = 7;
               d.active_channel = MidiChannel{200};
               // An empty list in the text stays empty. Only a missing `tempo_map` key brings in
               // the default point, which the minimal document holds and this line removes.
               d.tempo_map.clear();
           }),
        ok("PpqZero",
           "(name:\"untitled\",ppq:0,tempo_bpm:-5,time_beats:0,time_beat_type:4,"
           "notes:[],next_id:1)",
           [](ScoreDocument& d) {
               // Reading does no musical validation: a zero resolution, zero beats and a negative
               // tempo all come through. The tempo is written as `-5`, so an integer must also be
               // accepted for a floating-point field.
               d.ppq = 0;
               d.tempo_bpm = -5.0;
               d.time_beats = 0;
           }),
        ok("ChannelInParentheses", DOC("notes:[],next_id:1,active_channel:(3)"),
           [](ScoreDocument& d) { d.active_channel = MidiChannel{3}; }),
        ok("TempoPointsAsWritten",
           DOC("notes:[],next_id:1,tempo_map:[TempoPoint(tick:960,bpm:60),(bpm:90.5,tick:0,x:1)]"),
           [](ScoreDocument& d) {
               // Points keep the order of the text, so tick 960 stays ahead of tick 0; reading
               // does not sort them. The second point also has its keys swapped and an unknown key
               // `x`, which is dropped.
               d.tempo_map = {{960, 60.0}, {0, 90.5}};
           }),
        fails("WrongRecordName", "Score(" HEAD "notes:[],next_id:1)",
              "Expected struct `ScoreDocument` but found `Score`"),
        fails("RecordNameCase", "scoreDocument(" HEAD "notes:[],next_id:1)",
              "Expected struct `ScoreDocument` but found `scoreDocument`"),
        fails("EmptyText", "", "Expected opening `(` for struct `ScoreDocument`"),
        fails("OnlyComments", " // nothing\n /* here */ ",
              "Expected opening `(` for struct `ScoreDocument`"),
        fails("UnknownKeyMalformed", DOC("notes:[],next_id:1,extra:[1 2]"), "Expected comma"),
        fails("DuplicateName", DOC("notes:[],next_id:1,name:\"b\""),
              "Unexpected duplicate field named `name` in `ScoreDocument`"),
        fails("NameAndNotesMissing",
              "(ppq:480,tempo_bpm:120.0,time_beats:4,time_beat_type:4,next_id:1)",
              "Unexpected missing field named `name` in `ScoreDocument`"),
        fails("NotesMissing", DOC("next_id:1"),
              "Unexpected missing field named `notes` in `ScoreDocument`"),
        fails("NextIdAsNoteId", DOC("notes:[],next_id:NoteId(3)"), "Expected integer"),
        fails("ActiveChannelBare", DOC("notes:[],next_id:1,active_channel:3"),
              "Expected opening `(` for struct `MidiChannel`"),
        fails("ActiveChannelWrongName", DOC("notes:[],next_id:1,active_channel:Channel(3)"),
              "Expected struct `MidiChannel` but found `Channel`"),
        fails("MissingComma", "(" HEAD "notes:[] next_id:1)", "Expected comma"),
        fails("CutAfterEntry", "(" HEAD "notes:[],next_id:1", "Expected comma"),
        fails("SecondRecord", MINIMAL " ()", "Non-whitespace trailing characters"),
        fails("TempoPointMissingBpm", DOC("notes:[],next_id:1,tempo_map:[(tick:0)]"),
              "Unexpected missing field named `bpm` in `TempoPoint`"),
        fails("PpqOutOfRange",
              "(name:\"\",ppq:4294967296,tempo_bpm:1,time_beats:4,"
              "time_beat_type:4,notes:[],next_id:1)",
              "Integer is out of bounds"),
        fails("NestedPastTheLimit", kDeep.c_str(), "Exceeded recursion limit"),
        fails("PluginParameterPastTheLimit", kDeepParameter.c_str(), "Exceeded recursion limit"),
        fails("UnknownExtension", "#![enable(foo)] " MINIMAL, "No RON extension named `foo`"),
        fails("ExplicitStructNames",
              "#![enable(explicit_struct_names)] (" HEAD "notes:[],next_id:1)",
              "Expected the explicit struct name `ScoreDocument`, but none was found"),

        // ---- notes
        ok("NoteRequiredKeysOnly", NOTE(""), one_note),
        ok("NoteKeysReversed",
           DOC("next_id:1,notes:[(pitch_expression:(),dynamic:None,staccato:false,accent:false,"
               "breath:false,slur:None,timing_boundary_offsets:[],timing_nudge_ticks:0,"
               "language_override:None,phoneme_override:None,lyric:None,channel:(0),midi:60,"
               "end_tick:480,start_tick:0,id:(1))]"),
           one_note),
        ok("NoteEveryField",
           NOTE(",channel:MidiChannel(200),lyric:Some(\"\"),phoneme_override:Some(\"f,u\"),"
                "language_override:Some(\" VI "
                "\"),timing_nudge_ticks:-3,timing_boundary_offsets:[1,0,0],"
                "slur:Some(Stop),dynamic:Some(\"loud\"),pitch_expression:PitchExpression("
                "points:[PitchPoint(position:1.5,cents:-5000),(cents:7,position:-0.5,x:[()])],"
                "vibrato:Some(VibratoSettings(rate_hz:-1,fade_in:2)))"),
           [](ScoreDocument& d) {
               Note n = minimal_note();
               n.channel = MidiChannel{200};
               // `Some("")` is a lyric that is present but empty, and must not turn into an absent
               // one.
               n.lyric = "";
               n.phoneme_override = "f,u";
               // The expected value goes through `LanguageId::from` with the raw text, spaces and
               // capitals included. The row therefore requires reading to agree with `from`,
               // whatever `from` makes of such text.
               n.language_override = LanguageId::from(" VI ");
               n.timing_nudge_ticks = -3;
               n.timing_boundary_offsets = {1, 0, 0};
               n.slur = SlurEdge::Stop;
               n.dynamic = "loud";
               // Each pair is position, then cents. The second point is written with cents first,
               // so the keys decide and not their order, and the points are not sorted by
               // position.
               n.pitch_expression.points = {{1.5f, -5000.0f}, {-0.5f, 7.0f}};
               // The text gives only `rate_hz` and `fade_in`, the second and fourth values here.
               // The other two take their reading defaults.
               n.pitch_expression.vibrato = VibratoSettings{0.0f, -1.0f, 0.0f, 2.0f};
               d.notes = {n};
           }),
        ok("VibratoEmptyRecord", NOTE(",pitch_expression:(vibrato:Some(()))"),
           [](ScoreDocument& d) {
               // Has to come first: the minimal document has no notes, so `notes[0]` exists only
               // after this call.
               one_note(d);
               // `Some(())` means a vibrato is present with all its keys left out, which differs
               // from no vibrato at all. These four values are therefore the defaults for missing
               // keys, among them a rate of 5.5 and a fade-in of 0.15.
               d.notes[0].pitch_expression.vibrato = VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f};
           }),
        ok("NoteUnknownKeysSkipped", NOTE(",velocity:[1,2],extra:Foo(a:(b:[])),more:{}"), one_note),
        ok("IdWithoutName",
           DOC("next_id:1,notes:[(id:(17),start_tick:0,end_tick:480,midi:60,"
               "breath:false,accent:false,staccato:false)]"),
           [](ScoreDocument& d) {
               one_note(d);
               // The id is above the document's `next_id` of 1, and reading accepts that without
               // adjusting either.
               d.notes[0].id = NoteId{17};
           }),
        ok("UnwrapNewtypesBare",
           "#![enable(unwrap_newtypes)] (" HEAD "next_id:1,active_channel:5,notes:[(id:17,"
           "start_tick:0,end_tick:480,midi:60,channel:3,breath:false,accent:false,staccato:false)]"
           ")",
           [](ScoreDocument& d) {
               // The extension reaches the wrapped numbers in the document and in its notes alike.
               // It replaces the wrapped form instead of adding to it: a failing row shows that
               // `(3)` is refused once the extension is on, and another that a bare `17` is
               // refused without it.
               one_note(d);
               d.notes[0].id = NoteId{17};
               d.notes[0].channel = MidiChannel{3};
               d.active_channel = MidiChannel{5};
           }),
        ok("ImplicitSomeBare", "#![enable(implicit_some)] " NOTE(",lyric:\"la\",slur:Start"),
           [](ScoreDocument& d) {
               // With the extension a bare value fills an optional field, for strings and for enum
               // variants. Without it the same lyric fails with "Expected option".
               one_note(d);
               d.notes[0].lyric = "la";
               d.notes[0].slur = SlurEdge::Start;
           }),
        fails("NoteIdTwiceEqual", NOTE(",id:NoteId(1)"),
              "Unexpected duplicate field named `id` in `Note`"),
        fails("NoteMissingStaccato",
              DOC("next_id:1,notes:[(id:(1),start_tick:0,end_tick:480,midi:60,breath:false,"
                  "accent:false)]"),
              "Unexpected missing field named `staccato` in `Note`"),
        fails("NoteWrongName", DOC("next_id:1,notes:[Notes(" REQ ")]"),
              "Expected struct `Note` but found `Notes`"),
        fails("PointWithoutCents", NOTE(",pitch_expression:(points:[(position:0.5)])"),
              "Unexpected missing field named `cents` in `PitchPoint`"),
        fails("ExpressionKeyTwice", NOTE(",pitch_expression:(points:[],points:[])"),
              "Unexpected duplicate field named `points` in `PitchExpression`"),
        fails("VibratoKeyTwice", NOTE(",pitch_expression:(vibrato:Some((delay:0,delay:1)))"),
              "Unexpected duplicate field named `delay` in `VibratoSettings`"),
        fails("ExpressionWrongName", NOTE(",pitch_expression:Pitch()"),
              "Expected struct `PitchExpression` but found `Pitch`"),
        fails("MidiOutOfRange",
              DOC("next_id:1,notes:[(id:(1),start_tick:0,end_tick:480,midi:256,breath:false,"
                  "accent:false,staccato:false)]"),
              "Integer is out of bounds"),
        fails("NegativeTick",
              DOC("next_id:1,notes:[(id:(1),start_tick:-1,end_tick:480,midi:60,breath:false,"
                  "accent:false,staccato:false)]"),
              "Integer is out of bounds"),
        fails("SlurLowerCase", NOTE(",slur:Some(start)"),
              "Unexpected variant named `start` in enum `SlurEdge`, expected either `Start` or "
              "`Stop` instead"),
        fails("IdBare",
              DOC("next_id:1,notes:[(id:17,start_tick:0,end_tick:480,midi:60,"
                  "breath:false,accent:false,staccato:false)]"),
              "Expected opening `(` for struct `NoteId`"),
        fails("UnwrapNewtypesRefusesWrapped",
              "#![enable(unwrap_newtypes)] " DOC("notes:[],next_id:1,active_channel:(3)"),
              "Expected integer"),
        fails("OptionBare", NOTE(",lyric:\"la\""), "Expected option"),
        fails("LanguageOverrideAsRecord", NOTE(",language_override:Some(LanguageId(\"vi\"))"),
              "Expected string"),

        // ---- casts
        ok("CastPartial", CAST("(name:\"Lead\",gain:1,pan:-inf,foo:Bar(1),language:\"\")"),
           [](ScoreDocument& d) {
               // `gain:1` needs no line here because it equals the default, and `foo` is skipped
               // along with its value. The pan is kept as negative infinity, not clamped.
               VocalCast c;
               c.name = "Lead";
               c.pan = -std::numeric_limits<float>::infinity();
               c.language = LanguageId::from("");
               d.casts = {c};
           }),
        ok("CastToneShapeEmpty", CAST("(vietnamese_tone_shape:(),pitch_influence_policy:None)"),
           [](ScoreDocument& d) { d.casts = {VocalCast{}}; }),
        ok("CastPluginParametersLaterKeyWins",
           CAST("(plugin_parameters:{\"p\":{\"k\":1,\"k\":[true,\"s\",(),None,Some(2.5),{\"z\":{}}]"
                "},"
                "\"q\":{\"a\":1},\"q\":{\"b\":-2}})"),
           [](ScoreDocument& d) {
               // Repeated keys inside plugin parameters are allowed and the last one wins, whereas
               // a repeated key of a record is an error.
               VocalCast c;
               // The list that comes second replaces the earlier `1`. Both `()` and `None` become
               // a default `json::Value`, and `Some(2.5)` becomes plain 2.5, so the six RON items
               // give six JSON items.
               c.plugin_parameters["p"]["k"] = json::Value(
                   json::Array{json::Value(true), json::Value("s"), json::Value(), json::Value(),
                               json::Value(2.5),
                               json::Value(json::Object{{"z", json::Value(json::Object{})}})});
               // The second `q` replaces the first as a whole. The maps are not merged, so `a`
               // must be gone.
               c.plugin_parameters["q"]["b"] = json::Value(-2);
               d.casts = {c};
           }),
        ok("CastTimingEditsAndLayers",
           CAST("(timing_edits:[TimingEdit(phoneId:\"a\",boundaryOffset100ns:-5),("
                "boundaryOffset100ns:9,"
                "phoneId:\"b\")],plugin_layers:[PluginLayer(package_id:\"x\"),(enabled:false,"
                "package_id:\"y\")],language_fallbacks:[\"en\",\"\"])"),
           [](ScoreDocument& d) {
               VocalCast c;
               // The second edit is written with its offset first and must still land in the right
               // fields.
               c.timing_edits = {{"a", -5}, {"b", 9}};
               // The first layer leaves out `enabled`, which then reads as true; `package_id` has
               // no such default.
               c.plugin_layers = {{"x", true}, {"y", false}};
               c.language_fallbacks = {LanguageId::from("en"), LanguageId::from("")};
               d.casts = {c};
           }),
        fails("CastKeyTwice", CAST("(gain:1.0,gain:1.0)"),
              "Unexpected duplicate field named `gain` in `VocalCast`"),
        fails("CastWrongName", CAST("Voice()"), "Expected struct `VocalCast` but found `Voice`"),
        fails("CastLayerWithoutPackage", CAST("(plugin_layers:[(enabled:true)])"),
              "Unexpected missing field named `package_id` in `PluginLayer`"),
        fails("CastSeedOutOfRange", CAST("(pitch_seed:4294967296)"), "Integer is out of bounds"),
        fails("CastTimingEditMissingKey", CAST("(timing_edits:[(phoneId:\"a\")])"),
              "Unexpected missing field named `boundaryOffset100ns` in `TimingEdit`"),
        fails("CastUnknownKeyMalformed", CAST("(foo:(a:))"), "Unexpected char \")\""),
        fails("MetaKeyTwice", DOC("notes:[],next_id:1,meta:(comments:\"\",comments:\"\")"),
              "Unexpected duplicate field named `comments` in `ScoreMeta`")),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and columns count from one and the end is exclusive: the second `name` fills columns 3 to
// 6 of the third line, which gives `3:3-3:7`. The text also lacks most required keys, so the
// duplicate has to be reported before the missing ones.
TEST(score_document_read, RonErrorCarriesTheSpan) {
    ron::Result<ScoreDocument> doc =
        ScoreDocument::deserialize("ScoreDocument(\n  name: \"a\",\n  name: \"b\",\n)");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().to_string(),
              "3:3-3:7: Unexpected duplicate field named `name` in `ScoreDocument`");
}

// Spells the defaults out as literals, so a mistake shared by the reader and `minimal_document()`
// still shows up.
TEST(score_document_read, MinimalRonTextHasTheReadingDefaults) {
    ron::Result<ScoreDocument> doc = ScoreDocument::deserialize(MINIMAL);
    ASSERT_TRUE(doc) << doc.error().to_string();
    // The sizes are asserted, not just expected, because the lines after them index into the
    // lists.
    ASSERT_EQ(doc->tempo_map.size(), 1u);
    EXPECT_EQ(doc->tempo_map[0].tick, 0u);
    EXPECT_EQ(doc->tempo_map[0].bpm, 120.0);
    EXPECT_EQ(doc->active_channel, MidiChannel{0});
    ASSERT_EQ(doc->casts.size(), 16u);
    EXPECT_EQ(doc->casts[0].name, "Cast 1");
    EXPECT_EQ(doc->casts[15].name, "Cast 16");
    EXPECT_EQ(doc->casts[15].gain, 1.0f);
    // A text without `meta` does not get the creator name that a document built in code starts
    // with.
    EXPECT_EQ(doc->meta.created_with, "");
    EXPECT_EQ(doc->meta.stem_export_template, "{{project}} - {{channel}}.wav");
}

}  // namespace
}  // namespace velmora::score
