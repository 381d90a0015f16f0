/*
 * Runs small JavaScript plugins in QuickJS guest sessions and compares what the host gets back,
 * good answers and failure texts alike. Control takes two paths: run() hands a HookCall to
 * run_plugin_hook(), while fetch() works inside a session that the test opened itself and asks it
 * for out-buffers by id. Both helpers flatten success and failure into one string, so a single
 * table of scripts and expected beginnings can cover both. The ordering of formats and the parsing
 * of answers are checked without a guest.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/im_export/plugin_call/call_rules.hpp"
#include "velmora/im_export/plugin_call/out_buffer.hpp"
#include "velmora/im_export/plugin_call/plugin_hook.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/error.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::im_export::plugin_call {
namespace {

using namespace std::chrono_literals;
using plugins::host::GuestSession;

// The budget of the calls that test it; the others get one that a loaded
// machine cannot exhaust while the runtime and the prelude start.
constexpr std::chrono::milliseconds kBudget = 1000ms;
constexpr std::chrono::milliseconds kAnswerBudget = 10s;

json::Value import_context() {
    return json::Value(
        json::Object{{"content", "hi"}, {"filename", "import.abc"}, {"format", "t.fmt"}});
}
json::Value export_context() {
    return json::Value(json::Object{{"format", "t.fmt"}, {"tracks", json::Array{}}});
}
// Built once during static initialization, with no target named. A test that drives a session by
// hand needs the finished request text, because it calls invoke() directly.
const std::string kExportRequest = plugin_request(Hook::Export, std::nullopt, export_context());

GuestSession session_for(Hook hook, std::chrono::milliseconds budget = kAnswerBudget) {
    auto session = open_session(hook, {}, budget);
    if (!session) {
        ADD_FAILURE() << session.error().display();
        // There is no session to return here, and dereferencing the failed result below would be
        // undefined behaviour. The failure is recorded first so that its text is printed before
        // the whole test program ends.
        std::abort();
    }
    return std::move(*session);
}

// The answer as compact JSON, or the failure's message after "failed: ".
std::string run(Hook hook, const std::string& entry,
                std::chrono::milliseconds budget = kAnswerBudget,
                std::optional<std::vector<std::uint8_t>> input = std::nullopt) {
    HookCall call;
    call.hook = hook;
    call.package_id = "t";
    call.entry = entry;
    call.context = hook == Hook::Import ? import_context() : export_context();
    if (input) {
        call.input = *input;
    }
    auto answer = run_plugin_hook(call, budget);
    if (!answer) {
        // Checked here so that every failing row also pins the error kind. An EXPECT does not
        // leave the function, so the text is still returned for the caller to compare.
        EXPECT_EQ(answer.error().kind, IoError::Kind::Failed);
        return "failed: " + answer.error().display();
    }
    return json::to_compact(*answer);
}

TEST(PluginFormatCalls, FormatOrderByLabelThenIdAsBytes) {
    const auto format = [](std::string id, std::string label) {
        PluginIoFormat f;
        f.id = std::move(id);
        f.label = std::move(label);
        return f;
    };
    // Upper case sorts before lower case because the bytes decide: 'B' is 0x42, 'S' is 0x53 and
    // 'a' is 0x61, which puts "a" last. "Ab" comes before "Abc" as its prefix, and the three
    // "Same" labels are separated by id.
    std::vector<PluginIoFormat> formats{
        format("p.1", "a"),    format("p.2", "B"),    format("p.3", "Abc"),  format("p.4", "Ab"),
        format("q.b", "Same"), format("q.a", "Same"), format("q.a", "Same"),
    };
    // Marks the later of two entries that are equal in label and id. The expected list has it
    // second, so equal formats must keep the order they came in.
    formats[6].extensions = {"second"};
    order_plugin_io_formats(formats);
    std::vector<std::string> order;
    order.reserve(formats.size());
    for (const PluginIoFormat& f : formats) {
        order.push_back(f.label + " " + f.id + (f.extensions.empty() ? "" : " 2"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Ab p.4", "Abc p.3", "B p.2", "Same q.a",
                                               "Same q.a 2", "Same q.b", "a p.1"}));
}

TEST(PluginFormatCalls, HookAnswersThroughThePrelude) {
    // The script returns tracks before diagnostics, but the compact JSON lists its keys in sorted
    // order, so the expected text has diagnostics first.
    EXPECT_EQ(run(Hook::Import,
                  "plugin({id: 't', onImport(ctx) { return {tracks: [], diagnostics: "
                  "[ctx.content + ' ' + ctx.filename]}; }})"),
              R"({"diagnostics":["hi import.abc"],"tracks":[]})");
}

TEST(PluginFormatCalls, LimitsAndFailureTexts) {
    // The budget has to cover the script's top level, the hook itself and the draining of promise
    // jobs: in the spin() row no single job runs long, each one just queues the next. The promise
    // that cannot settle keeps the long budget, since it must fail through the deadlock error and
    // not through an interrupt. The last row asks for 200 * 1024 * 1024 = 209715200 bytes in one
    // allocation.
    const struct {
        const char* what;
        Hook hook;
        std::string entry;
        std::string outcome;     // an answer, or a failure's beginning
        // Left empty where the beginning says enough: find("") returns 0, so the second check then
        // passes for whatever text came back.
        std::string names = {};  // what the failure must also name
        std::chrono::milliseconds budget = kAnswerBudget;
    } rows[] = {
        {"an endless loop is interrupted within the budget", Hook::Import,
         "plugin({id: 't', onImport() { for (;;) {} }})",
         "failed: plugin QuickJS (onImport): ", "interrupted", kBudget},
        {"a promise that can never settle fails at once", Hook::Import,
         "plugin({id: 't', onImport() { return new Promise(() => {}); }})",
         "failed: plugin QuickJS (onImport): Error blocking on a promise resulted in a dead lock"},
        {"an endless chain of promise jobs ends within the budget", Hook::Export,
         "function spin() { return Promise.resolve().then(spin); }"
         " plugin({id: 't', onExport() { return spin(); }})",
         "failed: plugin QuickJS (onExport): ", "interrupted", kBudget},
        {"an entry that does not parse", Hook::Import, "plugin({id: 't',",
         "failed: plugin QuickJS (onImport): eval t: ", "eval_script:1"},
        {"an entry that registers nothing", Hook::Export, "const x = 1;",
         "failed: plugin QuickJS (onExport): t has no invoke: Error converting from js "
         "'undefined' into type 'function'"},
        {"the script's own top level is covered too", Hook::Import, "for (;;) {}",
         "failed: plugin QuickJS (onImport): eval t: ", "interrupted", kBudget},
        {"an allocation beyond the memory limit", Hook::Import,
         "const big = new ArrayBuffer(200 * 1024 * 1024);",
         "failed: plugin QuickJS (onImport): eval t: ", "out of memory"},
    };
    for (const auto& row : rows) {
        const std::string got = run(row.hook, row.entry, row.budget);
        EXPECT_TRUE(got.starts_with(row.outcome)) << row.what << ": " << got;
        EXPECT_NE(got.find(row.names), std::string::npos) << row.what << ": " << got;
    }
}

// The production budget: ten seconds. Registered by hand as
// PluginFormatCalls.ProductionBudget with the label `slow` (see
// CMakeLists.txt); its suite's own name keeps the disabled entry that test
// discovery lists from taking that name.
TEST(PluginFormatCallsSlow, DISABLED_ProductionBudget) {
    // The loop ends only by interruption, so the call lasts the full budget. GoogleTest skips a
    // test with the DISABLED_ prefix unless disabled tests are asked for explicitly.
    const std::string got = run(Hook::Import, "plugin({id: 't', onImport() { for (;;) {} }})",
                                plugins::host::default_budget);
    EXPECT_TRUE(got.starts_with("failed: plugin QuickJS (onImport): ")) << got;
    EXPECT_NE(got.find("interrupted"), std::string::npos) << got;
}

TEST(PluginFormatCalls, AnswerJson) {
    auto answer = parse_answer(R"({"tracks":[]})");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("tracks"), nullptr);

    // The second text is well-formed JSON, 200 arrays deep, and must be refused all the same:
    // nesting depth counts as a parse failure too.
    for (const std::string& text :
         {std::string("{"), std::string(200, '[') + std::string(200, ']')}) {
        auto failed = parse_answer(text);
        ASSERT_FALSE(failed);
        // Parsing the same text directly yields the parser's own reason, so the expected error
        // follows the parser's wording instead of repeating it here.
        auto parsed = json::parse(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(
            failed.error(),
            IoError::failed(plugin::PluginProtocolError(plugin::PluginProtocolError::ResponseJson{
                                                            parsed.error().to_string()})
                                .display()));
        EXPECT_TRUE(failed.error().message.starts_with("plugin response JSON: "));
    }
}

// Out-buffer fetches after a script that sets up `__getOutBuf`; the bytes
// as compact JSON, or the failure's message.
std::string fetch(GuestSession& session, const std::string& script, std::uint64_t id = 1,
                  const std::string& ref = "Uint8Array") {
    // An empty script leaves the session as it is, so a caller can fetch from the prelude's own
    // __getOutBuf or from state set up earlier.
    if (!script.empty()) {
        auto done = session.eval(script);
        if (!done) {
            // Has a prefix that no expected outcome uses, so a broken setup script cannot pass for
            // a failed fetch.
            return "script failed: " + done.error().detail();
        }
    }
    auto bytes = fetch_out_buffer(session.context(), id, ref);
    if (!bytes) {
        EXPECT_EQ(bytes.error().kind, IoError::Kind::Failed);
        return bytes.error().display();
    }
    return json::to_compact(*bytes);
}

TEST(PluginFormatCalls, FetchOutBuffer) {
    // A view yields just its own range: subarray(1, 3) of [1, 2, 3, 4] gives [2,3]. Plain numbers
    // are cut to bytes, so 256 becomes 0. In the id row 4294967301 is 2^32 + 5 and % 256 leaves 5;
    // an id passed as a BigInt would fail the typeof test and give [] instead. The last row
    // replaces the Uint8Array constructor with one that returns an ordinary object, which must be
    // rejected although it has a length and an element.
    const struct {
        const char* what;
        std::string script;
        std::uint64_t id;
        std::string ref;
        std::string outcome;  // bytes, or a failure's beginning
    } rows[] = {
        {"a Uint8Array", "__getOutBuf = () => new Uint8Array([0, 1, 255]);", 1, "Uint8Array",
         "[0,1,255]"},
        {"a view into a larger buffer",
         "__getOutBuf = () => new Uint8Array([1, 2, 3, 4]).subarray(1, 3);", 1, "Uint8Array",
         "[2,3]"},
        {"an ArrayBuffer", "__getOutBuf = () => new Uint8Array([4, 5]).buffer;", 2, "ArrayBuffer",
         "[4,5]"},
        {"a plain number array", "__getOutBuf = () => [7, 8, 256];", 1, "Uint8Array", "[7,8,0]"},
        {"an id the prelude lacks", "", 7, "Uint8Array", "[]"},
        {"an empty buffer", "__getOutBuf = () => new Uint8Array(0);", 1, "Uint8Array", "[]"},
        {"the id as a number", "__getOutBuf = (id) => typeof id === 'number' ? [id % 256] : [];",
         4294967301ULL, "Uint8Array", "[5]"},
        {"a throwing __getOutBuf", "__getOutBuf = () => { throw new Error('boom'); };", 3,
         "Uint8Array", "__getOutBuf(3): "},
        {"a deleted __getOutBuf", "delete globalThis.__getOutBuf;", 1, "Uint8Array",
         "missing __getOutBuf: Error converting from js 'undefined' into type 'function'"},
        {"a __getOutBuf that is no function", "globalThis.__getOutBuf = 5;", 1, "Uint8Array",
         "missing __getOutBuf: Error converting from js 'int' into type 'function'"},
        {"a Symbol", "__getOutBuf = () => Symbol('s');", 1, "Uint8Array", "normalize out buffer: "},
        {"a faked Uint8Array is no byte array",
         "globalThis.Uint8Array = function () { return {length: 1, 0: 9}; };"
         " __getOutBuf = () => [9];",
         1, "ArrayBuffer",
         "resolve ArrayBuffer out buffer: Error converting from js 'object' into type "
         "'Uint8Array'"},
    };
    for (const auto& row : rows) {
        // The scripts overwrite or delete globals, even Uint8Array, so each row needs a new
        // session; a shared one would carry a row's changes into the next.
        GuestSession session = session_for(Hook::Export);
        const std::string got = fetch(session, row.script, row.id, row.ref);
        EXPECT_TRUE(got.starts_with(row.outcome)) << row.what << ": " << got;
    }
}

TEST(PluginFormatCalls, FetchNamesTheThrownError) {
    GuestSession session = session_for(Hook::Export);
    const std::string got = fetch(session, "__getOutBuf = () => { throw new Error('boom'); };", 3);
    // The table checks just the "__getOutBuf(3): " beginning; here the script's own message must
    // be in the text as well.
    EXPECT_NE(got.find("boom"), std::string::npos) << got;
}

TEST(PluginFormatCalls, FetchPreludeBufferAndDetachedBuffer) {
    GuestSession session = session_for(Hook::Export);
    // The prelude keeps the typed arrays of an answer as out-buffers.
    auto invoke = session.eval_entry("t",
                                     "globalThis.kept = new Uint8Array([10, 20]);"
                                     " plugin({id: 't', onExport() { return {bytes: kept}; }})");
    ASSERT_TRUE(invoke) << invoke.error().display();
    // The reference with id 1 comes into being while this call answers, so it has to run before
    // the first fetch.
    auto answer = session.invoke(*invoke, kExportRequest);
    ASSERT_TRUE(answer) << answer.error().detail();
    // This is the guest's text, not yet parsed by the host, so the keys stand in the order the
    // guest wrote them, _ref before _id.
    EXPECT_EQ(*answer, R"({"bytes":{"_ref":"Uint8Array","_id":1}})");
    EXPECT_EQ(fetch(session, "", 1), "[10,20]");

    // Detached from the host side.
    auto kept = session.eval("kept.buffer");
    // The prelude holds this very buffer and not a copy, which is why detaching it here changes
    // what id 1 gives.
    ASSERT_TRUE(kept);
    JS_DetachArrayBuffer(session.context(), kept->get());
    // A detached buffer is an error of its own, unlike an empty one, which is fetched successfully
    // as [].
    EXPECT_EQ(fetch(session, "", 1), "detached out buffer");
}

}  // namespace
}  // namespace velmora::im_export::plugin_call
