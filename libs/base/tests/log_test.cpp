/*
 * Tests the logging library from filter text to finished lines: parsing filters and choosing
 * levels, rendering events as JSON or pretty text, tracking nested spans per thread, installing
 * the process-wide logger and writing to standard error. Most logger tests send lines to an
 * in-memory capture and compare them exactly or parse them back as JSON. Tests that change shared
 * process state, such as environment variables or the standard error descriptor, put it back
 * before they finish.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace vb = velmora::base;
using vb::LevelFilter;
using vb::LogLevel;

namespace {

// 2024-02-29T23:59:59.123456Z plus 789 ns, which the timestamp drops.
std::chrono::system_clock::time_point fixed_time() {
    using namespace std::chrono;
    // The nanoseconds give the sum a nanosecond resolution, so it converts to the return type only
    // where the system clock is at least that fine.
    return sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59} +
           microseconds{123456} + nanoseconds{789};
}

vb::LogFilter parse_ok(std::string_view text) {
    auto filter = vb::LogFilter::parse(text);
    // The error is read only when the expectation fails, since gtest evaluates the streamed values
    // just then. The test goes on with a default filter after a failure.
    EXPECT_TRUE(filter) << text << ": " << filter.error().display();
    return filter ? *filter : vb::LogFilter{};
}

// Restores the variable at the end of a test.
class ScopedEnv {
  public:
    // A null value removes the variable for the lifetime of the guard. The name is kept as a
    // pointer, so it must outlive the guard.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            // The old value is copied because the pointer from getenv may become invalid once the
            // variable is changed.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist, which is restored by unsetting it. A
        // variable that existed with an empty value is set back to empty.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(LogFilter, TargetsTakeTheLongestModulePathPrefix) {
    struct Case {
        const char* filter;
        const char* target;
        LevelFilter level;
    };
    // A target matches on whole path segments, so "quorvantel::studiox" does not fall under
    // "quorvantel::studio" and takes the bare level. The longest match wins wherever it stands in
    // the text, while a repeated target or bare level takes its last value. With no match and no
    // bare level the result is Off. Level names ignore case, and blanks around names and empty
    // directives between commas are skipped.
    const Case cases[] = {
        {"quorvantel::studio=debug,warn", "quorvantel::studio", LevelFilter::Debug},
        {"quorvantel::studio=debug,warn", "quorvantel::studio::ipc", LevelFilter::Debug},
        {"quorvantel::studio=debug,warn", "quorvantel::studiox", LevelFilter::Warn},
        {"quorvantel::studio=debug,warn", "quorvantel", LevelFilter::Warn},
        {"quorvantel::studio=debug,warn", "ort", LevelFilter::Warn},
        {"quorvantel::studio=trace,quorvantel=error", "quorvantel::studio::ipc",
         LevelFilter::Trace},
        {"quorvantel::studio=trace,quorvantel=error", "quorvantel::onnx", LevelFilter::Error},
        {"quorvantel=info", "velmora", LevelFilter::Off},
        {"off", "quorvantel", LevelFilter::Off},
        {"quorvantel=OFF,Info", "quorvantel::score", LevelFilter::Off},
        {"quorvantel=OFF,Info", "ort", LevelFilter::Info},
        {"warn,error", "x", LevelFilter::Error},
        {"ort=debug,ort=error", "ort", LevelFilter::Error},
        {" quorvantel = debug , ,warn ", "quorvantel::studio", LevelFilter::Debug},
        {" quorvantel = debug , ,warn ", "other", LevelFilter::Warn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_ok(c.filter).level_for(c.target), c.level)
            << c.filter << " for " << c.target;
    }
}

TEST(LogFilter, TextsThatDoNotParseAreFailures) {
    using Kind = vb::LogFilterError::Kind;
    struct Case {
        const char* filter;
        Kind kind;
    };
    // A word without "=" is read as a level, so a target name on its own is an unknown level.
    // Blank directives are skipped, which makes a text of blanks and commas as empty as "".
    const Case cases[] = {
        {"", Kind::Empty},
        {" , ", Kind::Empty},
        {"loud", Kind::UnknownLevel},
        {"quorvantel", Kind::UnknownLevel},
        {"quorvantel=loud", Kind::UnknownLevel},
        {"=debug", Kind::InvalidTarget},
        {"quorvantel[render]=debug", Kind::InvalidTarget},
        {"quorvantel studio=debug", Kind::InvalidTarget},
    };
    for (const Case& c : cases) {
        auto filter = vb::LogFilter::parse(c.filter);
        // Stops the test here on an unexpected success, because the next line reads an error that
        // would not exist.
        ASSERT_FALSE(filter) << c.filter;
        EXPECT_EQ(filter.error().kind, c.kind) << c.filter;
    }
    // One bad directive fails the whole text even after a good one, and the message quotes the
    // full directive rather than just the level.
    EXPECT_EQ(vb::LogFilter::parse("info,quorvantel=loud").error().display(),
              "unknown level in log filter directive \"quorvantel=loud\"");
    EXPECT_EQ(vb::LogFilter::parse("").error().display(), "log filter has no directives");
}

TEST(LogFilter, EnvironmentFilterReplacesTheDefaultOnlyWhenItParses) {
    const vb::LogFilter engine_default(
        LevelFilter::Error, {{"quorvantel", LevelFilter::Info}, {"ort", LevelFilter::Warn}});
    // No entry names "ort::session", so it inherits the level of "ort", while "velmora" matches
    // nothing and gets the default.
    EXPECT_EQ(engine_default.level_for("ort::session"), LevelFilter::Warn);
    EXPECT_EQ(engine_default.level_for("velmora"), LevelFilter::Error);
    EXPECT_FALSE(engine_default.enabled(LogLevel::Debug, "quorvantel::studio"));
    EXPECT_TRUE(engine_default.enabled(LogLevel::Info, "quorvantel::studio"));

    {
        // The name is handed over as a C string through data(), so the constant has to end in a
        // NUL.
        ScopedEnv env(vb::kLogFilterVariable.data(), nullptr);
        EXPECT_EQ(vb::log_filter_from_env(engine_default), engine_default);
    }
    // Covers an unknown level, a variable that is set but empty, and a byte that can't occur in
    // UTF-8. The guard is made anew in each pass, so one value is undone before the next is set.
    for (const char* unusable : {"quorvantel=chatty", "", "quorvantel=\xff"}) {
        ScopedEnv env(vb::kLogFilterVariable.data(), unusable);
        EXPECT_EQ(vb::log_filter_from_env(engine_default), engine_default) << unusable;
    }
    {
        ScopedEnv env(vb::kLogFilterVariable.data(), "quorvantel::studio=debug,warn");
        vb::LogFilter filter = vb::log_filter_from_env(engine_default);
        EXPECT_EQ(filter.default_level(), LevelFilter::Warn);
        // The environment filter is not merged with the default: "quorvantel" had Info there, but
        // now falls to the bare Warn.
        EXPECT_EQ(filter.level_for("quorvantel"), LevelFilter::Warn);
        EXPECT_EQ(filter.level_for("quorvantel::studio::ipc"), LevelFilter::Debug);
    }
}

TEST(LogFormat, TimestampsAreUtcWithMicroseconds) {
    using namespace std::chrono;
    // A default-made time point is the Unix epoch, and the six fraction digits are printed even
    // when they are zero.
    EXPECT_EQ(vb::log_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(vb::log_timestamp(fixed_time()), "2024-02-29T23:59:59.123456Z");
    EXPECT_EQ(vb::log_timestamp(sys_days{year{2031} / January / 2} + milliseconds{5}),
              "2031-01-02T00:00:00.005000Z");
}

TEST(LogFormat, JsonAndPrettyLines) {
    // One field for each kind of value that needs care: text with a backslash, quotes and a
    // newline to escape, a negative number, an unsigned number too large for a signed 64-bit
    // integer, a float that shows its rounding once widened to double (0.7f becomes
    // 0.699999988079071), a NaN and a boolean.
    const std::vector<vb::LogField> fields = {
        {"path", "C:\\songs\\\"a\"\n.velmora"},
        {"frames", -3},
        {"bytes", std::numeric_limits<std::uint64_t>::max()},
        {"amount", 0.7f},
        {"gain", std::numeric_limits<double>::quiet_NaN()},
        {"cached", true},
    };
    const std::vector<vb::LogSpan> spans = {{"job", {{"id", 4}}}, {"stage", {{"kind", "mel"}}}};
    vb::LogEvent event{fixed_time(), LogLevel::Warn, "quorvantel::studio",
                       "stage done", fields,         {}};

    // The message comes first among the fields and the others keep the order given. JSON has no
    // NaN, so it is written as null, and an event without spans gets neither of the span keys.
    EXPECT_EQ(vb::format_log_json(event),
              R"({"timestamp":"2024-02-29T23:59:59.123456Z","level":"WARN",)"
              R"("fields":{"message":"stage done","path":"C:\\songs\\\"a\"\n.velmora",)"
              R"("frames":-3,"bytes":18446744073709551615,"amount":0.699999988079071,)"
              R"("gain":null,"cached":true},"target":"quorvantel::studio"})");
    // The level is padded to five characters, hence two spaces before WARN. Strings keep their
    // quotes and escapes, but NaN is printed as such.
    EXPECT_EQ(vb::format_log_pretty(event),
              R"(2024-02-29T23:59:59.123456Z  WARN stage done path="C:\\songs\\\"a\"\n.velmora" )"
              R"(frames=-3 bytes=18446744073709551615 amount=0.699999988079071 gain=NaN )"
              R"(cached=true)");

    event.spans = spans;
    event.fields = {};
    event.level = LogLevel::Info;
    // "spans" lists the spans from outermost to innermost, and "span" repeats the innermost one,
    // here "stage".
    EXPECT_EQ(vb::format_log_json(event),
              R"({"timestamp":"2024-02-29T23:59:59.123456Z","level":"INFO",)"
              R"("fields":{"message":"stage done"},"target":"quorvantel::studio",)"
              R"("span":{"name":"stage","kind":"mel"},)"
              R"("spans":[{"name":"job","id":4},{"name":"stage","kind":"mel"}]})");
    // The pretty line has no target and no spans.
    EXPECT_EQ(vb::format_log_pretty(event), "2024-02-29T23:59:59.123456Z  INFO stage done");
}

// Two threads log inside their own nested spans through one logger whose
// filter comes from the environment; every line must carry its own thread's
// spans, in the fixed key order, and only the events the filter lets through.
TEST(LogCapture, TwoThreadsInNestedSpansWithTheEnvironmentFilter) {
    ScopedEnv env(vb::kLogFilterVariable.data(), "quorvantel::studio=debug,warn");
    // If the environment were ignored, this fallback would drop all but the final Error event, and
    // the line count below would fail.
    const vb::LogFilter fallback(LevelFilter::Error, {});
    vb::LogCapture capture;
    const vb::Logger logger(vb::log_filter_from_env(fallback), vb::LogLineFormat::Json,
                            capture.writer());

    auto work = [&logger](int job) {
        // The job number is in the span and in each event that should be kept, so a line carrying
        // the other thread's span can be recognised.
        vb::EnteredLogSpan outer("job", {{"job_id", job}});
        logger.log(LogLevel::Debug, "quorvantel::studio", "job start", {{"job", job}});
        for (int stage = 0; stage < 50; ++stage) {
            // This span ends with each pass, so the "job end" event after the loop is back to the
            // job span alone.
            vb::EnteredLogSpan inner("stage", {{"index", stage}, {"job", job}});
            logger.log(LogLevel::Debug, "quorvantel::studio::ipc", "send", {{"job", job}});
            // Neither "quorvantel::onnx" nor "ort" is named in the filter, so both fall to the
            // bare "warn" level and these two events must not appear.
            logger.log(LogLevel::Debug, "quorvantel::onnx", "dropped: debug below warn");
            logger.log(LogLevel::Info, "ort", "dropped: info below warn");
        }
        logger.log(LogLevel::Warn, "quorvantel::onnx", "job end", {{"job", job}});
    };
    std::thread a(work, 1);
    std::thread b(work, 2);
    // Both threads must be done before the lines are read. The joins also make the event below the
    // last one logged.
    a.join();
    b.join();
    // The main thread has entered no span, and job 0 marks this line for the checks below.
    logger.log(LogLevel::Error, "velmora", "outside", {{"job", 0}});

    const std::vector<std::string> lines = capture.lines();
    // Each thread keeps one start, 50 sends and one end, so 2 × 52 + 1 gives 105 lines.
    ASSERT_EQ(lines.size(), 2u * (1 + 50 + 1) + 1);
    int sends[3] = {0, 0, 0};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // The ordered type keeps the keys as they stand in the line. The plain json type sorts
        // them, which would hide a wrong order.
        const auto record = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.items()) {
            keys.push_back(key);
        }
        const int job = record["fields"]["job"].get<int>();
        EXPECT_EQ(record["fields"].begin().key(), "message");
        if (job == 0) {
            EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
            continue;
        }
        ASSERT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target", "span",
                                                  "spans"}));
        const auto& spans = record["spans"];
        // Doubled braces are literal braces to fmt, so job 1 gives {"name":"job","job_id":1}.
        EXPECT_EQ(spans[0], nlohmann::ordered_json::parse(
                                fmt::format(R"({{"name":"job","job_id":{}}})", job)));
        const std::string message = record["fields"]["message"];
        if (message == "send") {
            ASSERT_EQ(spans.size(), 2u);
            EXPECT_EQ(spans[1]["name"], "stage");
            EXPECT_EQ(spans[1]["job"], job);
            // Lines of the two threads may mix, but within one job the stage index must equal the
            // number of sends already seen, which shows that none is lost or out of order.
            EXPECT_EQ(spans[1]["index"], sends[job]);
            EXPECT_EQ(record["span"], spans[1]);
            EXPECT_EQ(record["level"], "DEBUG");
            EXPECT_EQ(record["target"], "quorvantel::studio::ipc");
            ++sends[job];
        } else {
            // The start and end events are logged outside the stage span, so the job span is both
            // the whole list and the innermost one.
            ASSERT_EQ(spans.size(), 1u) << message;
            EXPECT_EQ(record["span"], spans[0]);
        }
    }
    EXPECT_EQ(sends[1], 50);
    EXPECT_EQ(sends[2], 50);
}

TEST(LogCapture, SpansEndWithTheirGuards) {
    EXPECT_TRUE(vb::current_log_spans().empty());
    {
        vb::EnteredLogSpan outer("outer", {});
        // Held by pointer so that it can be ended before the span entered after it. The list type
        // is spelled out because make_unique can't deduce it from empty braces.
        auto inner =
            std::make_unique<vb::EnteredLogSpan>("inner", std::initializer_list<vb::LogField>{});
        vb::EnteredLogSpan innermost("innermost", {{"k", "v"}});
        inner.reset();  // out of order: only its own entry goes
        const auto spans = vb::current_log_spans();
        // Removing the middle span must leave the outer and innermost ones in order. Taking off
        // just the top entry would have lost "innermost" instead.
        ASSERT_EQ(spans.size(), 2u);
        EXPECT_EQ(spans[0].name, "outer");
        EXPECT_EQ(spans[1], (vb::LogSpan{"innermost", {{"k", "v"}}}));
    }
    EXPECT_TRUE(vb::current_log_spans().empty());
}

// The only test that installs the process-wide logger.
TEST(ProcessLogger, InstallsOnceAndAnswersLevelQueries) {
    // Before a logger is installed every level query answers Off, and logging an event is allowed
    // but has no effect.
    EXPECT_EQ(vb::log_level_for("quorvantel"), LevelFilter::Off);
    vb::log_event(LogLevel::Error, "quorvantel", "before install: goes nowhere");

    vb::LogCapture capture;
    const vb::LogFilter filter(LevelFilter::Error,
                               {{"quorvantel", LevelFilter::Info}, {"ort", LevelFilter::Warn}});
    // The last argument replaces the clock with a fixed time, so the whole line can be compared as
    // text.
    ASSERT_TRUE(vb::install_logger(vb::Logger(filter, vb::LogLineFormat::Pretty, capture.writer(),
                                              [] { return fixed_time(); })));

    EXPECT_EQ(vb::log_level_for("quorvantel::studio::ipc"), LevelFilter::Info);
    EXPECT_EQ(vb::log_level_for("ort"), LevelFilter::Warn);
    EXPECT_EQ(vb::log_level_for("velmora"), LevelFilter::Error);
    EXPECT_TRUE(vb::log_enabled(LogLevel::Warn, "ort"));
    EXPECT_FALSE(vb::log_enabled(LogLevel::Info, "ort"));

    vb::log_event(LogLevel::Info, "quorvantel", "CLI startup",
                  {{"version", "0.1.0-beta.1"}, {"process_id", 4242u}, {"log_format", "Pretty"}});
    vb::log_event(LogLevel::Debug, "quorvantel", "filtered out");
    // Expecting exactly one line also proves that the event before the install was not kept for
    // later and that the Debug event was filtered out.
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"2024-02-29T23:59:59.123456Z  INFO CLI startup "
                                       "version=\"0.1.0-beta.1\" process_id=4242 "
                                       "log_format=\"Pretty\""});

    // A second install reports an error instead of replacing the logger, and queries go on being
    // answered.
    auto second = vb::install_logger(vb::Logger(filter, vb::LogLineFormat::Json, capture.writer()));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "a process-wide logger is already installed");
    EXPECT_EQ(vb::log_level_for("velmora"), LevelFilter::Error);
}

// Standard error is shared by every thread: each event must arrive as one
// whole line, never interleaved with another thread's.
TEST(LogWriter, StderrLinesFromManyThreadsStayWhole) {
    velmora::test_support::ScratchFolder dir;
    const auto path = dir.path() / "stderr.txt";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Keeps a second descriptor for the real standard error, since dup2 closes the one it replaces
    // and nothing could be restored afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    {
        const vb::Logger logger(vb::LogFilter(LevelFilter::Trace, {}), vb::LogLineFormat::Json,
                                vb::stderr_log_writer());
        // With 3000 characters of payload in each line, output written in several parts would have
        // many chances to mix with another thread's.
        const std::string payload(3000, 'p');
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    logger.log(LogLevel::Info, "quorvantel", payload, {{"thread", t}});
                }
            });
        }
        // The threads have to finish before standard error is restored, or late lines would miss
        // the file.
        for (auto& thread : threads) {
            thread.join();
        }
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);

    auto text = vb::read_file(path);
    ASSERT_TRUE(text);
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // Each line, the last included, must end in a newline; a cut-off tail fails here.
        ASSERT_NE(end, std::string::npos);
        // Mixed output would break the JSON, and parse then throws, which gtest reports as a
        // failure. The length check catches a damaged payload that still parses.
        auto record = nlohmann::json::parse(text->substr(start, end - start));
        EXPECT_EQ(record["fields"]["message"].get<std::string>().size(), 3000u);
        start = end + 1;
        ++lines;
    }
    // Four threads with 200 events each: none may be lost or written twice.
    EXPECT_EQ(lines, 800u);
}
