/*
 * Checks the log lines that the hook chain writes when it is resolved, run, keyed and checked.
 * Each test installs a logger that writes into its own LogCapture, drives the chain, and compares
 * the captured lines by level, message, field order and span. The logger belongs to the whole
 * process and is installed once, so a test that cannot install its own is skipped. Three tests
 * read JSON lines through read_lines, and the last reads the pretty text directly to see how
 * project texts are quoted. Within a test the capture is cleared between phases, so line indexes
 * start at zero again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook_chain_fixture.hpp"
#include "quorvantel/hooks/chain.hpp"
#include "velmora/base/log.hpp"
#include "velmora/json/parse.hpp"

namespace {

using namespace hook_chain_fixture;
namespace vb = velmora::base;
namespace vj = velmora::json;

// Returns false when install_logger refuses, which the tests take to mean that the process already
// has a logger. The filter has to be one that LogFilter::parse accepts, because its result is
// dereferenced at once.
bool install(std::string_view filter, vb::LogLineFormat format, const vb::LogCapture& capture) {
    return vb::install_logger(vb::Logger(*vb::LogFilter::parse(filter), format, capture.writer()))
        .has_value();
}

// One JSON log line taken apart.
struct Line {
    std::string level;
    std::string target;
    std::string message;
    std::vector<std::string> names;  // field names after the message, in order
    // Holds the whole fields object, message included, with its keys sorted for lookup. The order
    // in which the line was written survives only in names.
    vj::Value fields;
    vj::Value span;  // null outside spans
};

// Parses each captured line and splits it into a Line. The level, target and fields members are
// dereferenced without a check, so this works only for lines of the JSON format.
std::vector<Line> read_lines(const vb::LogCapture& capture) {
    std::vector<Line> out;
    for (const auto& text : capture.lines()) {
        // Source order has to be kept here, because names records the fields as they were written
        // and the tests compare that order.
        const auto record = vj::parse(text, {.objects = vj::Objects::Source});
        EXPECT_TRUE(record) << text;
        // An unreadable line has been reported with its text by now. Leaving it out also makes the
        // later comparison of line counts fail.
        if (!record) {
            continue;
        }
        Line line;
        line.level = *record->find("level")->as_string();
        line.target = *record->find("target")->as_string();
        const vj::Value* fields = record->find("fields");
        for (const auto& [name, value] : *fields->as_ordered_object()) {
            if (name == "message") {
                line.message = *value.as_string();
            } else {
                line.names.push_back(name);
            }
        }
        line.fields = vj::to_sorted(*fields);
        // A line written outside a span has no such member, and its span then stays null, which is
        // what expect_lines tests.
        if (const vj::Value* span = record->find("span")) {
            line.span = vj::to_sorted(*span);
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string text(const Line& line, std::string_view field) {
    const vj::Value* v = line.fields.find(field);
    return v != nullptr && v->as_string() != nullptr ? *v->as_string() : "<none>";
}

// Falls back to 9999 when the field is absent or is not an unsigned integer. No test here expects
// that value, so a missing field cannot pass for a count, not even for the zero steps of an empty
// chain.
std::uint64_t number(const Line& line, std::string_view field) {
    const vj::Value* v = line.fields.find(field);
    return v != nullptr ? v->as_u64().value_or(9999) : 9999;
}

// What a line must show, apart from its field values, which the tests look up one by one. The
// target is not listed because it is the same for all lines.
struct Expected {
    const char* level;
    const char* message;
    std::vector<std::string> names;
    bool in_span;
};

// Compares the lines pairwise and in order, so an extra, missing or swapped line fails. The sizes
// are compared first because one index walks both vectors.
void expect_lines(const std::vector<Line>& lines, const std::vector<Expected>& expected) {
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, expected[i].level) << i;
        EXPECT_EQ(lines[i].target, "quorvantel::hooks") << i;
        EXPECT_EQ(lines[i].message, expected[i].message) << i;
        EXPECT_EQ(lines[i].names, expected[i].names) << i << " " << expected[i].message;
        EXPECT_EQ(!lines[i].span.is_null(), expected[i].in_span) << i;
    }
}

// The three lists below give field names in the order in which they are written, without the
// message. Moving a field in the log call breaks the tests even when its value stays the same.
const std::vector<std::string> kCall = {"step",  "id",     "kind",          "name",  "version",
                                        "order", "params", "configuration", "frames"};
const std::vector<std::string> kResult = {"step",       "id",    "kind", "affected_frames",
                                          "elapsed_ms", "params"};
const std::vector<std::string> kCalling = {"steps",    "frames",    "labels",
                                           "score_f0", "alignment", "chain"};

// Follows one chain through its life on a single capture: resolve, a good run, a failing run, the
// cache key, the definition check and an empty resolve. The logger is installed once, so these
// phases share a test.
TEST(hook_chain_log, ResolveAndRunEvents) {
    vb::LogCapture capture;
    if (!install("quorvantel::hooks=debug", vb::LogLineFormat::Json, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    const auto policy = demo_policy();
    const auto plan = two_notes();
    // Enabled and disabled layers alternate, so the two lists in the log must each pick out their
    // own kind and keep the layer order.
    const std::vector<vt::PluginLayer> layers = {
        {"on-a", true}, {"off-a", false}, {"on-b", true}, {"off-b", false}};
    auto s = all_hooks(policy, plan);
    s.plugin_layers = &layers;
    const auto chain = qh::PluginRuntime::resolve(s);
    ASSERT_TRUE(chain);

    auto lines = read_lines(capture);
    // Resolving happens outside the chain's span, so none of these lines carries one.
    expect_lines(lines,
                 {
                     {"DEBUG", "post-pitch layers disabled (params kept)", {"disabled"}, false},
                     {"WARN",
                      "post-pitch layers enabled but package not discovered on disk",
                      {"missing"},
                      false},
                     {"DEBUG",
                      "post-pitch FX chain resolved",
                      {"steps", "layer_mode", "frames_hint", "chain"},
                      false},
                 });
    EXPECT_EQ(text(lines[0], "disabled"), "off-a,off-b");
    EXPECT_EQ(text(lines[1], "missing"), "on-a,on-b");
    // The four layers add no steps; only the three hooks count.
    EXPECT_EQ(number(lines[2], "steps"), 3U);
    EXPECT_EQ(lines[2].fields.find("layer_mode")->as_bool(), true);
    EXPECT_EQ(text(lines[2], "frames_hint"), "select_f0");
    // The amount 0.7f is printed after widening to double, hence 0.699999988079071, and 0.58f in
    // the easing likewise. The plan appears only as its kind and its number of notes.
    EXPECT_EQ(text(lines[2], "chain"),
              "0:vendor-pitch-influence[native]@1.0.0 order=20 params=amount=0.699999988079071, "
              "policyId=\"demo\", policyVersion=\"1\" \u2192 "
              "1:vietnamese-tonal[native]@1.0.0 order=30 params=attackMs=80.0, compression=1.0, "
              "easing=[0.0,0.0,0.5799999833106995,1.0], plateauMs=80.0, releaseMs=120.0, "
              "weight=0.5 \u2192 "
              "2:pitch-expression[native]@1.0.0 order=40 params=plan=\"authored:2\"");

    // A run: the calling line, a call and a result per hook, the finish,
    // all inside the chain's span.
    capture.clear();
    // Four labels of 20 frames give the 80 frames, the 80 alignment entries and the four score
    // pitches expected below.
    auto phrase = sung_phrase();
    const auto reports = chain->run_post_pitch(phrase.context(), phrase.f0);
    ASSERT_TRUE(reports);
    lines = read_lines(capture);
    expect_lines(lines, {
                            {"DEBUG", "host calling post-pitch FX chain", kCalling, true},
                            {"DEBUG", "host \u2192 plugin postPitch", kCall, true},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                            {"DEBUG", "host \u2192 plugin postPitch", kCall, true},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                            {"DEBUG", "host \u2192 plugin postPitch", kCall, true},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                            {"DEBUG",
                             "post-pitch FX chain finished",
                             {"steps", "total_affected_frames", "elapsed_ms", "chain"},
                             true},
                        });
    const std::string ids =
        "vendor-pitch-influence \u2192 vietnamese-tonal \u2192 pitch-expression";
    // Both sides are sorted, so this compares the span's members and values but not the order in
    // which they were written.
    EXPECT_EQ(lines[0].span, vj::to_sorted(vj::Value(vj::Object{{"name", "post_pitch_chain"},
                                                                {"steps", 3},
                                                                {"frames", 80},
                                                                {"labels", 4},
                                                                {"chain", ids}})));
    EXPECT_EQ(text(lines[0], "chain"), ids);
    EXPECT_EQ(number(lines[0], "score_f0"), 4U);
    EXPECT_EQ(number(lines[0], "alignment"), 80U);
    std::uint64_t total = 0;
    for (std::size_t step = 0; step < 3; ++step) {
        const Line& call = lines[1 + 2 * step];
        const Line& result = lines[2 + 2 * step];
        const auto& report = (*reports)[step];
        EXPECT_EQ(number(call, "step"), step);
        EXPECT_EQ(text(call, "id"), report.id);
        EXPECT_EQ(text(call, "name"), report.id);
        EXPECT_EQ(text(call, "kind"), "native");
        EXPECT_EQ(text(call, "version"), "1.0.0");
        EXPECT_EQ(number(call, "order"), static_cast<std::uint64_t>(report.order));
        EXPECT_EQ(text(call, "configuration"), report.configuration);
        // The logged parameters are the same object that goes into the cache key, shortened by
        // compact_params.
        EXPECT_EQ(text(call, "params"), qh::compact_params(chain->plugins()[step]->cache_config()));
        EXPECT_EQ(number(call, "frames"), 80U);
        EXPECT_EQ(text(result, "id"), report.id);
        EXPECT_EQ(number(result, "affected_frames"), report.affected_frames);
        // The time is logged as text with two decimals, so the report's number is formatted the
        // same way before it is compared.
        EXPECT_EQ(text(result, "elapsed_ms"), fmt::format("{:.2f}", report.elapsed_ms));
        EXPECT_EQ(text(result, "params"), text(call, "params"));
        total += report.affected_frames;
    }
    EXPECT_EQ(number(lines[7], "steps"), 3U);
    EXPECT_EQ(number(lines[7], "total_affected_frames"), total);
    const std::string elapsed = text(lines[7], "elapsed_ms");
    ASSERT_GE(elapsed.size(), 4U);
    // The total time differs from run to run, so only its form is checked: a point before the last
    // two digits, as in "0.00", which is also the shortest text allowed.
    EXPECT_EQ(elapsed[elapsed.size() - 3], '.') << elapsed;

    // A failing middle hook: its WARN ends the run; no finish line.
    capture.clear();
    auto failing = sung_phrase();
    // Five score pitches for four labels make the tone hook refuse the phrase, while the influence
    // hook before it still succeeds.
    failing.phrase.score_f0.push_back(300.0f);
    const auto failed = chain->run_post_pitch(failing.context(), failing.f0);
    ASSERT_FALSE(failed);
    lines = read_lines(capture);
    expect_lines(
        lines,
        {
            {"DEBUG", "host calling post-pitch FX chain", kCalling, true},
            {"DEBUG", "host \u2192 plugin postPitch", kCall, true},
            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
            {"DEBUG", "host \u2192 plugin postPitch", kCall, true},
            {"WARN", "plugin postPitch failed", {"step", "id", "kind", "params", "error"}, true},
        });
    EXPECT_EQ(number(lines[4], "step"), 1U);
    EXPECT_EQ(text(lines[4], "id"), "vietnamese-tonal");
    EXPECT_EQ(text(lines[4], "error"), failed.error().display());

    // The cache key resolves with its logs; the definition check has none.
    capture.clear();
    const auto def = all_three();
    // Building the key resolves a chain but does not run it, so the one line expected is the
    // resolve line.
    EXPECT_FALSE(qh::post_pitch_cache_key_from_definition(def).empty());
    lines = read_lines(capture);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].message, "post-pitch FX chain resolved");
    EXPECT_EQ(lines[0].fields.find("layer_mode")->as_bool(), false);
    capture.clear();
    auto layered = def;
    // Resolving with an enabled layer warned about a missing package above. The check has to
    // accept this definition without writing that line or any other.
    layered.plugin_layers = {{"on", true}};
    EXPECT_TRUE(qh::check_post_pitch_definition(layered));
    EXPECT_TRUE(capture.lines().empty());

    // An empty chain still says it resolved, with no steps.
    capture.clear();
    ASSERT_TRUE(qh::PluginRuntime::resolve({}));
    lines = read_lines(capture);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(number(lines[0], "steps"), 0U);
    EXPECT_EQ(text(lines[0], "chain"), "");
    EXPECT_EQ(lines[0].fields.find("layer_mode")->as_bool(), false);
}

// A chain with a single hook has no arrow in its text and starts at step 0.
TEST(hook_chain_log, StepTextOfALonePlan) {
    vb::LogCapture capture;
    if (!install("quorvantel::hooks=debug", vb::LogLineFormat::Json, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    const auto plan = two_notes();
    qh::PostPitchSettings s;
    s.expression_plan = &plan;
    const std::vector<vt::PluginLayer> none;
    // The settings point to a list that is empty, which still turns layer_mode on, as the last
    // check shows. Settings without a list leave it off.
    s.plugin_layers = &none;
    ASSERT_TRUE(qh::PluginRuntime::resolve(s));
    const auto lines = read_lines(capture);
    ASSERT_EQ(lines.size(), 1U);  // an empty layer list logs no layer line
    EXPECT_EQ(text(lines[0], "chain"),
              "0:pitch-expression[native]@1.0.0 order=40 params=plan=\"authored:2\"");
    EXPECT_EQ(lines[0].fields.find("layer_mode")->as_bool(), true);
}

// At the info level the calling, call, finish, resolve and disabled-layer lines drop out, being
// DEBUG. The missing-package warning and one result per hook remain.
TEST(hook_chain_log, DefaultLevelKeepsResultsAndWarnings) {
    vb::LogCapture capture;
    if (!install("info", vb::LogLineFormat::Json, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    const auto policy = demo_policy();
    const auto plan = two_notes();
    const std::vector<vt::PluginLayer> layers = {{"on", true}, {"off", false}};
    auto s = all_hooks(policy, plan);
    s.plugin_layers = &layers;
    const auto chain = qh::PluginRuntime::resolve(s);
    ASSERT_TRUE(chain);
    auto phrase = sung_phrase();
    ASSERT_TRUE(chain->run_post_pitch(phrase.context(), phrase.f0));
    const auto lines = read_lines(capture);
    expect_lines(lines, {
                            {"WARN",
                             "post-pitch layers enabled but package not discovered on disk",
                             {"missing"},
                             false},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                            {"INFO", "plugin \u2192 host postPitch result", kResult, true},
                        });
}

// Layer ids and policy texts come from the project and reach the log. Each has to stay inside one
// quoted value, so that it can neither start a new line nor add a field of its own.
TEST(hook_chain_log, ProjectTextsStayOneQuotedToken) {
    vb::LogCapture capture;
    if (!install("debug", vb::LogLineFormat::Pretty, capture)) {
        GTEST_SKIP() << "another test of this process installed the logger";
    }
    // Holds a space, something that looks like a field, and a line break followed by the start of
    // another log line.
    const std::string crafted = "x elapsed_ms=0\nINFO fake";
    auto policy = demo_policy();
    policy.version = crafted;
    const std::vector<vt::PluginLayer> layers = {{crafted, true}, {crafted, false}};
    qh::PostPitchSettings s;
    s.influence_policy = &policy;
    s.influence_amount = 0.7f;
    s.plugin_layers = &layers;
    const auto chain = qh::PluginRuntime::resolve(s);
    ASSERT_TRUE(chain);
    auto phrase = sung_phrase();
    ASSERT_TRUE(chain->run_post_pitch(phrase.context(), phrase.f0));

    const auto lines = capture.lines();
    // Only the influence hook runs, so the lines are disabled, missing, resolved, calling, call,
    // result and finish, which puts the result at index 5.
    ASSERT_EQ(lines.size(), 7U);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // In a raw string the \n is a backslash and a letter, so this expects the line break in its
    // escaped form.
    EXPECT_NE(lines[0].find(R"(disabled="x elapsed_ms=0\nINFO fake")"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"(missing="x elapsed_ms=0\nINFO fake")"), std::string::npos)
        << lines[1];
    // In the result line the crafted version stays inside the quoted
    // params value, after the real elapsed_ms token.
    const std::string& result = lines[5];
    ASSERT_NE(result.find("postPitch result"), std::string::npos) << result;
    // The crafted text also contains " elapsed_ms=" but with no quote after it, so this search
    // finds only the real field.
    const std::size_t elapsed = result.find(" elapsed_ms=\"");
    const std::size_t params = result.find(" params=\"amount=");
    ASSERT_NE(elapsed, std::string::npos) << result;
    ASSERT_NE(params, std::string::npos) << result;
    EXPECT_LT(elapsed, params) << result;
    // The version is quoted twice, once as JSON inside params and once as a log value. That is why
    // its quotes carry a backslash and the backslash of its line break is doubled. At 27 bytes
    // with its JSON quotes it is short enough not to be cut.
    EXPECT_TRUE(result.ends_with(R"(policyVersion=\"x elapsed_ms=0\\nINFO fake\"")")) << result;
}

}  // namespace
