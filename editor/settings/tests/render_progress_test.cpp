/*
 * Checks the progress state of a render run: its bounded log, its begin, progress, finish and fail
 * steps, and the hook times picked out of log messages. Times are passed in as arguments, so the
 * tests choose each instant and never wait. Progress updates also go through the log, where a line
 * may replace the one before it, and appended messages are searched for hook times. The last tests
 * cover the level filters and the timing parser on their own.
 */
#include "velmora/settings/render_progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora::settings {
namespace {

using namespace std::chrono_literals;
using Clock = RenderProgress::Clock;

// One hour past the clock's epoch, so the tests can also use instants before the start of the run
// without going below zero.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// Keeps only the texts, for tests about which lines remain and in what order.
std::vector<std::string> messages(const RenderProgress& p) {
    std::vector<std::string> out;
    out.reserve(p.log.size());
    for (const RenderLogEntry& e : p.log) {
        out.push_back(e.message);
    }
    return out;
}

TEST(RenderProgressLog, CapOf400EvictsBeforeAppending) {
    RenderProgress p(t0);
    for (int i = 0; i < 399; ++i) {
        p.push_target(RenderLogLevel::Info, std::nullopt, std::to_string(i), t0);
    }
    p.push_target(RenderLogLevel::Info, std::nullopt, "399", t0);
    EXPECT_EQ(p.log.size(), 400u);
    EXPECT_EQ(p.dropped_lines, 0u);
    p.push_target(RenderLogLevel::Warn, "engine", "400", t0 + 2500us);
    EXPECT_EQ(p.log.size(), 400u);
    EXPECT_EQ(p.dropped_lines, 1u);
    EXPECT_EQ(p.log.front().message, "1");
    EXPECT_EQ(p.log.back(), (RenderLogEntry{"400", "engine", 2.5, RenderLogLevel::Warn}));

    // At its maximum the counter must stay there; wrapping round would report 0 dropped lines.
    p.dropped_lines = std::numeric_limits<std::uint64_t>::max();
    p.push_target(RenderLogLevel::Info, std::nullopt, "more", t0);
    EXPECT_EQ(p.dropped_lines, std::numeric_limits<std::uint64_t>::max());
}

TEST(RenderProgressLog, TimesFromTheRunStart) {
    RenderProgress p(t0);
    // An instant before the start is logged as 0 ms, not as -5000.
    p.push_target(RenderLogLevel::Debug, std::nullopt, "early", t0 - 5s);
    p.push_target(RenderLogLevel::Debug, std::nullopt, "same", t0);
    p.push_target(RenderLogLevel::Debug, std::nullopt, "later", t0 + 1500ms);
    EXPECT_EQ(p.log[0].elapsed_ms, 0.0);
    EXPECT_EQ(p.log[1].elapsed_ms, 0.0);
    EXPECT_EQ(p.log[2].elapsed_ms, 1500.0);
}

TEST(RenderProgressRun, BeginFinishFail) {
    RenderProgress p(t0);
    p.hook_timings["h"] = 1.0;
    p.set_engine_info("quorvantel 0.1", {"cpu"});
    p.push_target(RenderLogLevel::Info, std::nullopt, "old line", t0);
    // A new run moves the start time, so its first line is at 0 ms again. The earlier log line,
    // the hook times and the engine identity survive it.
    p.begin("Bake stems", t0 + 10s);
    EXPECT_TRUE(p.active);
    EXPECT_TRUE(p.indeterminate);
    EXPECT_EQ(p.progress, 0.0f);
    EXPECT_EQ(p.started_at, t0 + 10s);
    EXPECT_EQ(p.log.back(),
              (RenderLogEntry{"begin: Bake stems", std::nullopt, 0.0, RenderLogLevel::Info}));
    EXPECT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.hook_timings.at("h"), 1.0);
    EXPECT_EQ(p.engine_identity, "quorvantel 0.1");

