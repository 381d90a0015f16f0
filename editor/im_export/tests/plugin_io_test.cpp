/*
 * Pins the JSON exchanged with plugins in both directions. Requests are built from a format and
 * its input bytes or score document, and answers are turned into documents, warnings or export
 * bytes; these conversions run on literal JSON without a guest. Out-buffer references lie between
 * the two: a real session must replace them in the answer before it is interpreted. The final test
 * sends whole calls through run_plugin_hook(), so all the steps are seen in their working order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/im_export/plugin_call/out_buffer.hpp"
#include "velmora/im_export/plugin_call/plugin_hook.hpp"
#include "velmora/im_export/plugin_call/plugin_io_wire.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace velmora::im_export::plugin_call {
namespace {

using namespace std::chrono_literals;

// None of these calls tests a limit: a budget a loaded machine cannot
// exhaust while the runtime and the prelude start.
constexpr std::chrono::milliseconds kAnswerBudget = 10s;

// Both directions are enabled so that one format serves import and export. The first extension
// decides the file name a plugin sees, import.abc.
PluginIoFormat test_format() {
    PluginIoFormat format;
    format.id = "t.fmt";
    format.label = "T";
    format.extensions = {"abc", "def"};
    format.member = "t.fmt";
    format.can_import = true;
    format.can_export = true;
    return format;
}

json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    // Bad JSON is reported above and becomes a null value, so the calling test goes on instead of
    // dereferencing a failed result.
    return value ? *value : json::Value();
}

// Takes start and end unchecked, so a test can build a note that ends before it starts.
score::Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end,
                 std::optional<std::string> lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 62;
    n.lyric = std::move(lyric);
    return n;
}

TEST(plugin_io, Requests) {
    const PluginIoFormat format = test_format();
    const std::vector<std::uint8_t> input{'h', 'i'};
    // The context's fields appear twice, inside "context" and at the top level, so a script may
    // read either. The input bytes are given as text in "content" and as a reference with id 1 in
    // "file"; the bytes themselves are not in the JSON.
    EXPECT_EQ(
        plugin_request(Hook::Import, format.member, import_context(format, input)),
        R"({"config":{},"content":"hi","context":{"content":"hi","file":{"bytes":{"_id":1,"_ref":"Uint8Array"},"name":"import.abc"},"filename":"import.abc","format":"t.fmt"},"file":{"bytes":{"_id":1,"_ref":"Uint8Array"},"name":"import.abc"},"filename":"import.abc","format":"t.fmt","op":"onImport","protocol":"velmora.plugin/v1","target":"t.fmt"})");

    score::ScoreDocument document;
    // Channel 2 counts from zero, so its track is named "Voice 3". It is the only channel with
    // notes and therefore the only track.
    document.casts[2].cast_id = "voice-c";
    // The first note ends at 0 but starts at 480. Its duration must stop at 0; unsigned
    // subtraction would wrap to 4294966816. The notes also go out in document order, not sorted by
    // start.
    document.notes = {note(1, 2, 480, 0, std::nullopt), note(2, 2, 0, 480, "la")};
    // With no target given the request has no "target" key at all, not a null one. "track" repeats
    // the first entry of "tracks".
    EXPECT_EQ(
        plugin_request(Hook::Export, std::nullopt, export_context(format, document)),
        R"({"config":{},"context":{"format":"t.fmt","track":{"castId":"voice-c","channel":2,"name":"Voice 3","notes":[{"durationTick":0,"endTick":0,"lyric":null,"midi":62,"pitch":62,"startTick":480},{"durationTick":480,"endTick":480,"lyric":"la","midi":62,"pitch":62,"startTick":0}]},"tracks":[{"castId":"voice-c","channel":2,"name":"Voice 3","notes":[{"durationTick":0,"endTick":0,"lyric":null,"midi":62,"pitch":62,"startTick":480},{"durationTick":480,"endTick":480,"lyric":"la","midi":62,"pitch":62,"startTick":0}]}]},"format":"t.fmt","op":"onExport","protocol":"velmora.plugin/v1","track":{"castId":"voice-c","channel":2,"name":"Voice 3","notes":[{"durationTick":0,"endTick":0,"lyric":null,"midi":62,"pitch":62,"startTick":480},{"durationTick":480,"endTick":480,"lyric":"la","midi":62,"pitch":62,"startTick":0}]},"tracks":[{"castId":"voice-c","channel":2,"name":"Voice 3","notes":[{"durationTick":0,"endTick":0,"lyric":null,"midi":62,"pitch":62,"startTick":480},{"durationTick":480,"endTick":480,"lyric":"la","midi":62,"pitch":62,"startTick":0}]}]})");

    PluginIoFormat bare = format;
    bare.extensions.clear();
    // Without an extension to borrow, the file name falls back to "bin".
    EXPECT_EQ(*import_context(bare, {}).find("filename"), json::Value("import.bin"));
    // 0xFF cannot occur in UTF-8, so the content text gets U+FFFD, the bytes EF BF BD, in its
    // place.
    EXPECT_EQ(*import_context(bare, std::vector<std::uint8_t>{0xFF}).find("content"),
              json::Value("\xEF\xBF\xBD"));
}

TEST(plugin_io, TracksOfAnEmptyDocument) {
    // A plugin gets one track even for a document without notes, so a script may read the first
    // track without checking; the castId key is left out here.
    EXPECT_EQ(json::to_compact(json::Value(score_to_plugin_tracks(score::ScoreDocument{}))),
              R"([{"channel":0,"name":"Voice 1","notes":[]}])");
}

// A note by channel, span, key and lyric.
std::string describe(const score::ScoreDocument& document) {
    std::string out;
    for (const score::Note& n : document.notes) {
        out += fmt::format("{}:{}-{}@{}{} ", n.channel.value, n.start_tick, n.end_tick, n.midi,
                           n.lyric ? "'" + *n.lyric + "'" : "");
    }
    return out;
}

TEST(plugin_io, ImportAnswers) {
    // One track more than there are MIDI channels. The seventeenth shares channel 15 with the
    // sixteenth and spans 240 to 720; the first 480 ticks are taken, so it is fitted to 480-720.
    std::string seventeen = R"({"tracks":[)";
    for (int i = 0; i < 17; ++i) {
        // Doubled braces are fmt's escape for literal ones.
        seventeen += fmt::format(R"({}{{"notes":[{{"startTick":{},"pitch":60}}]}})",
                                 i == 0 ? "" : ",", i == 16 ? 240 : 0);
    }
    seventeen += "]}";
    // A missing field takes its default: start 0, pitch 60, length 480. A key that is present with
    // a wrong type mostly blocks the fallback: pitch "x" beside midi 70 gives 60, and durationTick
    // "x" beside duration 10 gives 200 + 480 = 680. A bad endTick does give way to the duration.
    // Pitch 300 wraps to 300 - 256 = 44, and an end beyond 32 bits stops at 4294967295. The start
    // -5 becomes 0, and the note is then moved to 480 behind its neighbour.
    const struct {
        const char* what;
        std::string answer;
        std::string notes;  // or "failed: ..."
    } rows[] = {
        {"one track", R"({"track":{"castId":"c","notes":[{"pitch":64,"lyric":"la"}]}})",
         "0:0-480@64'la' "},
        {"tracks as a text", R"({"tracks":"x","track":{"notes":[{}]}})",
         "failed: Missing or invalid 'tracks' array in plugin response"},
        {"neither key", R"({"diagnostics":[]})", ""},
        {"not an object", R"([1,2])", ""},
        {"seventeen tracks", seventeen,
         "0:0-480@60 1:0-480@60 2:0-480@60 3:0-480@60 4:0-480@60 5:0-480@60 6:0-480@60 "
         "7:0-480@60 8:0-480@60 9:0-480@60 10:0-480@60 11:0-480@60 12:0-480@60 13:0-480@60 "
         "14:0-480@60 15:0-480@60 15:480-720@60 "},
        {"a skipped track still counts", R"({"tracks":[{},5,{"notes":[7]}]})", "2:0-480@60 "},
        {"a number and empty objects as notes",
         R"({"tracks":[{"notes":[3]},{"notes":[{}]},{"notes":[{"x":1}]},{"notes":[{},{}]}]})",
         // The second note of the last track does not fit beside the first.
         "0:0-480@60 1:0-480@60 2:0-480@60 3:0-480@60 "},
        {"keys",
         R"({"tracks":[{"notes":[{"pitch":300},{"start":480,"pitch":64.0},{"start":960,"midi":61},{"start":1440,"pitch":"x","midi":70}]}]})",
         "0:0-480@44 0:480-960@60 0:960-1440@61 0:1440-1920@60 "},
        {"no fallback for the start",
         R"({"tracks":[{"notes":[{"startTick":"x","start":960},{"startTick":-5,"start":960,"endTick":2000}]}]})",
         "0:0-480@60 0:480-2000@60 "},
        {"ends",
         R"({"tracks":[{"notes":[{"start":0,"endTick":"x","duration":100},{"start":100,"endTick":150,"durationTick":999},{"start":200,"durationTick":"x","duration":10},{"start":4294967000,"durationTick":4294967295}]}]})",
         "0:0-100@60 0:100-150@60 0:200-680@60 0:4294967000-4294967295@60 "},
        {"lyrics only as text", R"({"tracks":[{"notes":[{"lyric":5},{"start":480,"lyric":""}]}]})",
         "0:0-480@60 0:480-960@60'' "},
    };
    for (const auto& row : rows) {
        // An answer with neither "track" nor "tracks", or one that is not an object, gives an
        // empty document and not an error; a "tracks" of the wrong type does fail, even beside a
        // good "track".
        auto document = document_from_answer(parsed(row.answer));
        const std::string got =
            document ? describe(*document) : "failed: " + document.error().display();
        EXPECT_EQ(got, row.notes) << row.what;
    }
    // The cast id is taken from a track without notes too. One that is not text leaves the
    // channel's default in place, which is read from a fresh document instead of being spelled
    // out.
    auto with_cast =
        document_from_answer(parsed(R"({"tracks":[{"castId":"c","notes":[]},{"castId":5}]})"));
    ASSERT_TRUE(with_cast);
    EXPECT_EQ(with_cast->casts[0].cast_id, "c");
    EXPECT_EQ(with_cast->casts[1].cast_id, score::ScoreDocument{}.casts[1].cast_id);

    // Code and message fall back separately: the third entry loses its numeric code but keeps its
    // message.
    EXPECT_EQ(
        answer_warnings(
            parsed(R"({"diagnostics":[{"code":"w","message":"m"},{},{"code":1,"message":"x"}]})")),
        (std::vector<IoWarning>{{"w", "m"}, {"plugin", "plugin diagnostic"}, {"plugin", "x"}}));
    // Diagnostics that are not an array are ignored, so they cannot spoil an otherwise good
    // import.
    EXPECT_TRUE(answer_warnings(parsed(R"({"diagnostics":{"code":"w"}})")).empty());
}

TEST(plugin_io, ExportAnswers) {
    // Text in "content" wins over "bytes". An answer of no known shape is exported as its own
    // indented JSON, null included, while an array with a fraction or a negative number is an
    // error.
    const struct {
        const char* what;
        std::string answer;
        // The length is passed where a zero byte is expected, since a plain literal would end
        // there. The number 300 becomes that zero byte, not the 44 that a pitch of 300 becomes.
        std::string bytes;  // or "failed: ..."
    } rows[] = {
        {"a text", R"("A")", "A"},
        {"content", R"({"content":"xy","bytes":[1]})", "xy"},
        {"bytes", R"({"bytes":[72,300]})", std::string("H\0", 2)},
        {"an array", R"([104,105])", "hi"},
        {"a float element", R"([1.5])", "failed: export bytes array must contain numbers"},
        {"a negative element", R"({"bytes":[-1]})",
         "failed: export bytes array must contain numbers"},
        {"resolved bytes as content are no text", R"({"content":[1,2]})",
         "{\n  \"content\": [\n    1,\n    2\n  ]\n}"},
        {"anything else", R"({"flag":true})", "{\n  \"flag\": true\n}"},
        {"null", "null", "null"},
    };
    for (const auto& row : rows) {
        auto bytes = export_bytes(parsed(row.answer));
        // Built from the iterator range, so zero bytes and the length survive into the comparison.
        const std::string got = bytes ? std::string(bytes->begin(), bytes->end())
                                      : "failed: " + bytes.error().display();
        EXPECT_EQ(got, row.bytes) << row.what;
    }
}

TEST(plugin_io, ResolvesOutBuffersDepthFirst) {
    auto session = open_session(Hook::Export, {}, kAnswerBudget);
    ASSERT_TRUE(session);
    // Returns the id twice, so each replaced reference shows which id was asked for: id 2 becomes
    // [2,2].
    ASSERT_TRUE(session->eval("__getOutBuf = (id) => new Uint8Array([id, id]);"));
    // Just "inner" and the element of "b" qualify. Float32Array is not a type that gets fetched,
    // but its children are still visited; an extra key does no harm; a negative id, the float 1.0
    // and a lower-case type name leave the object as it is.
    json::Value answer = parsed(
        R"({"a":{"_ref":"Float32Array","_id":1,"inner":{"_ref":"Uint8Array","_id":2}},)"
        R"("b":[{"_ref":"ArrayBuffer","_id":3,"extra":0}],"c":{"_ref":"Uint8Array","_id":-1},)"
        R"("d":{"_ref":"Uint8Array","_id":1.0},"e":{"_ref":"uint8array","_id":4}})");
    // Rewrites the answer in place, so the value has to be compared after this call.
    ASSERT_TRUE(resolve_native_out_buffers(session->context(), answer));
    EXPECT_EQ(json::to_compact(answer),
              R"({"a":{"_id":1,"_ref":"Float32Array","inner":[2,2]},"b":[[3,3]],)"
              R"("c":{"_id":-1,"_ref":"Uint8Array"},"d":{"_id":1.0,"_ref":"Uint8Array"},)"
              R"("e":{"_id":4,"_ref":"uint8array"}})");

    // The first failure ends the walk.
    ASSERT_TRUE(
        session->eval("__getOutBuf = (id) => { if (id === 2) throw new Error('no ' + id);"
                      " globalThis.asked = (globalThis.asked || 0) + 1; return []; };"));
    json::Value failing = parsed(
        R"([{"_ref":"Uint8Array","_id":1},{"_ref":"Uint8Array","_id":2},{"_ref":"Uint8Array","_id":3}])");
    auto failed = resolve_native_out_buffers(session->context(), failing);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("__getOutBuf(2): no 2"))
        << failed.error().message;
    auto asked = session->eval("String(asked)");
    ASSERT_TRUE(asked);
    // A failed await becomes an empty string, which the comparison then reports.
    EXPECT_EQ(session->await_text(std::move(*asked)).value_or(""), "1");
}

// A hook call over the real prelude; the answer as compact JSON or the
// failure's text after "failed: ".
std::string call(Hook hook, const std::string& entry,
                 const std::optional<std::string>& input = {}) {
    HookCall c;
    c.hook = hook;
    c.package_id = "t";
    c.entry = entry;
    // Package "t" and a member declared as '.fmt' in the scripts together form this id, which is
    // how the call reaches that member's hook.
    c.target = "t.fmt";
    const std::string text = input.value_or("");
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // An import context is needed even when no input is given; it is then built from empty bytes.
    c.context = hook == Hook::Import ? import_context(test_format(), bytes)
                                     : export_context(test_format(), score::ScoreDocument{});
    // The context just refers to the bytes by id. They have to be handed over here as well, or
    // readBytes() in the script would have nothing to read.
    if (input) {
        c.input = bytes;
    }
    auto answer = run_plugin_hook(c, kAnswerBudget);
    return answer ? json::to_compact(*answer) : "failed: " + answer.error().display();
}

TEST(plugin_io, HookCalls) {
    // Scripts that replace __velmoraInvoke bypass the prelude's answer handling and decide the raw
    // answer themselves. An error object is shown as "code: message", with "error" and "plugin
    // error" for missing parts. In the out-buffer row the fetch fails before the error object is
    // looked at, so "c: m" does not appear.
    const struct {
        const char* what;
        Hook hook;
        std::string entry;
        std::optional<std::string> input;
        std::string outcome;
    } rows[] = {
        {"the input bytes reach the file", Hook::Import,
         "plugin({id: 't', members: [{id: '.fmt', onImport(ctx) { return {tracks: [],"
         " diagnostics: [{code: ctx.filename, message: Array.from(ctx.file.readBytes()).join()}]};"
         " }}]})",
         "hi", R"({"diagnostics":[{"code":"import.abc","message":"104,105"}],"tracks":[]})"},
        {"typed arrays of the answer come back as bytes", Hook::Export,
         "plugin({id: 't', members: [{id: '.fmt', onExport(ctx) { return {bytes: new "
         "Uint8Array([1, 2]), name: ctx.track.name}; }}]})",
         std::nullopt, R"({"bytes":[1,2],"name":"Voice 1"})"},
        {"an error answer", Hook::Import,
         "plugin({id: 't', members: [{id: '.fmt', onImport() { throw new Error('bad'); }}]})", "x",
         "failed: exception: bad"},
        {"an error answer without code and message", Hook::Export,
         "globalThis.__velmoraInvoke = () => JSON.stringify({error: {}});", std::nullopt,
         "failed: error: plugin error"},
        {"out-buffers are resolved before the error", Hook::Export,
         "globalThis.__velmoraInvoke = () => { __getOutBuf = undefined;"
         " return JSON.stringify({error: {code: 'c', message: 'm'}, b: {_ref: 'Uint8Array', _id: "
         "1}}); };",
         std::nullopt,
         "failed: missing __getOutBuf: Error converting from js 'undefined' into type 'function'"},
        {"an answer that is no JSON", Hook::Export, "globalThis.__velmoraInvoke = () => '{';",
         std::nullopt, "failed: plugin response JSON: "},
        {"an answer that is no text", Hook::Export, "globalThis.__velmoraInvoke = () => 5;",
         std::nullopt,
         "failed: plugin QuickJS (onExport): Error converting from js 'int' into type 'string'"},
        {"a rejected promise", Hook::Import,
         "globalThis.__velmoraInvoke = () => Promise.reject(new Error('later'));", "x",
         "failed: plugin QuickJS (onImport): later"},
    };
    for (const auto& row : rows) {
        const std::string got = call(row.hook, row.entry, row.input);
        // Only the beginning is compared, because QuickJS and the JSON parser may add details
        // behind the failure texts.
        EXPECT_TRUE(got.starts_with(row.outcome)) << row.what << ": " << got;
    }
}

}  // namespace
}  // namespace velmora::im_export::plugin_call
