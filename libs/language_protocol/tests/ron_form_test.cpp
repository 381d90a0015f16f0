/*
 * Checks the RON text form of the language records from both sides: what the reader accepts or
 * refuses, and what the compact writer gives back. Each row of a large table names a record kind,
 * an input and the exact text expected; the parameterised test hands the row to a helper that
 * reads the input, writes the record again and returns that text or the failure as one string.
 * Macros hold the fields many rows share, so the columns in expected errors depend on the macros'
 * lengths. Separate tests cover the order of undeclared phone keys and values nested 200 deep.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/language/ron_form.hpp"

namespace velmora::language {
namespace {

// Reads `text` as the record named by `kind` and answers it written again in
// the compact layout (one line, no names), or "error: " and the failure.
std::string reread(std::string_view kind, std::string_view text) {
    // The pointer is never read; it only lets the compiler deduce T, since a lambda's template
    // argument is awkward to spell at the call. One body thus serves single records, vectors and
    // optionals, and a new kind needs just one more branch below.
    auto run = [&]<class T>(T*) -> std::string {
        auto record = from_ron_text<T>(text);
        if (!record) {
            // The error text carries its position as well as its message, so a row that expects a
            // failure also pins the line and column at which the reader stopped.
            return "error: " + record.error().to_string();
        }
        // Compact output has a fixed spelling, so inputs that differ in struct names, spacing,
        // field order or trailing commas can share one expected text.
        auto again = to_ron_text(*record, ron::WriterConfig::compact());
        // The prefix differs from that of a read failure, so a record that was read but could not
        // be written never satisfies a row expecting "error: ".
        if (!again) {
            return "write error: " + again.error().to_string();
        }
        return *again;
    };
    // Undeclared fields of a track are skipped and do not come back, while the contents of
    // extensions do. When several required fields are absent, as schema and ppq are in one row,
    // the error names the one that is written first, schema.
    if (kind == "track")
        return run((AuthoredTrack*)nullptr);
    // Comparing texts rather than records lets a NaN tempo be checked here, since NaN is not equal
    // to itself. An integer is accepted for bpm and comes back as a float: 120 is written as
    // 120.0.
    if (kind == "tempo")
        return run((TempoPoint*)nullptr);
    if (kind == "meter")
        return run((MeterPoint*)nullptr);
    if (kind == "extent")
        return run((TrackExtent*)nullptr);
    if (kind == "note")
        return run((AuthoredNote*)nullptr);
    // The gap's kind is a bare identifier in RON. Both "pau" in quotes and Pau with a capital are
    // refused, with different errors.
    if (kind == "gap")
        return run((AuthoredGap*)nullptr);
    // A phone goes between braces rather than parentheses, so the reader refuses (id: "x") at its
    // first character, and {id: "x"} at the unquoted key.
    if (kind == "phone")
        return run((PlannedPhone*)nullptr);
    if (kind == "plan")
        return run((PhonePlan*)nullptr);
    if (kind == "row")
        return run((EngineRow*)nullptr);
    if (kind == "groups")
        return run((ContextGroups*)nullptr);
    if (kind == "score")
        return run((EngineScore*)nullptr);
    // The offset takes the whole signed 64-bit range: 9223372036854775807 comes back unchanged,
    // and one more is reported as out of bounds.
    if (kind == "edit")
        return run((TimingEdit*)nullptr);
    if (kind == "edits")
        return run((std::vector<TimingEdit>*)nullptr);
    // Each element may carry its struct name or leave it out, even within one list; the output
    // drops the name either way.
    if (kind == "tempo_map")
        return run((std::vector<TempoPoint>*)nullptr);
    // A missing bundleHash is read as empty and is still written, as bundleHash:"", whereas a
    // missing moduleId or route is an error.
    if (kind == "provenance")
        return run((ModuleProvenance*)nullptr);
    // Output follows the record's own field order, so ownerId comes before phoneId even when the
    // input gives phoneId first. An absent id is left out, but Some("") is kept.
    if (kind == "diagnostic")
        return run((Diagnostic*)nullptr);
    // The optional kinds need an explicit None or Some(...). A bare record is refused with
    // "Expected option" at 1:1, so an optional is never filled in by implication.
    if (kind == "optional_score")
        return run((std::optional<EngineScore>*)nullptr);
    if (kind == "optional_plan")
        return run((std::optional<PhonePlan>*)nullptr);
    if (kind == "optional_track")
        return run((std::optional<AuthoredTrack>*)nullptr);
    // A misspelt kind in the table ends here and fails its row, because no row expects this text.
    return "unknown kind";
}

// Positions in expected errors are line:column, counted from 1, and the end of a range is
// exclusive: in (ppq: 4294967296) the ten digits fill columns 7 to 16 and are reported as
// 1:7-1:17. A missing field is reported at the closing bracket, because only there is it known to
// be absent.
struct RonCase {
    const char* kind;
    const char* input;
    const char* expected;  // the compact RON written back, or "error: ..."
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of RonCase. Without it a failing parameter would be shown as raw bytes instead of its kind and
// input.
void PrintTo(const RonCase& c, std::ostream* os) {
    *os << c.kind << " " << c.input;
}

class LanguageRecordsRonRead : public ::testing::TestWithParam<RonCase> {};

// The comparison is exact in both directions: a successful read must give the very compact text,
// and a refusal must give the same message at the same place. The input is added to the failure
// output, because the table index alone says little.
TEST_P(LanguageRecordsRonRead, ReadsOrFailsExactly) {
    const RonCase& c = GetParam();
    EXPECT_EQ(reread(c.kind, c.input), c.expected) << c.input;
}

// The outer parentheses are left to each row, which can then add a struct name, a trailing comma
// or further fields. The text is 160 characters long, so after "(" it ends in column 161, and in
// ", extensions: {}, extensions: {}" the second key starts at column 180. Changing a value's
// length here moves those expected columns.
#define TRACK_NINE                                                                \
    R"(schema: "velmora.track/v2", trackId: "voice-1", ppq: 480, tempoMap: [], )" \
    R"(meterMap: [], extent: (startTick: 0, endTick: 0), languageRoute: [], notes: [], gaps: [])"
// This is also the result for the row that gives the nine fields in reverse, as the writer uses
// its own order. There is no extensions entry, because an empty one is not written.
#define TRACK_NINE_OUT                                                                \
    R"(schema:"velmora.track/v2",trackId:"voice-1",ppq:480,tempoMap:[],meterMap:[],)" \
    R"(extent:(startTick:0,endTick:0),languageRoute:[],notes:[],gaps:[])"
// These 44 characters set the columns of the note rows: after "(" and ", flags: (breath: false, "
// the repeated breath starts at column 71.
#define NOTE4 R"(id: "n", startTick: 0, endTick: 1, pitch: 60)"
// A note that spells out None, [], () and {} for its other fields comes back as just these four.
// Flags are left out only as a group: once one of them is true, all three are written.
#define NOTE4_OUT R"(id:"n",startTick:0,endTick:1,pitch:60)"
// The phone is cut in three so that a row can put an optional key at the joints, such as velocity
// after the head or sourceCount after the times. The head and the times end in ", " for that
// reason, and the tail does not.
#define PHONE_HEAD                                                                     \
    R"("id": "x", "ownerId": "n1", "ownerKind": note, "phone": "a", "role": anchor, )" \
    R"("weight": 1.0, "ghost": false, "vacuum": true, )"
// Head and times together are 176 characters, so with the opening brace the next key starts at
// column 178. That is where the repeated "phone" is reported, its quotes included, as 1:178-1:185.
#define PHONE_TIMES R"("start100ns": -5, "end100ns": 10, "sourceIndex": 0, )"
// The value () is the null of these free-form fields, so metadata and note are present here and
// hold null. Leaving note out altogether is an error.
#define PHONE_TAIL R"("tone": 3, "vowelSign": -1, "metadata": (), "note": ())"
// A row that supplies sourceNoteIds cannot use this piece, because the writer puts that list
// between ownerId and ownerKind, wherever the input had it.
#define PHONE_HEAD_OUT                                                       \
    R"("id":"x","ownerId":"n1","ownerKind":note,"phone":"a","role":anchor,)" \
    R"("weight":1.0,"ghost":false,"vacuum":true,)"
// The rows follow this piece with "sourceCount":1 even when the input had no such key: an absent
// count is read as 1 and always written. An explicit 0 stays 0.
#define PHONE_TIMES_OUT R"("start100ns":-5,"end100ns":10,"sourceIndex":0,)"
// Undeclared keys are written after this piece, sorted by key. If such a key is repeated, the last
// value wins, as "alpha":2 does over "first", whereas repeating a declared key is an error.
#define PHONE_TAIL_OUT R"("tone":3,"vowelSign":-1,"metadata":(),"note":())"
// Unlike the field macros, this one includes its parentheses, so a row can put the name
// ContextGroups directly before it.
#define GROUPS0 "(p: [], a: [], b: [], c: [], d: [], e: [], f: [], g: [], h: [], i: [], j: [])"
// Empty groups are written out as [], in contrast to the empty lists of a note, which are dropped.
#define GROUPS0_OUT "(p:[],a:[],b:[],c:[],d:[],e:[],f:[],g:[],h:[],i:[],j:[])"
// With 91 characters after the opening parenthesis, the next field starts at column 93, where the
// row with a second rowId expects its error.
#define ROW_HEAD \
    R"(rowId: "r", sourcePhoneId: "p", segmentIndex: 0, start100ns: 0, end100ns: 1, phoneme: "a", )"
// What follows this piece differs by field: an absent noteId or gapId is not written, but an
// absent midi appears as midi:None.
#define ROW_HEAD_OUT \
    R"(rowId:"r",sourcePhoneId:"p",segmentIndex:0,start100ns:0,end100ns:1,phoneme:"a",)"
// The parentheses are included so that the text can stand as a field's value, with or without the
// name ModuleProvenance before it. It is 106 characters long, which puts the closing parenthesis
// of the score without kind at column 166.
#define PROV \
    R"((protocol: "p", moduleId: "m", moduleVersion: "1", bundleHash: "h", selectedLanguage: "vi", route: ["vi"]))"
#define PROV_OUT \
    R"((protocol:"p",moduleId:"m",moduleVersion:"1",bundleHash:"h",selectedLanguage:"vi",route:["vi"]))"

// clang-format off
const RonCase ron_cases[] = {
    // Authored track.
    {"track", "(" TRACK_NINE ")", "(" TRACK_NINE_OUT ")"},
    {"track", "AuthoredTrack(" TRACK_NINE ",)", "(" TRACK_NINE_OUT ")"},
    {"track", R"((gaps: [], notes: [], languageRoute: [], extent: (endTick: 0, startTick: 0), meterMap: [], tempoMap: [], ppq: 480, trackId: "voice-1", schema: "velmora.track/v2"))",
     "(" TRACK_NINE_OUT ")"},
    {"track", "Track(" TRACK_NINE ")", "error: 1:1-1:6: Expected struct `AuthoredTrack` but found `Track`"},
    {"track", R"((trackId: "t", tempoMap: [], meterMap: [], extent: (startTick: 0, endTick: 0), languageRoute: [], notes: [], gaps: []))",
     "error: 1:118: Unexpected missing field named `schema` in `AuthoredTrack`"},
    {"track", R"((schema: "s", trackId: "t", ppq: 1, tempoMap: [], meterMap: [], extent: (startTick: 0, endTick: 0), languageRoute: [], notes: []))",
     "error: 1:129: Unexpected missing field named `gaps` in `AuthoredTrack`"},
    {"track", R"((schema: "s", ppq: 480, ppq: 480))", "error: 1:25-1:28: Unexpected duplicate field named `ppq` in `AuthoredTrack`"},
    {"track", "(" TRACK_NINE R"(, extensions: {}, extensions: {}))",
     "error: 1:180-1:190: Unexpected duplicate field named `extensions` in `AuthoredTrack`"},
    {"track", "(" TRACK_NINE R"(, later: [(a: [1, {"x": Some(())}]), Named(b: 2)], other: (1, 2)))", "(" TRACK_NINE_OUT ")"},
    {"track", "(" TRACK_NINE R"(, extensions: {"b": 1, "a": [true, ()], "B": "x", "b": 2.5}))",
     "(" TRACK_NINE_OUT R"(,extensions:{"B":"x","a":[true,()],"b":2.5}))"},
    {"track", "(" TRACK_NINE R"(, extensions: ["x"]))", "error: 1:176: Expected opening `{`"},
    {"track", R"((schema: "", trackId: "", ppq: 4294967295, tempoMap: [(tick: 4294967295, bpm: 0.0), (tick: 0, bpm: -1.0, ramp: true)], meterMap: [(tick: 0, beats: 0, beatType: 0, x: ())], extent: (startTick: 9, endTick: 3, y: []), languageRoute: [], notes: [], gaps: []))",
     R"((schema:"",trackId:"",ppq:4294967295,tempoMap:[(tick:4294967295,bpm:0.0),(tick:0,bpm:-1.0)],meterMap:[(tick:0,beats:0,beatType:0)],extent:(startTick:9,endTick:3),languageRoute:[],notes:[],gaps:[]))"},
    {"track", R"((ppq: 4294967296))", "error: 1:7-1:17: Integer is out of bounds"},
    {"track", R"((ppq: -1))", "error: 1:7-1:9: Integer is out of bounds"},
    {"tempo", "(tick: 0, bpm: NaN)", "(tick:0,bpm:NaN)"},
    {"tempo", "TempoPoint(tick: 0, bpm: inf)", "(tick:0,bpm:inf)"},
    {"tempo", "(tick: 0, bpm: -inf)", "(tick:0,bpm:-inf)"},
    {"tempo", "(tick: 0, bpm: 120)", "(tick:0,bpm:120.0)"},
    {"tempo", "(tick: 0)", "error: 1:9: Unexpected missing field named `bpm` in `TempoPoint`"},
    {"tempo", "(tick: 0, bpm: 1.0, tick: 0)", "error: 1:21-1:25: Unexpected duplicate field named `tick` in `TempoPoint`"},
    {"tempo", "MeterPoint(tick: 0, bpm: 1.0)", "error: 1:1-1:11: Expected struct `TempoPoint` but found `MeterPoint`"},
    {"meter", "(tick: 0, beats: 3)", "error: 1:19: Unexpected missing field named `beatType` in `MeterPoint`"},
    {"extent", "(startTick: 0)", "error: 1:14: Unexpected missing field named `endTick` in `TrackExtent`"},
    {"tempo_map", "[TempoPoint(tick: 0, bpm: 120.0), (bpm: 90.5, tick: 480)]", "[(tick:0,bpm:120.0),(tick:480,bpm:90.5)]"},
    {"tempo_map", "[]", "[]"},
    {"tempo_map", "[(tick: 0, bpm: 1.0), (tick: 1)]", "error: 1:31: Unexpected missing field named `bpm` in `TempoPoint`"},

    // Authored notes and gaps.
    {"note", "(" NOTE4 ")", "(" NOTE4_OUT ")"},
    {"note", "AuthoredNote(" NOTE4 R"(, lyric: None, language: None, dynamic: None, phoneOverride: None, pitchExpression: None, vibrato: None, ties: [], slurs: [], flags: (), extensions: {}))",
     "(" NOTE4_OUT ")"},
    {"note", "(" NOTE4 ", flags: (staccato: true))", "(" NOTE4_OUT ",flags:(breath:false,accent:false,staccato:true))"},
    {"note", "(" NOTE4 ", flags: AuthoredFlags(accent: true))", "(" NOTE4_OUT ",flags:(breath:false,accent:true,staccato:false))"},
    {"note", "(" NOTE4 ", flags: (breath: false, breath: false))",
     "error: 1:71-1:77: Unexpected duplicate field named `breath` in `AuthoredFlags`"},
    {"note", "(" NOTE4 ", phoneOverride: Some([]))", "(" NOTE4_OUT ",phoneOverride:Some([]))"},
    {"note", "(" NOTE4 R"(, phoneOverride: ["a"]))", "error: 1:63: Expected option"},
    {"note", "(" NOTE4 R"(, lyric: Some("l\u{301}\"\\"), language: Some("vi"), ties: ["t"], slurs: ["start", "stop"], dynamic: Some("p"), pitchExpression: Some({"b": [1, -2], "a": ()}), vibrato: Some(None), extensions: {"k": Some(false)}))",
     "(" NOTE4_OUT R"(,lyric:Some("l\u{301}\"\\"),language:Some("vi"),ties:["t"],slurs:["start","stop"],dynamic:Some("p"),pitchExpression:Some({"a":(),"b":[1,-2]}),vibrato:Some(()),extensions:{"k":false}))"},
    {"note", R"((id: "n", startTick: 4294967295, endTick: 0, pitch: 255))", R"((id:"n",startTick:4294967295,endTick:0,pitch:255))"},
    {"note", R"((id: "n", startTick: 0, endTick: 1, pitch: 256))", "error: 1:44-1:47: Integer is out of bounds"},
    {"note", R"((id: "n", startTick: -1, endTick: 1, pitch: 0))", "error: 1:22-1:24: Integer is out of bounds"},
    {"note", R"((id: "n", startTick: 0, endTick: 1, pitch: "C4"))", "error: 1:44: Expected integer"},
    {"note", R"((id: "n", endTick: 1))", "error: 1:21: Unexpected missing field named `startTick` in `AuthoredNote`"},
    {"note", "(" NOTE4 R"(, lyric: Some("a"), lyric: Some("a")))",
     "error: 1:66-1:71: Unexpected duplicate field named `lyric` in `AuthoredNote`"},
    {"note", "(" NOTE4 R"(, articulation: [(x: [1]), Some((y: 2)), Named(z: 3)]))", "(" NOTE4_OUT ")"},
    {"gap", R"((id: "g", startTick: 0, endTick: 1, kind: pau))", R"((id:"g",startTick:0,endTick:1,kind:pau))"},
    {"note", R"((id: "", startTick: 0, endTick: 0, pitch: 0))", R"((id:"",startTick:0,endTick:0,pitch:0))"},
    {"track", R"((schema: "", trackId: "", ppq: 0, tempoMap: [], meterMap: [], extent: (startTick: 0, endTick: 0), languageRoute: [], notes: [], gaps: []))",
     R"((schema:"",trackId:"",ppq:0,tempoMap:[],meterMap:[],extent:(startTick:0,endTick:0),languageRoute:[],notes:[],gaps:[]))"},
    {"gap", R"(AuthoredGap(id: "g", startTick: 0, endTick: 1, kind: br, extensions: {"x": 1}))",
     R"((id:"g",startTick:0,endTick:1,kind:br,extensions:{"x":1}))"},
    {"gap", R"((id: "g", startTick: 0, endTick: 1, kind: Pau))",
     "error: 1:43-1:46: Unexpected variant named `Pau` in enum `GapKind`, expected one of `pau`, `sil`, or `br` instead"},
    {"gap", R"((id: "g", startTick: 0, endTick: 1, kind: "pau"))", "error: 1:43: Expected identifier"},
    {"gap", R"((startTick: 0, endTick: 1))", "error: 1:26: Unexpected missing field named `id` in `AuthoredGap`"},

    // Planned phone: a map with quoted keys.
    {"phone", "{" PHONE_HEAD PHONE_TIMES PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT PHONE_TIMES_OUT R"("sourceCount":1,)" PHONE_TAIL_OUT "}"},
    {"phone", "{" PHONE_HEAD R"("velocity": None, )" PHONE_TIMES PHONE_TAIL ",}",
     "{" PHONE_HEAD_OUT PHONE_TIMES_OUT R"("sourceCount":1,)" PHONE_TAIL_OUT "}"},
    {"phone", "{" PHONE_HEAD R"("velocity": Some(0.0), "sourceNoteIds": ["n1"], )" PHONE_TIMES R"("sourceCount": 0, )" PHONE_TAIL "}",
     R"({"id":"x","ownerId":"n1","sourceNoteIds":["n1"],"ownerKind":note,"phone":"a","role":anchor,"weight":1.0,"ghost":false,"vacuum":true,"velocity":Some(0.0),)" PHONE_TIMES_OUT R"("sourceCount":0,)" PHONE_TAIL_OUT "}"},
    {"phone", "{" PHONE_HEAD PHONE_TIMES R"("zeta": Some([1, {"q": None}]), "alpha": "first", "alpha": 2, )" PHONE_TAIL "}",
     "{" PHONE_HEAD_OUT PHONE_TIMES_OUT R"("sourceCount":1,)" PHONE_TAIL_OUT R"(,"alpha":2,"zeta":[1,{"q":()}]})"},
    {"phone", "{" PHONE_HEAD PHONE_TIMES R"("phone": "a", )" PHONE_TAIL "}",
     "error: 1:178-1:185: Unexpected duplicate field named `phone` in `PlannedPhone`"},
    {"phone", R"({"id": "x", "OwnerId": "n1", "ownerKind": note, "phone": "a", "role": anchor, "weight": 1.0, "ghost": false, "vacuum": true, )" PHONE_TIMES PHONE_TAIL ",\r\n}",
     "error: 2:1: Unexpected missing field named `ownerId` in `PlannedPhone`"},
    {"phone", "{}", "error: 1:2: Unexpected missing field named `id` in `PlannedPhone`"},
    {"phone", "{" PHONE_HEAD PHONE_TIMES R"("tone": 3, "vowelSign": -1, "metadata": () /* } */ })",
     "error: 1:229: Unexpected missing field named `note` in `PlannedPhone`"},
    {"phone", R"({"id": "x", "ownerId": "n1", "ownerKind": Note})",
     "error: 1:43-1:47: Unexpected variant named `Note` in enum `PhoneOwnerKind`, expected either `note` or `gap` instead"},
    {"phone", R"({"id": "x", "role": "anchor"})", "error: 1:21: Expected identifier"},
    {"phone", R"((id: "x"))", "error: 1:1: Expected opening `{`"},
    {"phone", R"({id: "x"})", "error: 1:2: Expected string"},
    {"phone", R"({"id": "x", "extra": 'c'})", "error: 1:22-1:25: Expected a JSON value but found a char instead"},
    {"phone", "{" PHONE_HEAD PHONE_TIMES R"("tone": 2147483648, )" PHONE_TAIL "}", "error: 1:186-1:196: Integer is out of bounds"},
    {"plan", R"((protocol: "p", trackSchema: "s", trackId: "t", phones: [], diagnostics: [], provenance: )" PROV R"(, later: [1, 2]))",
     R"((protocol:"p",trackSchema:"s",trackId:"t",phones:[],diagnostics:[],provenance:)" PROV_OUT ")"},
    {"plan", R"(PhonePlan(protocol: "p", trackSchema: "s", trackId: "t", phones: [], diagnostics: []))",
     "error: 1:85: Unexpected missing field named `provenance` in `PhonePlan`"},
    {"optional_plan", "None", "None"},
    {"optional_plan", R"(Some((protocol: "p", trackSchema: "s", trackId: "t", phones: [], diagnostics: [], provenance: )" PROV "))",
     R"(Some((protocol:"p",trackSchema:"s",trackId:"t",phones:[],diagnostics:[],provenance:)" PROV_OUT "))"},
    {"optional_track", "Some(" "AuthoredTrack(" TRACK_NINE "))", "Some((" TRACK_NINE_OUT "))"},
    {"optional_track", "(" TRACK_NINE ")", "error: 1:1: Expected option"},

    // Engine rows, groups, scores, timing edits.
    {"row", "(" ROW_HEAD "scoreStartTick: 0, scoreEndTick: 1, contexts: " GROUPS0 ")",
     "(" ROW_HEAD_OUT "scoreStartTick:0,scoreEndTick:1,midi:None,contexts:" GROUPS0_OUT ")"},
    {"row", "EngineRow(" ROW_HEAD R"(noteId: None, gapId: Some("g"), scoreStartTick: 0, scoreEndTick: 1, midi: Some(64), contexts: ContextGroups)" GROUPS0 ")",
     "(" ROW_HEAD_OUT R"(gapId:Some("g"),scoreStartTick:0,scoreEndTick:1,midi:Some(64),contexts:)" GROUPS0_OUT ")"},
    {"row", "(" ROW_HEAD "scoreStartTick: 0, scoreEndTick: 1, midi: Some(256), contexts: " GROUPS0 ")",
     "error: 1:140-1:143: Integer is out of bounds"},
    {"row", "(" ROW_HEAD "rowId: \"r\")", "error: 1:93-1:98: Unexpected duplicate field named `rowId` in `EngineRow`"},
    {"row", "(" ROW_HEAD "scoreStartTick: 0, scoreEndTick: 1)", "error: 1:127: Unexpected missing field named `contexts` in `EngineRow`"},
    {"groups", R"((P: ["x"], k: [], a: [], b: [], c: [], d: [], e: [], f: [], g: [], h: [], i: [], j: []))",
     "error: 1:87: Unexpected missing field named `p` in `ContextGroups`"},
    {"groups", R"((p: ["", "x\ty"], a: [], b: [], c: [], d: [], e: [], f: [], g: [], h: [], i: [], j: ["1", "2", "3", "4"]))",
     R"((p:["","x\ty"],a:[],b:[],c:[],d:[],e:[],f:[],g:[],h:[],i:[],j:["1","2","3","4"]))"},
    {"groups", R"((p: [1]))", "error: 1:6: Expected string"},
    {"score", R"((kind: "k", protocol: "p", trackId: "t", rows: [], diagnostics: [], provenance: )" PROV ")",
     R"((kind:"k",protocol:"p",trackId:"t",rows:[],diagnostics:[],provenance:)" PROV_OUT ")"},
    {"score", R"((protocol: "p", trackId: "t", diagnostics: [], provenance: )" PROV ")",
     "error: 1:166: Unexpected missing field named `kind` in `EngineScore`"},
    {"optional_score", "None", "None"},
    {"optional_score", "Some(EngineScore(kind: \"k\", protocol: \"p\", trackId: \"t\", rows: [], diagnostics: [], provenance: ModuleProvenance" PROV "))",
     R"(Some((kind:"k",protocol:"p",trackId:"t",rows:[],diagnostics:[],provenance:)" PROV_OUT "))"},
    {"optional_score", "Score(kind: \"k\")", "error: 1:1: Expected option"},
    {"edit", R"(TimingEdit(phoneId: "p", boundaryOffset100ns: -9223372036854775808))", R"((phoneId:"p",boundaryOffset100ns:-9223372036854775808))"},
    {"edit", R"((phoneId: "p", boundaryOffset100ns: 9223372036854775807, note: "x"))", R"((phoneId:"p",boundaryOffset100ns:9223372036854775807))"},
    {"edit", R"((phoneId: "p", boundaryOffset100ns: 9223372036854775808))", "error: 1:37-1:56: Integer is out of bounds"},
    {"edit", R"((phoneId: "p", boundaryOffset100ns: 1.5))", "error: 1:37: Expected integer"},
    {"edit", R"(PhoneEdit(phoneId: "p", boundaryOffset100ns: 0))", "error: 1:1-1:10: Expected struct `TimingEdit` but found `PhoneEdit`"},
    {"edit", R"((boundaryOffset100ns: 0))", "error: 1:24: Unexpected missing field named `phoneId` in `TimingEdit`"},
    {"edits", R"([(phoneId: "a", boundaryOffset100ns: 0), TimingEdit(phoneId: "a", boundaryOffset100ns: -2)])",
     R"([(phoneId:"a",boundaryOffset100ns:0),(phoneId:"a",boundaryOffset100ns:-2)])"},
    {"edits", "[]", "[]"},

    // Provenance and diagnostics.
    {"provenance", R"((protocol: "p", moduleId: "", moduleVersion: "1", selectedLanguage: "vi", route: []))",
     R"((protocol:"p",moduleId:"",moduleVersion:"1",bundleHash:"",selectedLanguage:"vi",route:[]))"},
    {"provenance", R"((protocol: "p", moduleVersion: "1", selectedLanguage: "vi"))",
     "error: 1:59: Unexpected missing field named `moduleId` in `ModuleProvenance`"},
    {"provenance", R"(ModuleProvenance(protocol: "p", moduleId: "m", moduleVersion: "1", selectedLanguage: "vi"))",
     "error: 1:90: Unexpected missing field named `route` in `ModuleProvenance`"},
    {"diagnostic", R"((severity: warning, code: "c", message: "m", ownerId: None))", R"((severity:warning,code:"c",message:"m"))"},
    {"diagnostic", R"(Diagnostic(severity: info, code: "c", message: "m", phoneId: Some(""), ownerId: Some("n")))",
     R"((severity:info,code:"c",message:"m",ownerId:Some("n"),phoneId:Some("")))"},
    {"diagnostic", R"((severity: Warning, code: "c", message: "m"))",
     "error: 1:12-1:19: Unexpected variant named `Warning` in enum `DiagnosticSeverity`, expected one of `info`, `warning`, or `error` instead"},
    {"diagnostic", R"((severity: error, code: "c", code: "d", message: "m"))",
     "error: 1:30-1:34: Unexpected duplicate field named `code` in `Diagnostic`"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LanguageRecordsRonRead, ::testing::ValuesIn(ron_cases));

}  // namespace
}  // namespace velmora::language