    p.set_progress(0.4f, "render", t0 + 11s);
    // Failing stops the run but leaves the bar at the last reported 0.4, unlike finish(), which
    // moves it to 1.
    p.fail("Bake failed: engine", t0 + 12s);
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(p.indeterminate);
    EXPECT_FLOAT_EQ(p.progress, 0.4f);
    EXPECT_EQ(p.label, "Bake failed: engine");
    EXPECT_EQ(p.log.back().level, RenderLogLevel::Error);
    EXPECT_EQ(p.log.back().message, "Bake failed: engine");

    p.begin("again", t0 + 13s);
    // Elapsed time counts from the latest begin(): 14 s minus 13 s gives 1000 ms.
    p.finish("3 stems", t0 + 14s);
    EXPECT_EQ(p.progress, 1.0f);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.label, "3 stems");
    EXPECT_EQ(p.log.back(),
              (RenderLogEntry{"done: 3 stems", std::nullopt, 1000.0, RenderLogLevel::Done}));
}

TEST(RenderProgressRun, FractionsAndOverrides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Reported fractions are clamped to 0 to 1 and NaN becomes 0, while an override is taken as it
    // is, even 1.7 or NaN. The run stays active only while the resulting progress is below 1,
    // which NaN is not. The ties 0.125 and 0.375 are exact in binary, so 12.5 gives 12 and 37.5
    // gives 38. On finish an override of 0.3 still holds, but 1.7 ends at 1.
    const struct {
        const char* name;
        std::optional<float> override_value;
        float fraction;
        float progress;  // NaN: not a number
        bool active;
        const char* text;
        float finished;
    } cases[] = {
        {"above 1", std::nullopt, 1.5f, 1.0f, false, "100%  x", 1.0f},
        {"below 0", std::nullopt, -0.2f, 0.0f, true, "0%  x", 1.0f},
        {"a fraction", std::nullopt, 0.42f, 0.42f, true, "42%  x", 1.0f},
        {"a tie rounds to even", std::nullopt, 0.125f, 0.125f, true, "12%  x", 1.0f},
        {"a tie rounds up to even", std::nullopt, 0.375f, 0.375f, true, "38%  x", 1.0f},
        {"NaN counts as 0", std::nullopt, nan, 0.0f, true, "0%  x", 1.0f},
        {"override pins", 0.3f, 0.9f, 0.3f, true, "30%  x", 0.3f},
        {"override unclamped", 1.7f, 0.2f, 1.7f, false, "170%  x", 1.0f},
        {"NaN override", nan, 0.2f, nan, false, "nan%  x", nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderProgress p(t0);
        p.progress_override = c.override_value;
        p.set_progress(c.fraction, "x", t0);
        // NaN is unequal to itself, so the ordinary comparison would fail on a correct result.
        if (std::isnan(c.progress)) {
            EXPECT_TRUE(std::isnan(p.progress));
        } else {
            EXPECT_FLOAT_EQ(p.progress, c.progress);
        }
        EXPECT_EQ(p.active, c.active);
        EXPECT_FALSE(p.indeterminate);
        EXPECT_EQ(p.log.back().message, c.text);
        EXPECT_EQ(p.log.back().level, RenderLogLevel::Progress);
        p.finish("done", t0);
        if (std::isnan(c.finished)) {
            EXPECT_TRUE(std::isnan(p.progress));
        } else {
            EXPECT_FLOAT_EQ(p.progress, c.finished);
        }
    }
}

TEST(RenderProgressRun, ProgressLinesUnderOneLabelAreRewritten) {
    RenderProgress p(t0);
    p.set_progress(0.1f, "a", t0 + 1s);
    // Without a label the previous one, "a", stays in force, so this rewrites the first line and
    // moves its time to 2000 ms.
    p.set_progress(0.2f, std::nullopt, t0 + 2s);
    ASSERT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.log.back(),
              (RenderLogEntry{"20%  a", std::nullopt, 2000.0, RenderLogLevel::Progress}));
    p.set_progress(0.3f, "b", t0 + 3s);
    EXPECT_EQ(messages(p), (std::vector<std::string>{"20%  a", "30%  b"}));

    RenderProgress q(t0);
    q.set_progress(0.5f, "a", t0);
    // Only the last log line can be rewritten. The warning now stands there, so the next progress
    // line under the same label is appended.
    q.push_target(RenderLogLevel::Warn, std::nullopt, "careful", t0);
    q.set_progress(0.6f, "a", t0);
    EXPECT_EQ(messages(q), (std::vector<std::string>{"50%  a", "careful", "60%  a"}));

    // The label must follow the first "%  " exactly.
    RenderProgress r(t0);
    // The line reads "50%  x%  y" and ends in "%  y". Matching the label from the end would take
    // it for label "y" and lose this line to the next update.
    r.set_progress(0.5f, "x%  y", t0);
    r.set_progress(0.6f, "y", t0);
    EXPECT_EQ(messages(r), (std::vector<std::string>{"50%  x%  y", "60%  y"}));
}

