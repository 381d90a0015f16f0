/*
 * Drives the guest-side JavaScript prelude from end to end: an entry script registers a plugin, a
 * JSON request is passed to the resulting function, and the JSON answer is compared. Most tests
 * are tables of Row handed to check(), which opens a session with the prelude, calls invoke(),
 * replaces the measured time in the answer and can then run a second script in the same context to
 * look at what the call left behind. Small builders assemble requests, reporting handlers and
 * expected answers. Two tests go further: one lets the host's own reader parse a describe answer,
 * the other compares answer texts byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest_fixture.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/response.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/host_prelude.hpp"

namespace velmora::plugins {
namespace {

using host::GuestSession;
using host::Profile;
using testing::eval_text;
using testing::test_budget;

// An entry script and a request; the answer, compared as parsed JSON, or a
// failure text starting with "failed: "; then, optionally, a script run in
// the same context afterwards and its text.
struct Row {
    const char* what;
    // Evaluated under the name "pkg", which is why expected registration failures begin with
    // "failed: eval pkg: ".
    std::string entry;
    std::string request;
    // JSON here may be spread over several lines, since both sides are parsed and written
    // compactly before the comparison. The prefix "failed: " cannot start a JSON text, so the two
    // forms never clash.
    std::string answer;
    // Left empty, it is skipped. It runs after a failed answer as well, and its result is compared
    // as exact text, not as JSON.
    std::string after = {};
    std::string after_answer = {};
};

// The prelude is handed over at opening, so its globals exist before an entry script runs.
GuestSession open_prelude_session() {
    // The language module's form shows the failures' messages.
    return testing::open_session(Profile::language_module(host::default_memory_limit, test_budget),
                                 host::host_prelude());
}

// Two kinds of failure get the prefix "failed: ": the entry script did not evaluate, or the call
// gave no answer. A refusal by the prelude is neither; it comes back as an ordinary answer with an
// error member.
std::string invoke(GuestSession& session, const std::string& entry, const std::string& request) {
    auto function = session.eval_entry("pkg", entry);
    if (!function) {
        return "failed: " + function.error().display();
    }
    auto answer = session.invoke(*function, request);
    // The call's failure is shown by its message alone, for example "failed: interrupted", while
    // an evaluation failure above uses display() and carries the package name.
    return answer ? *answer : "failed: " + answer.error().message_or_binding();
}

// PERF_JS messages read "js_ms=" and a decimal with three places; they become
// "js_ms" for the comparison.
bool is_timing(std::string_view text) {
    constexpr std::string_view prefix = "js_ms=";
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    const std::size_t dot = text.find('.');
    // The test for an empty part matters: find_first_not_of finds nothing wrong in an empty text,
    // so "js_ms=.123" would pass without it.
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // For "12.345" the dot is at 2 and 6 - 2 - 1 leaves three places. The test against npos has to
    // come first: for a bare "123" the subtraction would wrap round to 3 and dot + 1 to 0, and the
    // text would be accepted.
    return dot != std::string_view::npos && digits(text.substr(0, dot)) &&
           text.size() - dot - 1 == 3 && digits(text.substr(dot + 1));
}

// The measured time differs from run to run, so its form is checked and its text replaced.
// timing_ok is never set back to true, so one malformed message is remembered whatever follows.
// Answers without a diagnostics list, such as refusals and describe answers, pass through
// unchanged.
void normalise_timing(json::Value& answer, bool& timing_ok) {
    json::Object* object = answer.as_object();
    if (object == nullptr) {
        return;
    }
    auto diagnostics = object->find("diagnostics");
    if (diagnostics == object->end() || diagnostics->second.as_array() == nullptr) {
        return;
    }
    for (json::Value& diagnostic : *diagnostics->second.as_array()) {
        json::Object* d = diagnostic.as_object();
        // Handlers may report plain texts such as "d1" or objects without a code, so both are
        // ruled out before the code is looked up.
        if (d == nullptr || !d->contains("code") || d->at("code") != json::Value("PERF_JS")) {
            continue;
        }
        const std::string* message = d->at("message").as_string();
        timing_ok = timing_ok && message != nullptr && is_timing(*message);
        // Replaced even when the form was wrong: the error then shows up through timing_ok, next
        // to the raw answer, and not as a second mismatch.
        d->at("message") = json::Value("js_ms");
    }
}

void check(const Row& row) {
    SCOPED_TRACE(row.what);
    GuestSession session = open_prelude_session();
    const std::string answer = invoke(session, row.entry, row.request);
    // A failure text is not JSON and is compared exactly, without the parsing below.
    if (row.answer.starts_with("failed: ")) {
        EXPECT_EQ(answer, row.answer);
    } else {
        auto got = json::parse(answer);
        auto expected = json::parse(row.answer);
        // ASSERT leaves check() alone, so an unreadable answer skips this row's follow-up script
        // but not the rows after it.
        ASSERT_TRUE(got) << answer;
        ASSERT_TRUE(expected) << row.answer;
        bool timing_ok = true;
        normalise_timing(*got, timing_ok);
        EXPECT_TRUE(timing_ok) << answer;
        // Comparing the compact texts ignores the layout of the expected JSON and prints both
        // sides readably on a mismatch.
        EXPECT_EQ(json::to_compact(*got), json::to_compact(*expected));
    }
    if (!row.after.empty()) {
        // The session is the one that answered, so the script can see output buffers and globals
        // the entry script or the handlers set.
        EXPECT_EQ(eval_text(session, row.after), row.after_answer);
    }
}

// A whole JSON member, not just its value, so that request() can place it directly after the
// opening brace.
const std::string v1 = R"("protocol":"velmora.plugin/v1")";
const std::string v2 = R"("protocol":"velmora.language/v2")";
std::string request(const std::string& protocol, const std::string& rest) {
    // The comma is always written, so rest must hold at least one member; an empty one would leave
    // invalid JSON.
    return "{" + protocol + "," + rest + "}";
}
const std::string describe_v1 = request(v1, R"("op":"describe")");

// A postPitch handler reporting a text as its diagnostic's message.
std::string reporting(const std::string& expression) {
    // The expression is pasted in as source and evaluated inside the method, so it can use ctx,
    // params and this. The result is a method definition without a trailing comma, ready to be
    // placed in the object literal of a root or a member.
    return "postPitch(ctx, params) { return {diagnostics: [{code: 'r', message: " + expression +
           "}]}; }";
}
// The message is already in the form normalise_timing() leaves, so it fits only answers that have
// been through check().
const std::string perf = R"({"severity":"info","code":"PERF_JS","message":"js_ms"})";
std::string reported(const std::string& messages_json_list) {
    // The answer of a handler that reports, over an empty curve.
    std::string diagnostics;
    // The list is dereferenced without a check, so it must be the text of a valid JSON array.
    json::Value list = *json::parse(messages_json_list);
    for (const json::Value& m : *list.as_array()) {
        // Writing the message back as JSON restores its quotes and escapes, which matters because
        // many messages are JSON texts themselves. The trailing comma is always followed by the
        // timing entry, which comes last.
        diagnostics += R"({"code":"r","message":)" + json::to_compact(m) + "},";
    }
    // The curve is the first buffer put out, hence id 1, and it is there even when the context
    // named no curve.
    return R"({"affectedFrames":0,"diagnostics":[)" + diagnostics + perf +
           R"(],"f0":{"_id":1,"_ref":"Float32Array"}})";
}
const std::string post_pitch_v1 = request(v1, R"("op":"postPitch","context":{})");

TEST(host_prelude_registration, ErrorsAndRepeatedRegistration) {
    // Registration errors are thrown while the entry script runs, so the request in those rows is
    // never reached. A leading dot means relative to the parent: '.a' under 'p' becomes 'p.a', and
    // so clashes with a member written out as 'p.a'. After two registrations the general and the
    // plugin entry points answer for the second, while the language entry point stays with the
    // first. Rows interested in something else send an unknown op, whose answer is short and runs
    // no handler.
    const Row rows[] = {
        {"a wrong revision", "__plugin('2.0', {id: 'p'})", describe_v1,
         "failed: eval pkg: plugin schema mismatch: guest 2.0 engine 1.0.0-rev1"},
        {"no id", "plugin({})", describe_v1,
         "failed: eval pkg: plugin root needs absolute id, got undefined"},
        {"a relative root id", "plugin({id: '.p'})", describe_v1,
         "failed: eval pkg: plugin root needs absolute id, got .p"},
        {"a member id of one dot", "plugin({id: 'p', members: [{id: '.a', members: [{id: '.'}]}]})",
         describe_v1, "failed: eval pkg: empty relative member id under p.a"},
        {"duplicate ids", "plugin({id: 'p', members: [{id: '.a'}, {id: 'p.a'}]})", describe_v1,
         "failed: eval pkg: duplicate package member id: p.a"},
        {"the root's id again", "plugin({id: 'p', members: [{id: 'p'}]})", describe_v1,
         "failed: eval pkg: duplicate package member id: p"},
        {"the revision global and __plugin",
         "__plugin(__VELmoraPluginSchemaRev, {id: 'p', name: __VELmoraPluginSchemaRev})",
         request(v1, R"("op":"unknownOp")"),
         R"({"error":{"code":"unsupported_op","message":"unknownOp"}})",
         "typeof plugin + ' ' + typeof __plugin + ' ' + __VELmoraPluginSchemaRev",
         "function function 1.0.0-rev1"},
        {"registering twice", "plugin({id: 'first'}); plugin({id: 'second'});",
         request(v1, R"("op":"unknownOp")"),
         R"({"error":{"code":"unsupported_op","message":"unknownOp"}})",
         "Promise.all([__velmoraInvoke, __velmoraPluginInvoke, __velmoraLanguageInvoke].map("
         "  (f) => f('{\"protocol\":\"velmora.plugin/v1\",\"op\":\"describe\"}')))"
         ".then((a) => a.map((t) => JSON.parse(t).id).join())",
         "second,second,first"},
        {"plugin returns the root member",
         "globalThis.root = plugin({id: 'p', version: '2', members: [{id: '.a'}]});", describe_v1,
         R"({"protocol":"velmora.plugin/v1","id":"p","version":"2","name":"p","role":"hook","schemaRev":"1.0.0-rev1",
             "ops":["describe"],"capabilities":[],"preservesUnvoiced":true,"controls":[],
             "members":[{"id":"p.a","name":"p.a","role":"hook","order":100,"ops":[],"capabilities":[]}]})",
         "JSON.stringify([Object.keys(root), root.parent === undefined, root._parameterSchema])",
         R"([["id","version","_parameterSchema"],true,[]])"},
        {"only the listed globals", "plugin({id: 'p'})",
         describe_v1.substr(0, 0) + request(v1, R"("op":"x")"),
         R"({"error":{"code":"unsupported_op","message":"x"}})",
         "const before = ['plugin', '__plugin', '__VELmoraPluginSchemaRev', '__loadBuf', "
         "'__clearBufs',"
         " '__getOutBuf', '__clearOutBufs', '__velmoraInvoke', '__velmoraPluginInvoke', "
         "'__velmoraLanguageInvoke'];"
         "Object.getOwnPropertyNames(globalThis).filter((n) => n.startsWith('__') || n === "
         "'plugin')"
         ".filter((n) => !before.includes(n)).join()",
         ""},
    };
    // check() opens a session per row, so ids and globals from one registration cannot disturb the
    // next.
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(host_prelude_member_tree, IdsParentsParamsAndToWire) {
    // The orders 1 to 4 put the members ahead of the root, which has the default 100, so the
    // root's message comes last. The parent follows from the id, not from the nesting: 'p.a.d' is
    // listed beside '.a' but has p.a as its parent, and 'q.c', listed under p, has none.
    const std::string ids_and_parents =
        "plugin({id: 'p', " + reporting("'root:' + String(this.parent)") +
        ", members: [{id: '.a', order: 1, " + reporting("this.id + '<' + this.parent.id") +
        ", members: [{id: '.b', order: 2, " + reporting("this.id + '<' + this.parent.id") +
        "}]}, {id: 'q.c', order: 3, " + reporting("this.id + '<' + String(this.parent)") +
        "}, {id: 'p.a.d', order: 4, " + reporting("this.id + '<' + this.parent.id") + "}]})";
    // Parameters start from the schema in its order, and the config overrides and extends them:
    // the default gain 1, mode "y" over "x", then the extra key. An empty key, a key without a
    // default and an entry that is no object add nothing. this.params has the same content as the
    // argument but is another object. Of _parameterSchema, parameters and controls the first that
    // is an array is used, so {} under parameters falls through to controls; an object with toWire
    // supplies its list through that call.
    const Row rows[] = {
        {"relative ids and parents", ids_and_parents, post_pitch_v1,
         reported(R"(["p.a<p","p.a.b<p.a","q.c<undefined","p.a.d<p.a","root:undefined"])")},
        {"params: config, then the schema default, then extra keys",
         "plugin({id: 'p', parameters: [{key: 'gain', default: 1}, {key: 'mode', default: 'x'}, "
         "{key: ''},"
         " {key: 'absent'}, 'junk'], " +
             reporting(
                 "JSON.stringify([params, Object.keys(this.params), this.params === params])") +
             "})",
         request(v1, R"("op":"postPitch","context":{},"config":{"extra":5,"mode":"y"})"),
         reported(
             R"(["[{\"gain\":1,\"mode\":\"y\",\"extra\":5},[\"gain\",\"mode\",\"extra\"],false]"])")},
        {"params without config",
         "plugin({id: 'p', controls: [{key: 'gain', default: 1}], " +
             reporting("JSON.stringify(this.params)") + "})",
         post_pitch_v1, reported(R"(["{\"gain\":1}"])")},
        {"params and parent are non-enumerable getters",
         "plugin({id: 'p', " +
             reporting("JSON.stringify(['params', 'parent'].map((k) => {"
                       " const d = Object.getOwnPropertyDescriptor(this, k);"
                       " return [typeof d.get, d.enumerable, d.configurable]; }))") +
             "})",
         post_pitch_v1, reported(R"(["[[\"function\",false,true],[\"function\",false,true]]"])")},
        {"the first schema array wins",
         "plugin({id: 'p', _parameterSchema: [{key: 's'}], parameters: [{key: 't'}], controls: "
         "[{key: 'u'}], " +
             reporting("this._parameterSchema[0].key") +
             ", members: [{id: '.m', parameters: {}, controls: [{key: 'v'}], " +
             reporting("this._parameterSchema[0].key") + "}]})",
         post_pitch_v1, reported(R"(["s","v"])")},
        {"toWire on the root and on members",
         "plugin({id: 'p', parameters: {toWire() { return [{key: 'k', default: 2}]; }}, " +
             reporting("JSON.stringify(this.params)") +
             ", members: [{id: '.m', parameters: {toWire: () => [{key: 'j', default: 3}]}, " +
             reporting("JSON.stringify(this.params)") + "}]})",
         post_pitch_v1, reported(R"(["{\"k\":2}","{\"j\":3}"])")},
        {"a member named __proto__ stays a member field",
         "plugin({id: 'p', ['__proto__']: 1, " +
             reporting("String(Object.getPrototypeOf(this) === Object.prototype)") + "})",
         post_pitch_v1, reported(R"(["true"])")},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

std::string describe_answer(const std::string& fields) {
    // Places the fields that do not vary between plugins in front; the caller supplies the rest as
    // bare JSON members without an outer comma.
    return R"({"protocol":"velmora.plugin/v1","schemaRev":"1.0.0-rev1",)" + fields + "}";
}

// A known role is taken as given, and an unknown one such as 'x' is ignored in favour of one
// derived from the handlers. Export handlers give an exporter, import handlers an importer and
// plan or finalize a language, while planPatch alone, or no handler, gives a hook. Members that
// import do not make the root an importer; it stays a hook until it says otherwise. An explicit
// stage, like 'mine', wins over the implied one.
TEST(host_prelude_describe, DescribeObject) {
    // The root's ops are "describe" and then its own and its members' handlers together, in a
    // fixed order and not as written: postPitch before plan in the source still answers plan
    // first. preservesUnvoiced is true unless it is the boolean false, so 'no' leaves it true. In
    // extensions the empty text is dropped, 5 becomes "5", and an emptied list is left out. A
    // control without a group takes the root's name, or its id where there is no name; a
    // groupIndex that is no number becomes 0.
    const Row rows[] = {
        {"ops and capabilities in list order",
         "plugin({id: 'p', name: 'P', version: '1.2.0', onExport() {}, members: ["
         "  {id: '.a', postPitch() {}, plan() {}}, {id: '.b', finalizePatch() {}, import() {}}]})",
         describe_v1, describe_answer(R"("id":"p","version":"1.2.0","name":"P","role":"exporter",
             "ops":["describe","plan","postPitch","finalizePatch","import","onExport"],
             "capabilities":["plan","postPitch","finalizePatch","import","onExport"],
             "members":[
               {"id":"p.a","name":"p.a","role":"language","stage":"post_pitch","order":100,
                "ops":["plan","postPitch"],"capabilities":["plan","postPitch"]},
               {"id":"p.b","name":"p.b","role":"importer","stage":"language.finalize","order":100,
                "ops":["finalizePatch","import"],"capabilities":["finalizePatch","import"]}],
             "preservesUnvoiced":true,"controls":[])")},
        {"role rules and implied stages",
         "plugin({id: 'p', postPitch() {}, members: ["
         "  {id: '.explicit', role: 'exporter', plan() {}}, {id: '.bogus', role: 'x', finalize() "
         "{}},"
         "  {id: '.pre', preImport() {}}, {id: '.on', onImport() {}}, {id: '.ex', export() {}},"
         "  {id: '.plan', planPatch() {}, stage: 'mine'}, {id: '.none', name: 'None', order: 7}]})",
         describe_v1,
         describe_answer(
             R"("id":"p","version":"0.1.0","name":"p","role":"hook","stage":"post_pitch",
             "ops":["describe","plan","finalize","postPitch","planPatch","preImport","onImport","export"],
             "capabilities":["plan","finalize","postPitch","planPatch","preImport","onImport","export"],
             "members":[
               {"id":"p.explicit","name":"p.explicit","role":"exporter","order":100,"ops":["plan"],"capabilities":["plan"]},
               {"id":"p.bogus","name":"p.bogus","role":"language","order":100,"ops":["finalize"],"capabilities":["finalize"]},
               {"id":"p.pre","name":"p.pre","role":"importer","order":100,"ops":["preImport"],"capabilities":["preImport"]},
               {"id":"p.on","name":"p.on","role":"importer","order":100,"ops":["onImport"],"capabilities":["onImport"]},
               {"id":"p.ex","name":"p.ex","role":"exporter","order":100,"ops":["export"],"capabilities":["export"]},
               {"id":"p.plan","name":"p.plan","role":"hook","stage":"mine","order":100,"ops":["planPatch"],"capabilities":["planPatch"]},
               {"id":"p.none","name":"None","role":"hook","order":7,"ops":[],"capabilities":[]}],
             "preservesUnvoiced":true,"controls":[])")},
        {"a language root has no implied stage",
         "plugin({id: 'p', role: 'language', postPitch() {}, preservesUnvoiced: false})",
         describe_v1, describe_answer(R"("id":"p","version":"0.1.0","name":"p","role":"language",
             "ops":["describe","postPitch"],"capabilities":["postPitch"],"members":[],
             "preservesUnvoiced":false,"controls":[])")},
        {"a root without handlers over importers is a hook",
         "plugin({id: 'p', members: [{id: '.mid', onImport() {}, extensions: ['mid', '', 5]},"
         " {id: '.x', import() {}, extensions: ['']}]})",
         describe_v1, describe_answer(R"("id":"p","version":"0.1.0","name":"p","role":"hook",
             "ops":["describe","onImport","import"],"capabilities":["onImport","import"],
             "members":[
               {"id":"p.mid","name":"p.mid","role":"importer","order":100,"ops":["onImport"],"capabilities":["onImport"],
                "extensions":["mid","5"]},
               {"id":"p.x","name":"p.x","role":"importer","order":100,"ops":["import"],"capabilities":["import"]}],
             "preservesUnvoiced":true,"controls":[])")},
        {"and an importer once the root says so",
         "plugin({id: 'p', role: 'importer', preservesUnvoiced: 'no', members: [{id: '.mid', "
         "onImport() {}}]})",
         describe_v1, describe_answer(R"("id":"p","version":"0.1.0","name":"p","role":"importer",
             "ops":["describe","onImport"],"capabilities":["onImport"],
             "members":[{"id":"p.mid","name":"p.mid","role":"importer","order":100,"ops":["onImport"],"capabilities":["onImport"]}],
             "preservesUnvoiced":true,"controls":[])")},
        {"preservesUnvoiced true", "plugin({id: 'p', preservesUnvoiced: true})", describe_v1,
         describe_answer(R"("id":"p","version":"0.1.0","name":"p","role":"hook","ops":["describe"],
             "capabilities":[],"members":[],"preservesUnvoiced":true,"controls":[])")},
        {"controls are decorated",
         "plugin({id: 'p', name: 'Root', parameters: [{key: 'a', group: 'G', groupIndex: 2, "
         "stages: ['x']},"
         " {key: 'b', groupIndex: 'x', stages: 'y'}]})",
         describe_v1,
         describe_answer(
             R"("id":"p","version":"0.1.0","name":"Root","role":"hook","ops":["describe"],
             "capabilities":[],"members":[],"preservesUnvoiced":true,
             "controls":[{"key":"a","group":"G","groupIndex":2,"stages":["x"]},
                         {"key":"b","group":"Root","groupIndex":0,"stages":[]}])")},
        {"a control's group falls back to the root id", "plugin({id: 'p', controls: [{key: 'a'}]})",
         describe_v1,
         describe_answer(R"("id":"p","version":"0.1.0","name":"p","role":"hook","ops":["describe"],
             "capabilities":[],"members":[],"preservesUnvoiced":true,
             "controls":[{"key":"a","group":"p","groupIndex":0,"stages":[]}])")},
        {"the language protocol wraps the answer", "plugin({id: 'p'})",
         request(v2, R"("op":"describe")"),
         R"({"kind":"ok","value":)" +
             describe_answer(
                 R"("id":"p","version":"0.1.0","name":"p","role":"hook","ops":["describe"],
             "capabilities":[],"members":[],"preservesUnvoiced":true,"controls":[])") +
             "}"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(host_prelude_describe, TheHostReadsTheAnswer) {
    // The object is left open so that each case can finish it: the first adds a cacheScope, the
    // second closes it at once.
    const std::string control =
        "{key: 'gain', label: 'Gain', type: 'number', default: 1, min: 0, max: 2";
    struct Case {
        std::string entry;
        // Whether the host's reader should accept the answer. The prelude answers in both cases;
        // the difference lies in what plugin::parse_response makes of it.
        bool reads;
    };
    const Case cases[] = {
        {"plugin({id: 'p', name: 'P', postPitch() {}, parameters: [" + control +
             ", cacheScope: 'f0_and_later'}],"
             " members: [{id: '.m', onExport() {}, extensions: ['txt']}]})",
         true},
        {"plugin({id: 'p', parameters: [" + control + "}]})", false},
    };
    for (const Case& c : cases) {
        GuestSession session = open_prelude_session();
        const std::string answer = invoke(session, c.entry, describe_v1);
        auto parsed = plugin::parse_response(answer);
        // An answer can parse and still not be a describe answer, so both are asked before the
        // pointer is used below.
        const bool reads = parsed && parsed->describe() != nullptr;
        EXPECT_EQ(reads, c.reads) << answer;
        // The details belong to the first case, the one expected to be readable.
        if (reads) {
            const plugin::PluginDescribe& d = *parsed->describe();
            EXPECT_EQ(d.id, "p");
            EXPECT_EQ(d.role, plugin::PackageRole::Hook);
            EXPECT_EQ(d.stage, plugin::PluginStage::PostPitch);
            // ASSERT, because the next line indexes the list.
            ASSERT_EQ(d.controls.size(), 1u);
            // The control names no group, so this is the root's name filled in by the prelude and
            // carried through the host's reader.
            EXPECT_EQ(d.controls[0].group, "P");
            ASSERT_EQ(d.members.size(), 1u);
            EXPECT_EQ(d.members[0].role, plugin::PackageRole::Exporter);
            EXPECT_EQ(d.members[0].extensions, std::vector<std::string>{"txt"});
            EXPECT_TRUE(d.offers_post_pitch());
        }
    }
}

TEST(host_prelude_dispatch, Refusals) {
    // The root's handler throws "ran", so a request that should be refused but reaches it would
    // answer with an exception in place of the refusal. The member has no handlers and serves as a
    // target without the op.
    const std::string throwing =
        "plugin({id: 'p', postPitch() { throw new Error('ran'); }, members: [{id: '.m'}]})";
    // The checks run in the order protocol, op, handler. An op is looked up among the known names
    // alone, so "toString" is refused although every object inherits it. Naming a target does not
    // fall back to the root when the target lacks the op. A thrown value becomes its message or
    // its text, or the word "exception" when making that text throws too. Invalid request JSON and
    // the budget's interruption are not turned into answers; they fail the call itself.
    const Row rows[] = {
        {"bad protocol", throwing,
         R"({"protocol":"velmora.plugin/v9","op":"postPitch","context":{}})",
         R"({"error":{"code":"bad_protocol","message":"velmora.plugin/v9"}})"},
        {"no protocol", throwing, R"({"op":"postPitch"})",
         R"({"error":{"code":"bad_protocol","message":"undefined"}})"},
        {"a request that is no object", throwing, "[1]",
         R"({"error":{"code":"bad_protocol","message":"undefined"}})"},
        {"an unknown op", throwing, request(v1, R"("op":"render")"),
         R"({"error":{"code":"unsupported_op","message":"render"}})"},
        {"an inherited name is no op", throwing, request(v1, R"("op":"toString")"),
         R"({"error":{"code":"unsupported_op","message":"toString"}})"},
        {"a target without the op", throwing,
         request(v1, R"("op":"postPitch","target":"p.m","context":{})"),
         R"({"error":{"code":"unsupported_op","message":"postPitch not implemented by p.m"}})"},
        {"an unknown target", throwing, request(v1, R"("op":"plan","target":"p.zz")"),
         R"({"error":{"code":"unsupported_op","message":"plan not implemented by p.zz"}})"},
        {"no handler", throwing, request(v1, R"("op":"plan")"),
         R"({"error":{"code":"unsupported_op","message":"plan not implemented"}})"},
        {"a thrown Error", throwing, post_pitch_v1,
         R"({"error":{"code":"exception","message":"ran"}})"},
        {"a thrown text", "plugin({id: 'p', postPitch() { throw 'a text'; }})", post_pitch_v1,
         R"({"error":{"code":"exception","message":"a text"}})"},
        {"a thrown value whose text throws",
         "plugin({id: 'p', postPitch() { throw {toString() { throw new Error('again'); }}; }})",
         post_pitch_v1, R"({"error":{"code":"exception","message":"exception"}})"},
        {"an error thrown while exporting a cyclic answer",
         "plugin({id: 'p', postPitch() { const o = {}; o.self = o; return {diagnostics: [o]}; }})",
         post_pitch_v1, R"({"error":{"code":"exception","message":"stack overflow"}})"},
        {"a request that is not JSON", throwing, "{not json", "failed: expecting property name"},
        {"the budget's interruption passes through",
         "plugin({id: 'p', postPitch() { for (;;) {} }})", post_pitch_v1, "failed: interrupted"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(host_prelude_post_pitch, Handlers) {
    // Fills the ids 1 and 2 that the requests below refer to. It has to run in the entry script,
    // before the call that resolves the references.
    const std::string load =
        "__loadBuf('Float32Array', 1, new Float32Array([100, 200, 300]));"
        "__loadBuf('Float32Array', 2, new Float32Array([1, 2, 3]));";
    // The id 99 is never loaded, so the handler sees extra as the plain reference object.
    const std::string request_f0 = request(
        v1,
        R"("op":"postPitch","context":{"f0":{"_id":1,"_ref":"Float32Array"},"frameMs":10,)"
        R"("scoreF0":{"_id":2,"_ref":"Float32Array"},"extra":{"_id":99,"_ref":"Float32Array"}})");
    const std::string f0_1 = R"("f0":{"_id":1,"_ref":"Float32Array"})";
    // The answer carries just a reference to the curve; its values have to be fetched from the
    // output table.
    const std::string curve = "Array.from(__getOutBuf(1)).join()";
    // Handlers run by ascending order, and an order that is no number counts as 100; equal orders
    // keep the root ahead of its members, which gives b, root, a. Each handler sees the curve the
    // previous one left. Four 16-bit values are eight bytes and are read as two floats. Output ids
    // continue across calls: the first answer uses 1 and 2, the next has its curve at 3 and its
    // bytes at 4, shown as "43", and after __clearOutBufs the count restarts, giving "21".
    const Row rows[] = {
        {"orders 100, 100 and 50",
         "plugin({id: 'p', " + reporting("'root'") + ", members: [{id: '.a', order: 'x', " +
             reporting("'a'") + "}, {id: '.b', order: 50, " + reporting("'b'") + "}]})",
         post_pitch_v1, reported(R"(["b","root","a"])")},
        {"a target runs that member alone",
         "plugin({id: 'p', " + reporting("'root'") + ", members: [{id: '.b', order: 50, " +
             reporting("'b'") + "}]})",
         request(v1, R"("op":"postPitch","target":"p","context":{})"), reported(R"(["root"])")},
        {"a returned Float32Array",
         load + "plugin({id: 'p', postPitch(ctx) { return new Float32Array([7, 8]); }})",
         request_f0, R"({"affectedFrames":0,"diagnostics":[)" + perf + "]," + f0_1 + "}", curve,
         "7,8"},
        {"a returned array", load + "plugin({id: 'p', postPitch(ctx) { return [1.5, '2']; }})",
         request_f0, R"({"affectedFrames":0,"diagnostics":[)" + perf + "]," + f0_1 + "}", curve,
         "1.5,2"},
        {"a returned object with f0 and diagnostics",
         load +
             "plugin({id: 'p', postPitch(ctx) { return {f0: Array.from(ctx.scoreF0), diagnostics: "
             "[{code: 'x'}]}; },"
             " members: [{id: '.m', postPitch(ctx) { return {f0: ctx.f0, diagnostics: []}; }}]})",
         request_f0,
         R"({"affectedFrames":0,"diagnostics":[{"code":"x"},)" + perf + "]," + f0_1 + "}", curve,
         "1,2,3"},
        {"another result changes nothing",
         load + "plugin({id: 'p', postPitch(ctx) { return 5; }, members: [{id: '.m', postPitch() { "
                "return 'x'; }}]})",
         request_f0, R"({"affectedFrames":0,"diagnostics":[)" + perf + "]," + f0_1 + "}", curve,
         "100,200,300"},
        {"an in-place change",
         load + "plugin({id: 'p', postPitch(ctx, params) { ctx.f0[0] = params.to; }})",
         request(
             v1,
             R"("op":"postPitch","config":{"to":5},"context":{"f0":{"_id":1,"_ref":"Float32Array"}})"),
         R"({"affectedFrames":0,"diagnostics":[)" + perf + "]," + f0_1 + "}",
         "Array.from(__getOutBuf(1)).join() + ' ' + (__getOutBuf(2) === undefined)",
         "5,200,300 true"},
        {"the context copy and the references",
         load + "plugin({id: 'p', " +
             reporting("JSON.stringify([ctx.frameMs, ctx.f0 instanceof Float32Array, "
                       "Array.from(ctx.scoreF0), ctx.extra])") +
             "})",
         request_f0, reported(R"(["[10,true,[1,2,3],{\"_id\":99,\"_ref\":\"Float32Array\"}]"])")},
        {"curves from arrays and other views",
         "__loadBuf('x', 1, new Uint16Array([1, 2, 3, 4]));" + std::string("plugin({id: 'p', ") +
             reporting("JSON.stringify([Array.from(ctx.scoreF0), ctx.f0.length])") + "})",
         request(v1, R"("op":"postPitch","context":{"f0":{"_id":1,"_ref":"x"},"scoreF0":[1,2]})"),
         reported(R"(["[[1,2],2]"])")},
        {"output ids count on and restart after __clearOutBufs",
         load + "plugin({id: 'p', postPitch(ctx) { return {f0: [1], diagnostics: [{b: new "
                "Uint8Array(1)}]}; }})",
         request_f0,
         R"({"affectedFrames":0,"diagnostics":[{"b":{"_id":2,"_ref":"Uint8Array"}},)" + perf +
             R"(],"f0":{"_id":1,"_ref":"Float32Array"}})",
         "const inv = __velmoraInvoke; const req = "
         "'{\"protocol\":\"velmora.plugin/v1\",\"op\":\"postPitch\"}';"
         "inv(req).then((a) => { __clearOutBufs(); return inv(req).then((b) => [a, b].map((t) =>"
         " JSON.stringify(JSON.parse(t).diagnostics[0].b._id) + JSON.parse(t).f0._id).join()); })",
         "43,21"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(host_prelude_language, PlanAndFinalize) {
    struct Envelope {
        const char* result;  // the handler's result
        std::string v1;      // answer under the plugin protocol
        std::string v2;      // answer under the language protocol
    };
    // A failed kind becomes an error under the plugin protocol, with the kind standing in for a
    // message that is missing or no text; the language protocol passes the envelope on unchanged,
    // even with message 7. The value of an ok envelope is likewise untouched there, while the
    // plugin protocol wraps a value without phonePlan into one with empty diagnostics. Bare
    // results differ by shape: {phones: [3]} stays as it is under the language protocol, but an
    // array or an object with an unknown kind is wrapped.
    const Envelope envelopes[] = {
        {"{kind: 'unsupported', message: 'no such language'}",
         R"({"error":{"code":"unsupported","message":"no such language"}})",
         R"({"kind":"unsupported","message":"no such language"})"},
        {"{kind: 'malformed'}", R"({"error":{"code":"malformed","message":"malformed"}})",
         R"({"kind":"malformed"})"},
        {"{kind: 'incompatible_schema', message: 7}",
         R"({"error":{"code":"incompatible_schema","message":"incompatible_schema"}})",
         R"({"kind":"incompatible_schema","message":7})"},
        {"{kind: 'runtime', message: 'boom'}", R"({"error":{"code":"runtime","message":"boom"}})",
         R"({"kind":"runtime","message":"boom"})"},
        {"{kind: 'ok', value: {phonePlan: [1], diagnostics: []}}",
         R"({"phonePlan":[1],"diagnostics":[]})",
         R"({"kind":"ok","value":{"phonePlan":[1],"diagnostics":[]}})"},
        {"{kind: 'ok', value: [1]}", R"({"phonePlan":[1],"diagnostics":[]})",
         R"({"kind":"ok","value":[1]})"},
        {"{kind: 'ok', value: {other: 1}}", R"({"phonePlan":{"other":1},"diagnostics":[]})",
         R"({"kind":"ok","value":{"other":1}})"},
        {"{phonePlan: [2], extra: 1}", R"({"phonePlan":[2],"extra":1})",
         R"({"kind":"ok","value":{"phonePlan":[2],"extra":1}})"},
        {"{phones: [3]}", R"({"phonePlan":{"phones":[3]},"diagnostics":[]})",
         R"({"kind":"ok","value":{"phones":[3]}})"},
        {"{kind: 'other'}", R"({"phonePlan":{"kind":"other"},"diagnostics":[]})",
         R"({"kind":"ok","value":{"phonePlan":{"kind":"other"},"diagnostics":[]}})"},
        {"[4, 5]", R"({"phonePlan":[4,5],"diagnostics":[]})",
         R"({"kind":"ok","value":{"phonePlan":[4,5],"diagnostics":[]}})"},
    };
    for (const Envelope& e : envelopes) {
        const std::string entry =
            std::string("plugin({id: 'p', plan(track, params) { return ") + e.result + "; }})";
        // The handler's result doubles as the row's label, so a mismatch shows the expression that
        // caused it.
        check({e.result, entry, request(v1, R"("op":"plan","track":{})"), e.v1});
        check({e.result, entry, request(v2, R"("op":"plan","track":{})"), e.v2});
    }
    // The root's plan runs before a member's even when the member has the lower order; without
    // one, the lowest order decides, so b with 1 is chosen over a with 100. The patch ops run all
    // their handlers over one context: the root extends phonePlan from ["a"] to two entries, the
    // member adds 10 to that length and gives 12, and the diagnostics are joined. Fields that no
    // one defined stay out of the answer, so finalizePatch over an empty context gives diagnostics
    // alone.
    const Row rows[] = {
        {"plan gets the track and the params",
         "plugin({id: 'p', parameters: [{key: 'k', default: 1}], plan(track, params) {"
         " return {phonePlan: {track, params}, diagnostics: []}; }})",
         request(v1, R"("op":"plan","track":{"notes":[]})"),
         R"({"phonePlan":{"track":{"notes":[]},"params":{"k":1}},"diagnostics":[]})"},
        {"the root's plan first",
         "plugin({id: 'p', plan() { return 'root'; }, members: [{id: '.m', order: 1, plan() { "
         "return 'm'; }}]})",
         request(v1, R"("op":"plan")"), R"({"phonePlan":"root","diagnostics":[]})"},
        {"else the first member in plan order",
         "plugin({id: 'p', members: [{id: '.a', plan() { return 'a'; }}, {id: '.b', order: 1, "
         "plan() { return 'b'; }}]})",
         request(v1, R"("op":"plan")"), R"({"phonePlan":"b","diagnostics":[]})"},
        {"finalize: timingEdits default to an empty list",
         "plugin({id: 'p', finalize(plan, edits) { return {engineScore: {plan, edits}, "
         "diagnostics: []}; }})",
         request(v1, R"("op":"finalize","plan":{"phones":[]})"),
         R"({"engineScore":{"plan":{"phones":[]},"edits":[]},"diagnostics":[]})"},
        {"finalize: given timingEdits",
         "plugin({id: 'p', finalize(plan, edits) { return {rows: edits}; }})",
         request(v2, R"("op":"finalize","plan":{},"timingEdits":[{"phoneId":"p1"}])"),
         R"({"kind":"ok","value":{"rows":[{"phoneId":"p1"}]}})"},
        {"finalize: anything else is the engine score",
         "plugin({id: 'p', finalize(plan, edits) { return 'score'; }})",
         request(v1, R"("op":"finalize","plan":{})"),
         R"({"engineScore":"score","diagnostics":[]})"},
        {"finalize: a failed envelope",
         "plugin({id: 'p', finalize() { return {kind: 'runtime'}; }})",
         request(v1, R"("op":"finalize","plan":{})"),
         R"({"error":{"code":"runtime","message":"runtime"}})"},
        {"planPatch and finalizePatch chain their handlers",
         "plugin({id: 'p', planPatch(ctx) { return {phonePlan: ctx.phonePlan.concat(['p']), "
         "diagnostics: ['d1']}; },"
         " members: [{id: '.m', planPatch(ctx, params) { return {engineScore: ctx.phonePlan.length "
         "+ params.n,"
         " diagnostics: ['d2']}; }}]})",
         request(
             v1,
             R"("op":"planPatch","config":{"n":10},"context":{"phonePlan":["a"],"timingEdits":[]})"),
         R"({"diagnostics":["d1","d2"],"phonePlan":["a","p"],"engineScore":12,"timingEdits":[]})"},
        {"finalizePatch answers only what is defined",
         "plugin({id: 'p', finalizePatch(ctx) { return 5; }})",
         request(v1, R"("op":"finalizePatch","context":{})"), R"({"diagnostics":[]})"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// The answer is written straight from the handler's value when copying it
// would change nothing the text shows, and from the copy otherwise. Each
// value is answered twice, once in a plain object (the path that may skip
// the copy) and once in a class instance (which is always copied, and its
// values with it); both texts must be exactly the copy's.
TEST(host_prelude_language, AnswerTextsAsCopied) {
    struct Case {
        const char* what;
        std::string value;     // a JavaScript expression
        std::string expected;  // the phonePlan's text in the answer
    };
    // Builds the JavaScript source and the expected JSON side by side. Each step opens an object
    // and an array, so depth counts pairs of levels: 1 gives {a: [1]} and {"a":[1]}.
    const auto nested = [](int depth) {
        std::string value;
        std::string text;
        for (int i = 0; i < depth; ++i) {
            value += "{a: [";
            text += R"({"a":[)";
        }
        value += "1";
        text += "1";
        for (int i = 0; i < depth; ++i) {
            value += "]}";
            text += "]}";
        }
        return std::pair{value, text};
    };
    // Seven pairs make the 14 levels and ten pairs the 20 levels named in the rows.
    const auto [shallow, shallow_text] = nested(7);
    const auto [deep, deep_text] = nested(10);
    // The copy takes own enumerable properties, so getters and toJSON on a prototype vanish and a
    // Date turns into {}. An object's own enumerable toJSON is copied with the rest and then
    // answers "J", but a hidden one, or one set on an array, is lost. Typed arrays become
    // references numbered in the order they are met. The counting getter must give 1: checking the
    // value by reading it and then reading it again to write it would give 2.
    const Case cases[] = {
        // Plain values: objects over Object.prototype, arrays, primitives.
        {"numbers, texts and literals",
         R"([0, -0, 1.5, 1e21, NaN, -Infinity, "a\"\n\u00e9\ud800", true, null])",
         R"([0,0,1.5,1e+21,null,null,"a\"\né\ud800",true,null])"},
        {"key order, integer keys first", "{b: 1, 2: 2, a: {y: 1, x: 2}, 1: 3}",
         R"({"1":3,"2":2,"b":1,"a":{"y":1,"x":2}})"},
        {"an own __proto__ key", R"(JSON.parse('{"__proto__":{"a":1},"b":2}'))",
         R"({"__proto__":{"a":1},"b":2})"},
        {"undefined, functions and symbols",
         "{u: undefined, f() {}, s: Symbol('s'), a: [undefined, "
         "function () {}, Symbol('t')], n: null}",
         R"({"a":[null,null,null],"n":null})"},
        {"holes and an array's named property", "Object.assign([1, , 3], {named: 4})",
         "[1,null,3]"},
        {"a hidden property", "Object.defineProperty({a: 1}, 'hidden', {value: 2})", R"({"a":1})"},
        {"a shared subtree", "(() => { const s = {k: [1]}; return [s, {s}]; })()",
         R"([{"k":[1]},{"s":{"k":[1]}}])"},
        {"an own enumerable toJSON", "{a: 1, toJSON() { return 'J'; }}", R"("J")"},
        {"14 levels deep", shallow, shallow_text},
        {"20 levels deep", deep, deep_text},
        // What the copy changes.
        {"typed arrays and a buffer",
         "{f: new Float32Array([1]), u: [new Uint8Array(2)], b: new ArrayBuffer(4)}",
         R"({"f":{"_ref":"Float32Array","_id":1},"u":[{"_ref":"Uint8Array","_id":2}],)"
         R"("b":{"_ref":"ArrayBuffer","_id":3}})"},
        {"a class instance with toJSON",
         "new (class { constructor() { this.a = 1; } toJSON() { return 'J'; } })()", R"({"a":1})"},
        {"a getter on a class's prototype",
         "new (class { constructor() { this.a = 1; } get b() { return 2; } })()", R"({"a":1})"},
        {"a Date, a Map and a boxed number",
         "[new Date(0), new Map([[1, 2]]), new Number(3), new String('ab')]",
         R"([{},{},{},{"0":"a","1":"b"}])"},
        {"an object without a prototype", "Object.assign(Object.create(null), {a: new Date(0)})",
         R"({"a":{}})"},
        {"a getter read once", "(() => { let n = 0; return {get n() { return ++n; }}; })()",
         R"({"n":1})"},
        {"an array's own toJSON", "Object.assign([1, 2], {toJSON() { return 'J'; }})", "[1,2]"},
        {"a hidden toJSON", "Object.defineProperty({a: 1}, 'toJSON', {value() { return 'J'; }})",
         R"({"a":1})"},
    };
    // The request's track picks the path: with copied set, the same plan is returned inside an
    // Answer instance, otherwise inside a plain object.
    const std::string entry =
        "class Answer { constructor(plan) { this.phonePlan = plan; this.diagnostics = []; } }\n"
        "plugin({id: 'p', plan(track) { const plan = (VALUE);"
        " return track.copied ? new Answer(plan) : {phonePlan: plan, diagnostics: []}; }});";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = entry;
        // VALUE occurs once in the template and is five characters long; the search runs before
        // the insertion, so nothing in the inserted value can be mistaken for it.
        script.replace(script.find("VALUE"), 5, c.value);
        for (const char* track : {R"({"copied":false})", R"({"copied":true})"}) {
            SCOPED_TRACE(track);
            // A new session for each path lets output ids start at 1 both times, so the same
            // expected text serves both.
            GuestSession session = open_prelude_session();
            // Unlike check(), this compares the raw text, so key order, number format and escapes
            // all count: a difference that parsing would hide fails here.
            EXPECT_EQ(
                invoke(session, script,
                       request(v2, std::string(R"("op":"plan","track":)") + track)),
                R"({"kind":"ok","value":{"phonePlan":)" + c.expected + R"(,"diagnostics":[]}})");
        }
    }
}

// A cycle is copied until the stack overflows, as it always was, and that
// is the answer.
TEST(host_prelude_language, ACycleIsAnException) {
    // The cycle runs through an object and an array, so both kinds of container are followed. The
    // overflow is caught and answered, not reported as a failed call, and it has the error form
    // even under the language protocol.
    GuestSession session = open_prelude_session();
    EXPECT_EQ(
        invoke(session, "plugin({id: 'p', plan() { const a = {n: 1}; a.self = [a]; return a; }});",
               request(v2, R"("op":"plan","track":{})")),
        R"({"error":{"code":"exception","message":"stack overflow"}})");
}

TEST(host_prelude_import_export, ProjectsFilesAndHooks) {
    // The content is given as text, from which the file wrapper has to derive bytes: "hey" has
    // size 3 and the bytes 104, 101, 121.
    const std::string import_request = request(
        v1, R"("op":"onImport","context":{"content":"hey","filename":"in.txt","format":"f"})");
    // Track ids count from tr_1, and a channel not given is the track's position from 0, so the
    // third track gets 2; getTrack takes an id or a position. Without a handler result the
    // project's tracks are the answer. Otherwise a tracks list is used as it is, and a single
    // track, a text or an object without tracks is wrapped into a list. A wrapper over a view of
    // two bytes in a four-byte buffer gives an ArrayBuffer of two, not the whole backing store.
    // Dialog calls fall back to empty results when no host hook is defined.
    const Row rows[] = {
        {"tracks, channels and getTrack",
         "plugin({id: 'p', onImport(ctx) { const p = ctx.project; p.addTrack({name: 'A', castId: "
         "'c'});"
         " const t = p.addTrack({name: 'B', channel: 7}); t.addNote({pitch: 60}); "
         "t.addNote({pitch: 62});"
         " p.addTrack(); return {diagnostics: [p.getTrack('tr_2').name, p.getTrack(0).name, "
         "String(p.getTrack(9))]};"
         " }})",
         import_request,
         R"({"tracks":[{"id":"tr_1","name":"A","channel":0,"castId":"c","notes":[]},
                       {"id":"tr_2","name":"B","channel":7,"notes":[{"pitch":60},{"pitch":62}]},
                       {"id":"tr_3","channel":2,"notes":[]}],
             "diagnostics":["B","A","undefined"]})"},
        {"cleared tracks restart the ids",
         "plugin({id: 'p', onImport(ctx) { const p = ctx.project; p.addTrack({}); p.clearTracks();"
         " p.addTrack({}).clearNotes(); }})",
         import_request, R"({"tracks":[{"id":"tr_1","channel":0,"notes":[]}],"diagnostics":[]})"},
        {"the result's tracks",
         "plugin({id: 'p', onImport() { return {tracks: [1], diagnostics: ['d']}; }})",
         import_request, R"({"tracks":[1],"diagnostics":["d"]})"},
        {"the result's track", "plugin({id: 'p', onImport() { return {track: {a: 1}}; }})",
         import_request, R"({"tracks":[{"a":1}],"diagnostics":[]})"},
        {"an array result", "plugin({id: 'p', async onImport() { return [{a: 2}]; }})",
         import_request, R"({"tracks":[{"a":2}],"diagnostics":[]})"},
        {"another result", "plugin({id: 'p', onImport() { return 'x'; }})", import_request,
         R"({"tracks":["x"],"diagnostics":[]})"},
        {"an object without tracks is one track",
         "plugin({id: 'p', onImport() { return {name: 'T', diagnostics: ['d']}; }})",
         import_request, R"({"tracks":[{"name":"T","diagnostics":["d"]}],"diagnostics":["d"]})"},
        {"no result", "plugin({id: 'p', onImport() {}})", import_request,
         R"({"tracks":[],"diagnostics":[]})"},
        {"import is preferred to onImport",
         "plugin({id: 'p', members: [{id: '.m', import() { return ['import']; }, onImport() { "
         "return ['on']; }}]})",
         request(v1, R"("op":"import","context":{})"), R"({"tracks":["import"],"diagnostics":[]})"},
        {"a file wrapper from content",
         "plugin({id: 'p', async onImport(ctx) { const f = ctx.file;"
         " return {tracks: [], diagnostics: [f.name, f.size, f.readText(), "
         "Array.from(f.readBytes()),"
         " f.arrayBuffer().byteLength, ctx.format]}; }})",
         import_request, R"({"tracks":[],"diagnostics":["in.txt",3,"hey",[104,101,121],3,"f"]})"},
        {"a file wrapper from bytes",
         "__loadBuf('Uint8Array', 1, new Uint8Array([0, 104, 105, 0]).subarray(1, 3));"
         "plugin({id: 'p', onImport(ctx) { const f = ctx.file;"
         " const b = f.arrayBuffer(); return {tracks: [], diagnostics: [f.name, f.size, "
         "f.readText(), b.byteLength,"
         " b !== f.readBytes().buffer]}; }})",
         request(
             v1,
             R"("op":"onImport","context":{"file":{"name":"a.bin","bytes":{"_id":1,"_ref":"Uint8Array"}}})"),
         R"({"tracks":[],"diagnostics":["a.bin",2,"hi",2,true]})"},
        {"a file wrapper from data",
         "plugin({id: 'p', onImport(ctx) { return {tracks: [], diagnostics: [ctx.file.name, "
         "ctx.file.readText()]}; }})",
         request(v1, R"("op":"onImport","context":{"file":{"filename":"d.txt","data":[111,107]}})"),
         R"({"tracks":[],"diagnostics":["d.txt","ok"]})"},
        {"the request is the context when it has none",
         "plugin({id: 'p', preImport(ctx) { return {name: ctx.file.name, op: ctx.op, text: "
         "ctx.file.readText()}; }})",
         request(v1, R"("op":"preImport","content":"c","name":"n.txt")"),
         R"({"name":"n.txt","op":"preImport","text":"c"})"},
        {"preImport and postImport without a result",
         "plugin({id: 'p', preImport() {}, postImport() { return null; }})",
         request(v1, R"("op":"postImport","context":{"tracks":[]})"), R"({})"},
        {"the four fallbacks",
         "plugin({id: 'p', async onImport(ctx) { return {tracks: [], diagnostics: [await "
         "ctx.openFile({}),"
         " await ctx.openFiles(), await ctx.openDialog(), String(await ctx.writeFile('a', 'b'))]}; "
         "}})",
         import_request, R"({"tracks":[],"diagnostics":[null,[],{},"undefined"]})"},
        {"host hooks, awaited",
         "globalThis.__velmoraHostOpenFileDialog = async (o) => o.multiple"
         "  ? [{name: 'one', content: 'x'}, {name: 'two', content: 'yz'}] : {name: 'only', "
         "content: 'abc'};"
         "globalThis.__velmoraHostOpenDialog = async (o) => ({asked: o});"
         "globalThis.__velmoraHostWriteFile = (a, b) => Promise.resolve(a + '=' + b);"
         "plugin({id: 'p', async onImport(ctx) { const one = await ctx.openFile({title: 't'});"
         " const many = await ctx.openFiles({});"
         " return {tracks: [], diagnostics: [one.name, one.readText(), many.map((f) => f.name + "
         "':' + f.size),"
         " await ctx.openDialog(), await ctx.openDialog({k: 1}), await ctx.writeFile('a', 'b')]}; "
         "}})",
         import_request,
         R"({"tracks":[],"diagnostics":["only","abc",["one:1","two:2"],{"asked":{}},{"asked":{"k":1}},"a=b"]})"},
        {"a text export", "plugin({id: 'p', onExport(ctx) { return 'text of ' + ctx.format; }})",
         request(v1, R"("op":"onExport","context":{"format":"f","tracks":[]})"),
         R"({"content":"text of f","diagnostics":[]})"},
        {"another export result",
         "plugin({id: 'p', members: [{id: '.m', async export(ctx) { return {bytes: [1, 2], w: "
         "typeof ctx.writeFile,"
         " d: typeof ctx.openDialog}; }}]})",
         request(v1, R"("op":"export","context":{})"),
         R"({"bytes":[1,2],"w":"function","d":"function"})"},
    };
    // The host hooks are set as globals by an entry script, so the fallback row depends on check()
    // giving it a session without them.
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(host_prelude_buffers, LoadBufKinds) {
    // Writes each entry as its constructor's name and contents. The typeof test comes before the
    // in operator because "in" throws on a primitive, and the text "kept" has a length as well.
    const std::string show = "plugin({id: 'p', " +
                             reporting(
                                 "JSON.stringify(['a', 'b', 'c', 'd', 'e'].map((k) => ctx[k] && "
                                 "ctx[k].constructor.name + ':' +"
                                 " (typeof ctx[k] === 'object' && 'length' in ctx[k] ? "
                                 "Array.from(ctx[k]).join(' ') : String(ctx[k]))))") +
                             "})";
    // The ids may be numbers or texts, and the kind named in a reference need not be one of the
    // typed arrays.
    const std::string refs = request(
        v1,
        R"("op":"postPitch","context":{"a":{"_id":1,"_ref":"Float32Array"},"b":{"_id":"two","_ref":"Uint8Array"},)"
        R"("c":{"_id":3,"_ref":"Float32Array"},"d":{"_id":4,"_ref":"Uint8Array"},"e":{"_id":5,"_ref":"x"}})");
    // The kind named when loading decides how the bytes are read, not the view passed in: twelve
    // bytes from a Uint8Array come back as the floats 3, 4 and 5, and the 16-bit value 258, which
    // is 0x0102, as the bytes 2 and 1 in little-endian order. A value under another kind is kept
    // as it is. After __clearBufs an earlier id no longer resolves, so id 4 reaches the handler as
    // the reference object, while id 1, loaded again, shows its new values.
    const Row rows[] = {
        {"kinds and reinterpretation",
         "__loadBuf('Float32Array', 1, new Float32Array([1.5, 2]).buffer);"
         "__loadBuf('Uint8Array', 'two', new Uint8Array([1, 2]).buffer);"
         "__loadBuf('Float32Array', 3, new Uint8Array(new Float32Array([3, 4, 5]).buffer));"
         "__loadBuf('Uint8Array', 4, new Uint16Array([258]));"
         "__loadBuf('x', 5, 'kept');" +
             show,
         refs,
         reported(
             R"(["[\"Float32Array:1.5 2\",\"Uint8Array:1 2\",\"Float32Array:3 4 5\",\"Uint8Array:2 1\",\"String:kept\"]"])")},
        {"a repeated id replaces the entry; cleared buffers stay references",
         "__loadBuf('Float32Array', 1, new Float32Array([1]));"
         "__loadBuf('Float32Array', 1, new Float32Array([9]));"
         "__loadBuf('Uint8Array', 4, new Uint8Array([4]));"
         "__clearBufs(); __loadBuf('Float32Array', 1, new Float32Array([9, 9]));" +
             show,
         refs,
         reported(
             R"(["[\"Float32Array:9 9\",\"Object:[object Object]\",\"Object:[object Object]\",)"
             R"(\"Object:[object Object]\",\"Object:[object Object]\"]"])")},
        {"the output table", "plugin({id: 'p'})",
         describe_v1.substr(0, 0) + request(v1, R"("op":"x")"),
         R"({"error":{"code":"unsupported_op","message":"x"}})", "String(__getOutBuf(1))",
         "undefined"},
    };
    // The buffer tables live in the session, so a row must load what it refers to and finds
    // nothing left over from the row before.
    for (const Row& row : rows) {
        check(row);
    }
}

}  // namespace
}  // namespace velmora::plugins
