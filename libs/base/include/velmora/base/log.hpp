#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::base {

// Structured log: events with a level, a target (a module path such as
// "quorvantel::studio::ipc"), a message and ordered fields, written as one
// whole line each, inside the spans the emitting thread has entered.

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view log_level_text(LogLevel level);

// The least severe level a filter lets through; Off lets nothing through.
enum class LevelFilter : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

constexpr bool level_passes(LevelFilter filter, LogLevel level) {
    return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(filter);
}

// "trace", "debug", "info", "warn", "error", "off".
std::string_view level_filter_text(LevelFilter filter);

using LogValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

struct LogField {
    std::string name;
    LogValue value;

    LogField(std::string_view name, std::string_view text) : name(name), value(std::string(text)) {}
    LogField(std::string_view name, const char* text) : name(name), value(std::string(text)) {}
    LogField(std::string_view name, std::string text) : name(name), value(std::move(text)) {}
    LogField(std::string_view name, bool flag) : name(name), value(flag) {}
    template <std::signed_integral I>
    requires(!std::same_as<I, bool>) LogField(std::string_view name, I number)
        : name(name), value(std::int64_t{number}) {}
    template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>) LogField(std::string_view name, U number)
        : name(name), value(std::uint64_t{number}) {}
    template <std::floating_point F>
    LogField(std::string_view name, F number) : name(name), value(static_cast<double>(number)) {}

    friend bool operator==(const LogField&, const LogField&) = default;
};

// A named span with its fields; entered with EnteredLogSpan.
struct LogSpan {
    std::string name;
    std::vector<LogField> fields;

    friend bool operator==(const LogSpan&, const LogSpan&) = default;
};

// Enters `span` on the calling thread for the guard's lifetime. Spans nest:
// events of this thread carry every entered span, outermost first. The guard
// must end on the thread that made it.
class [[nodiscard]] EnteredLogSpan {
  public:
    explicit EnteredLogSpan(LogSpan span);
    EnteredLogSpan(std::string name, std::initializer_list<LogField> fields);
    ~EnteredLogSpan();
    EnteredLogSpan(const EnteredLogSpan&) = delete;
    EnteredLogSpan& operator=(const EnteredLogSpan&) = delete;

  private:
    std::uint64_t id_;
};

// The spans the calling thread is inside, outermost first.
std::vector<LogSpan> current_log_spans();

// ---------------------------------------------------------------------------
// Filter

// One directive: `level` (target absent) or `target=level`.
struct LogDirective {
    std::optional<std::string> target;
    LevelFilter level = LevelFilter::Error;

    friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

struct LogFilterError {
    enum class Kind {
        Empty,          // no directive at all
        UnknownLevel,   // a level word that is none of the six
        InvalidTarget,  // a target that is empty or has characters a module path cannot have
    };
    Kind kind = Kind::Empty;
    std::string directive;

    // "log filter has no directives", "unknown level in log filter directive
    // \"…\"", "invalid target in log filter directive \"…\"".
    std::string display() const;
    friend bool operator==(const LogFilterError&, const LogFilterError&) = default;
};

// A list of directives. A target takes the level of the directive whose
// target is its longest module-path prefix ("quorvantel::studio" covers
// "quorvantel::studio" and "quorvantel::studio::ipc", not
// "quorvantel::studiox"); a target no directive covers gets the default
// level, the last bare `level` directive, or Off when there is none.
class LogFilter {
  public:
    LogFilter() = default;
    LogFilter(LevelFilter default_level, std::vector<LogDirective> target_directives);

    // Comma-separated directives; white space around directives, targets and
    // levels is ignored, level words are matched ignoring ASCII case and may be
    // "off", and empty pieces between commas are skipped.
    static std::expected<LogFilter, LogFilterError> parse(std::string_view text);

    LevelFilter level_for(std::string_view target) const;
    bool enabled(LogLevel level, std::string_view target) const {
        return level_passes(level_for(target), level);
    }

    LevelFilter default_level() const { return default_level_; }
    const std::vector<LogDirective>& target_directives() const { return targets_; }

    friend bool operator==(const LogFilter&, const LogFilter&) = default;

  private:
    LevelFilter default_level_ = LevelFilter::Off;
    std::vector<LogDirective> targets_;
};

// The environment variable the log filter is read from.
inline constexpr std::string_view kLogFilterVariable = "QUORVANTEL_LOG";

// The filter in QUORVANTEL_LOG when it is set, valid UTF-8 and parses;
// otherwise `fallback`.
LogFilter log_filter_from_env(const LogFilter& fallback);

// ---------------------------------------------------------------------------
// Formats and writers

enum class LogLineFormat { Pretty, Json };

struct LogEvent {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::Info;
    std::string_view target;
    std::string_view message;
    std::span<const LogField> fields;
    std::span<const LogSpan> spans;  // outermost first
};

// UTC "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string log_timestamp(std::chrono::system_clock::time_point time);

// {"timestamp":…,"level":…,"fields":{"message":…,…},"target":…} followed,
// inside spans, by "span" (the innermost) and "spans" (outermost first), each
// span written as {"name":…, its fields…}. No line feed.
std::string format_log_json(const LogEvent& event);

// "TIMESTAMP LEVEL message name=value …", the level right-aligned in five
// columns, texts quoted. No line feed, no colour.
std::string format_log_pretty(const LogEvent& event);

// Receives each formatted line, line feed included, in one call.
using LogWriter = std::function<void(std::string_view line)>;

// Writes each line to standard error with one write, lines from different
// threads never interleaving.
LogWriter stderr_log_writer();

// Collects lines in memory, for tests. Copies share the same lines.
class LogCapture {
  public:
    LogCapture();
    LogWriter writer() const;
    // The lines written so far, without their line feeds.
    std::vector<std::string> lines() const;
    void clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

using LogClock = std::function<std::chrono::system_clock::time_point()>;

// A filter, a format and a writer.
class Logger {
  public:
    Logger(LogFilter filter, LogLineFormat format, LogWriter writer, LogClock clock = {});

    const LogFilter& filter() const { return filter_; }
    bool enabled(LogLevel level, std::string_view target) const {
        return filter_.enabled(level, target);
    }

    // Writes the event with the calling thread's spans when the filter lets
    // it through.
    void log(LogLevel level, std::string_view target, std::string_view message,
             std::span<const LogField> fields = {}) const;
    void log(LogLevel level, std::string_view target, std::string_view message,
             std::initializer_list<LogField> fields) const {
        log(level, target, message, std::span<const LogField>(fields.begin(), fields.size()));
    }

  private:
    LogFilter filter_;
    LogLineFormat format_;
    LogWriter writer_;
    LogClock clock_;
};

// ---------------------------------------------------------------------------
// The process-wide logger

struct LogInstallError {
    // "a process-wide logger is already installed"
    std::string display() const;
    friend bool operator==(const LogInstallError&, const LogInstallError&) = default;
};

// Installs the process-wide logger; it is never replaced, so a second call fails.
std::expected<void, LogInstallError> install_logger(Logger logger);

// The level the installed logger lets through for `target`; Off before any
// logger is installed.
LevelFilter log_level_for(std::string_view target);
bool log_enabled(LogLevel level, std::string_view target);

// Emits through the installed logger; nothing happens before one is installed.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::span<const LogField> fields = {});
inline void log_event(LogLevel level, std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields) {
    log_event(level, target, message, std::span<const LogField>(fields.begin(), fields.size()));
}

}  // namespace velmora::base