TEST(RenderProgressRun, RewriteParsesNothingAndEvictsNothing) {
    RenderProgress p(t0);
    // Leaves room for exactly one more line, so the first progress line fills the log and an
    // append in place of the rewrite would drop one.
    for (int i = 0; i < 399; ++i) {
        p.push_target(RenderLogLevel::Info, std::nullopt, "line", t0);
    }
    const std::string label = "elapsed_ms=5 id=h";
    p.set_progress(0.1f, label, t0);
    EXPECT_EQ(p.hook_timings.at("h"), 5.0);
    // Clearing the times shows whether the rewrite reads the message again; if it did, "h" would
    // come back.
    p.hook_timings.clear();
    p.set_progress(0.2f, label, t0);
    EXPECT_TRUE(p.hook_timings.empty());
    EXPECT_EQ(p.log.size(), 400u);
    EXPECT_EQ(p.dropped_lines, 0u);
    EXPECT_EQ(p.log.back().message, "20%  " + label);
}

TEST(RenderProgressLog, HookTimesAreRecorded) {
    RenderProgress p(t0);
    p.push_target(RenderLogLevel::Debug, "quorvantel::hooks", "hook ran elapsed_ms=0.84 id=a", t0);
    // There is an elapsed_ms here but no id, so the chain form is used and the total of 3.3 is
    // dropped. The name is all the text before the bracket, which makes the first key "chain=a"
    // and not "a".
    p.push_target(RenderLogLevel::Debug, std::nullopt,
                  "chain=a[x](aff=120,0.8ms) \u2192 b[y](aff=64,2.5ms) elapsed_ms=3.3", t0);
    EXPECT_EQ(p.hook_timings.size(), 3u);
    EXPECT_EQ(p.hook_timings.at("b"), 2.5);
    EXPECT_EQ(p.hook_timings.at("chain=a"), 0.8);
    EXPECT_EQ(p.hook_timings.at("a"), 0.84);
    // The second elapsed_ms cannot be read, so the earlier value 2 stands and replaces 0.84.
    p.push_target(RenderLogLevel::Debug, std::nullopt, "elapsed_ms=2 id=a elapsed_ms=nope", t0);
    EXPECT_EQ(p.hook_timings.at("a"), 2.0);
}

