/*
 * Runs small scripts and an installed test language through SorvaneNozzle and checks what the host
 * makes of them: answers, errors, budgets and the data a script sees. Tests build a nozzle from
 * script text, set its limits before the call they should bind, then compare the described id or
 * the error text. A failure of the runtime fails the call itself, while an error the module
 * answers with arrives as a response that unexpected_plugin_response turns into a PlanError.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "canned_module.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/module_calls.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

using testing::nozzle_of;
using testing::registering;

const std::string kDescribeAnswer =
    "JSON.stringify({protocol: 'velmora.plugin/v1', id: 'lang.vi.canned', version: '1', name: "
    "'n', role: 'language'})";

// The CPU time the calling thread has spent, as a module call's budget
// counts it.
std::chrono::nanoseconds thread_cpu() {
    return plugins::host::clock_reading(plugins::host::BudgetClock::ThreadCpu);
}

std::string describe_id(const SorvaneNozzle& nozzle) {
    auto answer = nozzle.describe();
    return answer ? answer->id : answer.error().display();
}

TEST(sorvane_invoke, TheInvokeFunctionIsLookedUpWithItsFallback) {
    struct Case {
        std::string name;
        std::string script;
        std::string result;
    };
    const std::string answer_a =
        "JSON.stringify({protocol: 'velmora.plugin/v1', id: 'a', "
        "version: '1', name: 'n', role: 'language'})";
    const std::string answer_b =
        "JSON.stringify({protocol: 'velmora.plugin/v1', id: 'b', "
        "version: '1', name: 'n', role: 'language'})";
    // The first name wins if it holds a function: in "both" the answer is a, but with the number 5
    // there the second name is called and gives b. A returned promise is awaited, and the settled
    // value must be a string. The text 'nope' passes that check and fails later in the JSON
    // parser, where n can only begin null.
    const Case cases[] = {
        {"plugin invoke only", "globalThis.__velmoraPluginInvoke = () => " + answer_b + ";", "b"},
        {"both",
         "globalThis.__velmoraInvoke = () => " + answer_a +
             "; globalThis.__velmoraPluginInvoke = () => " + answer_b + ";",
         "a"},
        {"invoke not a function",
         "globalThis.__velmoraInvoke = 5; globalThis.__velmoraPluginInvoke = () => " + answer_b +
             ";",
         "b"},
        {"a promise", "globalThis.__velmoraInvoke = async () => " + answer_a + ";", "a"},
        {"a number", "globalThis.__velmoraInvoke = () => 5;",
         "plugin QuickJS runtime (/canned/plugin.iife.js): Error converting from js 'int' into "
         "type 'string'"},
        {"none", "",
         "plugin QuickJS runtime (/canned/plugin.iife.js): Error converting from js 'undefined' "
         "into type 'function'"},
        {"the entry throws", "throw new Error('boom');",
         "plugin QuickJS runtime (/canned/plugin.iife.js): boom"},
        {"a rejection", "globalThis.__velmoraInvoke = async () => { throw new Error('no'); };",
         "plugin QuickJS runtime (/canned/plugin.iife.js): no"},
        {"not JSON", "globalThis.__velmoraInvoke = () => 'nope';",
         "plugin response: plugin response JSON: expected ident at line 1 column 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_id(nozzle_of(c.script)), c.result) << c.name;
    }
}

// Each call into a language module counts the CPU time its own thread
// spends, whoever calls: a call waiting for a core beside many others is
// never stopped for the wait. Told by the sessions' profiles, not by timing.
TEST(sorvane_invoke, EveryCallCountsItsThreadsCpuTime) {
    auto found = SorvaneNozzle::discover_for_plugin(testlang::plugins_dir(), "lang.vi.test");
    ASSERT_TRUE(found) << found.error().display();
    const SorvaneNozzle& nozzle = *found;
    const score::ScoreDocument doc = testing::la();
    struct Case {
        const char* call;
        std::function<bool()> run;
        std::size_t module_calls;
    };
    // module_calls is the least number of calls the closure must make into the module: a compile
    // needs plan and finalize. The label export is given the plugins folder instead of the nozzle,
    // so it does not depend on the object built above.
    const Case cases[] = {
        {"describe", [&] { return nozzle.describe().has_value(); }, 1},
        {"plan and finalize", [&] { return nozzle.compile_score(doc, {}).has_value(); }, 2},
        {"label export",
         [&] { return plan_active_voice(testlang::plugins_dir(), doc).has_value(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::vector<plugins::host::Profile> calls =
            testlang::module_calls([&] { EXPECT_TRUE(c.run()); });
        // Without this the loop below would pass on an empty list, having checked nothing.
        EXPECT_GE(calls.size(), c.module_calls);
        for (const plugins::host::Profile& call : calls) {
            EXPECT_EQ(call.clock, plugins::host::BudgetClock::ThreadCpu);
        }
    }
}

TEST(sorvane_invoke, TheBudgetCoversTheEntryScript) {
    // The loop is in the entry script, so it spins before any invoke function could be looked up.
    SorvaneNozzle nozzle = nozzle_of("for (;;) {}");
    nozzle.call_timeout = std::chrono::milliseconds(1000);
    const auto start = thread_cpu();
    EXPECT_EQ(describe_id(nozzle), "plugin QuickJS runtime (/canned/plugin.iife.js): interrupted");
    // Five seconds leaves room above the one-second budget, yet stays under the ten-second
    // default, so a nozzle that ignored call_timeout would fail here.
    EXPECT_LT(thread_cpu() - start, std::chrono::seconds(5));
}

TEST(sorvane_invoke, AStoppedHandlerLeavesTheNozzleUsable) {
    SorvaneNozzle nozzle =
        nozzle_of(registering("{id: 'lang.vi.canned', role: 'language', plan() { for (;;) {} }}"));
    nozzle.call_timeout = std::chrono::milliseconds(1000);
    plugin::PluginRequest::Plan plan;
    const auto start = thread_cpu();
    auto stopped = nozzle.invoke_plugin(plugin::PluginRequest(plan));
    EXPECT_LT(thread_cpu() - start, std::chrono::seconds(5));
    // An interrupt leaves no answer to inspect: the call itself fails, whereas a handler that
    // throws yields a response holding a plugin error.
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().display(),
              "plugin QuickJS runtime (/canned/plugin.iife.js): interrupted");
    // The loop has used up the budget of the first call; that this one completes shows that spent
    // time is not carried over.
    EXPECT_EQ(describe_id(nozzle), "lang.vi.canned");
}

TEST(sorvane_invoke, APromiseThatNeverSettlesFails) {
    SorvaneNozzle nozzle = nozzle_of("globalThis.__velmoraInvoke = () => new Promise(() => {});");
    nozzle.call_timeout = std::chrono::milliseconds(1000);
    const std::string failure = describe_id(nozzle);
    EXPECT_TRUE(failure.starts_with("plugin QuickJS runtime (/canned/plugin.iife.js): "))
        << failure;
}

TEST(sorvane_invoke, AGuestBeyondTheMemoryLimitFails) {
    // keep holds on to each array, so the collector can free none of them. With 16 bytes per JS
    // value on a 64-bit build, 100000 elements take at least 1.6 MB, and about ten arrays exhaust
    // the 16 MiB set below.
    SorvaneNozzle nozzle =
        nozzle_of("const keep = []; for (;;) { keep.push(new Array(100000).fill(1)); }");
    nozzle.memory_limit = std::size_t{16} * 1024 * 1024;
    const std::string failure = describe_id(nozzle);
    EXPECT_TRUE(failure.starts_with("plugin QuickJS runtime (/canned/plugin.iife.js): "))
        << failure;
}

TEST(sorvane_invoke, TheModuleSeesItsOwnFilesAndTheVectorMathObject) {
    // The script reports through the id it describes: file maps the package id to its files, whose
    // bytes decode to "id", and typeof tslib adds "object". Were tslib absent, the id would end in
    // "undefined".
    SorvaneNozzle nozzle = nozzle_of(
        "globalThis.__velmoraInvoke = () => JSON.stringify({protocol: 'velmora.plugin/v1', id: "
        "new TextDecoder().decode(file['lang.vi.canned']['f.txt']) + typeof tslib, version: '1', "
        "name: 'n', role: 'language'});");
    nozzle.files["f.txt"] =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'i', 'd'});
    EXPECT_EQ(describe_id(nozzle), "idobject");
}

TEST(sorvane_invoke, TheModuleReceivesTheSerializedRequest) {
    // The echo handler answers with an error whose message is the request text it was given, which
    // is how the host gets to see it.
    const SorvaneNozzle nozzle = nozzle_of(
        testing::canned_module("lang.vi.canned", {{"plan", std::string(testlang::echo)}}));
    plugin::PluginRequest::Plan plan;
    // A fraction, a non-ASCII letter, a quote and a newline: values that would show a loss in
    // number formatting, encoding or escaping.
    plan.config = {{"k", json::Value(1.5)}};
    plan.track = json::Value(std::string("t\u00e0 \"\n"));
    const plugin::PluginRequest request(plan);
    auto sent = plugin::serialize_request(request);
    ASSERT_TRUE(sent);
    auto answer = nozzle.invoke_plugin(request);
    ASSERT_TRUE(answer) << answer.error().display();
    ASSERT_TRUE(answer->error());
    EXPECT_EQ(answer->error()->error.code, "echo");
    // Compared as text with a serialization made here, so key order and number format count too.
    EXPECT_EQ(answer->error()->error.message, *sent);
}

TEST(sorvane_invoke, TheGuestFilesHoldOnlyThisPackageAndAreFrozen) {
    // Strict mode makes a write to a frozen object throw; in sloppy mode it would be ignored, and
    // changed would be set although nothing had changed. Object.isFrozen looks at the outer object
    // alone, so the second write tries the package's own object.
    SorvaneNozzle nozzle = nozzle_of(
        "globalThis.__velmoraInvoke = () => { 'use strict'; let changed = 'no'; "
        "try { file.other = {}; changed = 'added'; } catch (e) {} "
        "try { file['lang.vi.canned']['f.txt'] = 1; changed = 'replaced'; } catch (e) {} "
        "return JSON.stringify({protocol: 'velmora.plugin/v1', id: Object.keys(file).join(',') + "
        "':' + Object.isFrozen(file) + ':' + changed, version: '1', name: 'n', role: "
        "'language'}); };");
    nozzle.files["f.txt"] =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'i', 'd'});
    EXPECT_EQ(describe_id(nozzle), "lang.vi.canned:true:no");
}

TEST(sorvane_invoke, TwoThreadsShareOneNozzle) {
    const SorvaneNozzle nozzle = nozzle_of(registering("{id: 'lang.vi.canned', role: 'language'}"));
    std::string first;
    std::string second;
    // Each thread writes its own string, and first is read after join, so the nozzle is the one
    // object both use at once.
    std::thread other([&] { first = describe_id(nozzle); });
    second = describe_id(nozzle);
    other.join();
    EXPECT_EQ(first, "lang.vi.canned");
    EXPECT_EQ(second, "lang.vi.canned");
}

TEST(sorvane_answers, UnexpectedAnswersBecomeTheirErrors) {
    using Kind = PlanError::Kind;
    struct Case {
        std::string code;
        Kind kind;
        std::string display;
    };
    // Codes match by exact case: "Unsupported" falls to Other, unlike "unsupported". The mapped
    // kinds show the message alone after their prefix, while Other also names the operation and
    // the code.
    const Case cases[] = {
        {"unsupported", Kind::UnsupportedRoute, "unsupported language route: m"},
        {"unsupported_op", Kind::UnsupportedRoute, "unsupported language route: m"},
        {"bad_protocol", Kind::IncompatibleSchema, "incompatible language schema: m"},
        {"incompatible_schema", Kind::IncompatibleSchema, "incompatible language schema: m"},
        {"Unsupported", Kind::Other, "language plugin plan: Unsupported \u2014 m"},
        {"runtime", Kind::Other, "language plugin plan: runtime \u2014 m"},
        {"exception", Kind::Other, "language plugin plan: exception \u2014 m"},
    };
    for (const Case& c : cases) {
        const PlanError error = unexpected_plugin_response(
            "plan", plugin::PluginResponse(plugin::PluginError{{c.code, "m"}}));
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(error.display(), c.display) << c.code;
    }
    // A valid answer of the wrong sort is an error too, tried both ways: a language result for
    // describe, then a description for plan.
    plugin::LanguageResult result;
    const plugin::PluginResponse answer(result);
    EXPECT_EQ(unexpected_plugin_response("describe", answer).display(),
              "language plugin describe: unexpected response " + plugin::debug_text(answer));
    const plugin::PluginResponse described(plugin::PluginDescribe{});
    EXPECT_EQ(unexpected_plugin_response("plan", described).display(),
              "language plugin plan: unexpected response " + plugin::debug_text(described));
}

TEST(sorvane_invoke, AFailingHandlerAnswersWithAnExceptionError) {
    struct Case {
        std::string name;
        std::string body;
        std::string display;
    };
    // Running out of memory inside a handler can be caught like a throw, so the module still
    // answers. The same loop in an entry script fails the whole call, as
    // AGuestBeyondTheMemoryLimitFails shows.
    const Case cases[] = {
        {"a throw", "throw new Error('bad lyric');",
         "language plugin plan: exception \u2014 bad lyric"},
        {"an allocation loop",
         "const keep = []; for (;;) { keep.push(new Array(100000).fill(1)); }",
         "language plugin plan: exception \u2014 out of memory"},
    };
    for (const Case& c : cases) {
        SorvaneNozzle nozzle = nozzle_of(
            registering("{id: 'lang.vi.canned', role: 'language', plan() { " + c.body + " }}"));
        nozzle.memory_limit = std::size_t{16} * 1024 * 1024;
        plugin::PluginRequest::Plan plan;
        auto answer = nozzle.invoke_plugin(plugin::PluginRequest(plan));
        ASSERT_TRUE(answer) << c.name << ": " << answer.error().display();
        const PlanError error = unexpected_plugin_response("plan", *answer);
        EXPECT_EQ(error.kind, PlanError::Kind::Other) << c.name;
        EXPECT_EQ(error.display(), c.display) << c.name;
    }
}

TEST(sorvane_answers, TimingUxOptionsFollowShowPhoneSplitsControls) {
    struct Case {
        std::string name;
        std::string controls;
        TimingUxToggle toggle;
    };
    const TimingUxToggle base = TimingUxToggle::defaults();
    const auto with = [&](std::string label, std::string description, bool on) {
        return TimingUxToggle{std::move(label), std::move(description), on};
    };
    const std::string control = "{key: 'showPhoneSplits', cacheScope: 'mix_only', ";
    // An empty label keeps the default one, but an empty help text replaces the description. A
    // boolean default counts whatever the type says, while the text 'no' leaves the toggle on.
    // With two controls each aspect is settled apart: the later true wins over false, its empty
    // label leaves 'A', and its missing help leaves 'H'.
    const Case cases[] = {
        {"none", "[]", base},
        {"empty label, empty help",
         "[" + control + "type: 'boolean', default: false, label: '', help: ''}]",
         with(base.label, "", false)},
        {"string default true", "[" + control + "type: 'string', default: true, label: 'L'}]",
         with("L", base.description, true)},
        {"string default", "[" + control + "type: 'boolean', default: 'no', label: 'L'}]",
         with("L", base.description, true)},
        {"later overrides by aspect",
         "[" + control + "type: 'boolean', default: false, label: 'A', help: 'H'}, " + control +
             "type: 'boolean', default: true, label: ''}]",
         with("A", "H", true)},
        {"other keys",
         "[{key: 'show', type: 'boolean', default: false, label: 'X', cacheScope: "
         "'mix_only'}]",
         base},
    };
    for (const Case& c : cases) {
        const SorvaneNozzle nozzle = nozzle_of(
            registering("{id: 'lang.vi.canned', role: 'language', controls: " + c.controls +
                        ", plan() { return {}; }}"));
        auto options = nozzle.timing_ux_options();
        ASSERT_TRUE(options) << c.name << ": " << options.error().display();
        EXPECT_EQ(options->phone_splits, c.toggle) << c.name;
    }
}

// The controls come back as the module lists them, whatever their keys.
TEST(sorvane_answers, PluginControlsKeepTheModulesOrder) {
    // Sorted keys would read "alpha mid zeta" and reversed "zeta mid alpha", so neither order can
    // pass for the listed one.
    const SorvaneNozzle nozzle = nozzle_of(registering(
        "{id: 'lang.vi.canned', role: 'language', controls: ["
        "{key: 'zeta', type: 'number', default: 1, label: 'Z', cacheScope: 'mix_only'}, "
        "{key: 'alpha', type: 'boolean', default: true, label: 'A', cacheScope: 'mix_only'}, "
        "{key: 'mid', type: 'string', default: 'x', label: 'M', cacheScope: 'mix_only'}], "
        "plan() { return {}; }}"));
    auto controls = nozzle.plugin_controls();
    ASSERT_TRUE(controls) << controls.error().display();
    std::string keys;
    for (const plugin::PluginControl& control : *controls) {
        keys += (keys.empty() ? "" : " ") + control.key;
    }
    EXPECT_EQ(keys, "zeta alpha mid");
    // Reading the controls takes a call into the module, so an empty script fails here just as
    // describe does.
    EXPECT_EQ(nozzle_of("").plugin_controls().error().display(),
              "plugin QuickJS runtime (/canned/plugin.iife.js): Error converting from js "
              "'undefined' into type 'function'");
}

}  // namespace
}  // namespace velmora::surface

namespace velmora::surface {
namespace {

// The production budget, once, in the thread's CPU time: ctest -E _slow
// leaves it out.
TEST(sorvane_invoke_slow, TheDefaultBudgetStopsALoopAfterTenSeconds) {
    // call_timeout is left alone, so the default applies. describe_id and thread_cpu come from the
    // unnamed namespace above, which is the same one within a translation unit.
    const SorvaneNozzle nozzle = testing::nozzle_of("for (;;) {}");
    const auto start = thread_cpu();
    EXPECT_EQ(describe_id(nozzle), "plugin QuickJS runtime (/canned/plugin.iife.js): interrupted");
    const auto took = thread_cpu() - start;
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace velmora::surface