namespace velmora::language {
namespace {

// The two texts differ only in the order of their last two keys, so any difference between the
// records read from them must come from that order.
constexpr const char* phone_with_extras(bool zeta_first) {
    return zeta_first ? "{" PHONE_HEAD PHONE_TIMES PHONE_TAIL R"(, "zeta": 1, "alpha": [()]})"
                      : "{" PHONE_HEAD PHONE_TIMES PHONE_TAIL R"(, "alpha": [()], "zeta": 1})";
}

// Reads the same phone with its undeclared keys in either order, then checks that the records are
// equal, that the output sorts the keys, and that reading the output gives the same record again.
TEST(LanguageRecordsPlannedPhone, ExtraKeysAreKeptInKeyOrder) {
    auto zeta_first = from_ron_text<PlannedPhone>(phone_with_extras(true));
    auto alpha_first = from_ron_text<PlannedPhone>(phone_with_extras(false));
    // Both results are dereferenced below, so the test has to stop here if either read failed.
    ASSERT_TRUE(zeta_first && alpha_first);
    EXPECT_EQ(*zeta_first, *alpha_first);
    const std::string text = *to_ron_text(*zeta_first, ron::WriterConfig::compact());
    // The record written is the one whose input had zeta first, so finding alpha ahead of it shows
    // that input order is not kept. The extras also have to follow note, the last declared key.
    EXPECT_TRUE(text.ends_with(R"("note":(),"alpha":[()],"zeta":1})")) << text;
    auto again = from_ron_text<PlannedPhone>(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *zeta_first);
    // The input [()] must survive as a list holding one null, not as an empty list.
    EXPECT_EQ(again->extra.at("alpha"), json::Value(json::Array{json::Value()}));
}

// Nesting has to end in an error in both directions, since unbounded recursion on such a value
// could exhaust the stack.
TEST(LanguageRecordsNesting, DeepValuesAreRefusedNotRecursedInto) {
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "[";
    }
    // As many closing brackets as opening ones keep the text well formed, so depth is the only
    // reason left to refuse it.
    for (int i = 0; i < 200; ++i) {
        deep += "]";
    }
    // Skipped with an undeclared key, kept in extensions, or kept by a phone.
    for (const std::string& text :
         {"(" TRACK_NINE ", later: " + deep + ")",
          "(" TRACK_NINE ", extensions: {\"x\": " + deep + "})",
          "{" PHONE_HEAD PHONE_TIMES PHONE_TAIL ", \"x\": " + deep + "}"}) {
        // Among the three texts only the phone starts with a brace, so the first character is
        // enough to choose the kind.
        const std::string got =
            text.starts_with("{") ? reread("phone", text) : reread("track", text);
        // Only the message is searched for, not the position, because the column where the limit
        // is hit differs between the three texts.
        EXPECT_TRUE(got.find("Exceeded recursion limit") != std::string::npos) << got;
    }
    // Writing a value nested beyond the limit fails instead of producing a
    // text that could not be read back.
    json::Value v;
    // Each pass wraps the previous value in a new one-element array, so the null from the start
    // ends up inside 200 arrays. The value is built directly because the reader would refuse the
    // equivalent text.
    for (int i = 0; i < 200; ++i) {
        v = json::Value(json::Array{std::move(v)});
    }
    AuthoredTrack track;
    // The rest of the track keeps its defaults, so the deep value is the only thing that can make
    // the write fail.
    track.extensions["deep"] = v;
    auto written = to_ron_text(track, ron::WriterConfig::stored());
    // This must stop the test on an unexpected success, because the next line asks for an error
    // that would not exist.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ron::ErrorCode::ExceededRecursionLimit);
}

}  // namespace
}  // namespace velmora::language