TEST(RenderLogLevels, MappingAndFilters) {
    // Numbers 0 and 1 share the lowest level, and a number past 4 counts as an error.
    EXPECT_EQ(map_log_level(0), RenderLogLevel::Debug);
    EXPECT_EQ(map_log_level(1), RenderLogLevel::Debug);
    EXPECT_EQ(map_log_level(2), RenderLogLevel::Info);
    EXPECT_EQ(map_log_level(3), RenderLogLevel::Warn);
    EXPECT_EQ(map_log_level(4), RenderLogLevel::Error);
    EXPECT_EQ(map_log_level(9), RenderLogLevel::Error);
    EXPECT_EQ(short_text(RenderLogLevel::Progress), "prog");
    EXPECT_EQ(short_text(RenderLogLevel::Error), "err");
    EXPECT_EQ(filter_label(RenderLogFilter::InfoUp), "Info+");

    const struct {
        // The filters are not plain thresholds: the third level is shown by All alone, and the
        // last is hidden by WarnUp although it comes after the levels WarnUp shows.
        RenderLogFilter filter;
        const char* shown;  // one character per level, Debug .. Done
    } cases[] = {
        {RenderLogFilter::All, "111111"},       {RenderLogFilter::DebugUp, "110111"},
        {RenderLogFilter::InfoUp, "010111"},    {RenderLogFilter::WarnUp, "000110"},
        {RenderLogFilter::ErrorOnly, "000010"},
    };
    for (const auto& c : cases) {
        for (int level = 0; level < 6; ++level) {
            EXPECT_EQ(filter_shows(c.filter, static_cast<RenderLogLevel>(level)),
                      c.shown[level] == '1')
                << filter_label(c.filter) << " " << level;
        }
    }
}

TEST(RenderProgressHooks, ParseHookTiming) {
    // Two forms are read. The first needs both id and elapsed_ms and gives one pair; the second
    // splits a chain at its arrows and takes the name before the bracket and the number before
    // "ms)". A link that does not parse is skipped without losing the others, so a missing "ms)"
    // in a[x] still leaves b at 4.0. The first form wins when a message holds both.
    const struct {
        const char* name;
        std::string message;
        std::vector<HookTiming> pairs;
    } cases[] = {
        {"quoted values", "run elapsed_ms=\"3.5ms\" id='h'", {{"h", 3.5}}},
        {"id and ms in any order", "elapsed_ms=0.84 id=a", {{"a", 0.84}}},
        {"later tokens win", "id=a id=b elapsed_ms=1 elapsed_ms=2", {{"b", 2.0}}},
        {"an unreadable value leaves the earlier", "id=a elapsed_ms=4 elapsed_ms=x", {{"a", 4.0}}},
        {"no readable value", "id=a elapsed_ms=x", {}},
        {"out of range", "id=a elapsed_ms=1e999", {}},
        {"value with junk", "id=a elapsed_ms=1.5.2", {}},
        {"empty id", "id= elapsed_ms=1", {{"", 1.0}}},
        {"trailing ms repeatedly", "id=a elapsed_ms=7msms", {{"a", 7.0}}},
        {"ideographic space separates", "id=a\u3000elapsed_ms=6", {{"a", 6.0}}},
        {"no elapsed_ms", "id=a ms=1", {}},
        {"form one wins over form two", "id=a elapsed_ms=1 b[y](aff=1,2.0ms)", {{"a", 1.0}}},
        {"chain", "a[x](aff=120,0.8ms) \u2192 b[y](aff=64,2.5ms)", {{"a", 0.8}, {"b", 2.5}}},
        {"chain with elapsed_ms and no id",
         "hook chain chain=a[x](aff=120,0.8ms) \u2192 b[y](aff=64,2.5ms) elapsed_ms=3.3",
         {{"hook chain chain=a", 0.8}, {"b", 2.5}}},
        {"ms) before (aff=", "ms) a[x](aff=1,2.0 \u2192 b[y](aff=3,4.0ms)", {{"b", 4.0}}},
        {"no comma", "a[x](aff=1ms) \u2192 b[y](aff=3, 4.5 ms)", {{"b", 4.5}}},
        {"number that does not read", "a[x](aff=1,fast ms) \u2192 b[y](aff=3,1e999ms)", {}},
        {"no bracket", "a(aff=1,2.0ms)", {}},
        {"nothing", "", {}},
        {"arrow at the end", "a[x](aff=1,2.0ms) \u2192", {{"a", 2.0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hook_timing(c.message), c.pairs) << c.name;
    }
}

}  // namespace
}  // namespace velmora::settings
