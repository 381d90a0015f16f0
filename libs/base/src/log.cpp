/*
 * Filters log events by target and level, formats them as JSON or plain text and hands each
 * finished line to a writer. An event enters through log_event, which loads the process-wide
 * logger; Logger::log then checks the filter, copies the calling thread's open spans, takes the
 * time, formats and writes. Until install_logger has succeeded, log_event drops events. Spans are
 * kept per thread, so they need no lock, while the installed logger is shared through an atomic
 * pointer.
 */
#include "velmora/base/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "velmora/base/escape.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::base {

namespace {

// --- spans -------------------------------------------------------------------

struct SpanEntry {
    std::uint64_t id;
    LogSpan span;
};

// Open spans of this thread, outermost first. Ids start at 1 in each thread and are unique only
// within it, so an EnteredLogSpan has to end on the thread that created it; elsewhere its id could
// match a different span.
thread_local std::vector<SpanEntry> thread_spans;
thread_local std::uint64_t next_span_id = 1;

// --- filter parsing ----------------------------------------------------------

std::optional<LevelFilter> parse_level_word(std::string_view word) {
    static constexpr std::pair<std::string_view, LevelFilter> kWords[] = {
        {"trace", LevelFilter::Trace}, {"debug", LevelFilter::Debug}, {"info", LevelFilter::Info},
        {"warn", LevelFilter::Warn},   {"error", LevelFilter::Error}, {"off", LevelFilter::Off},
    };
    for (const auto& [text, level] : kWords) {
        if (equals_ignore_ascii_case(word, text)) {
            return level;
        }
    }
    return std::nullopt;
}

// Module paths: identifier characters and "::" separators; "-" and "." are
// allowed as well since crate-like names use them.
bool valid_target(std::string_view target) {
    if (target.empty()) {
        return false;
    }
    // Checks characters only, not structure: "a:b" passes even though it has a single colon.
    // Spaces and '=' inside a target are refused.
    return std::all_of(target.begin(), target.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == ':' || c == '-' || c == '.';
    });
}

// Matches whole path segments rather than plain prefixes: "net" covers "net" and "net::http" but
// not "network", because what follows the prefix there is "work" and not "::".
bool covers(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
        return false;
    }
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// --- formatting --------------------------------------------------------------

void append_json_value(std::string& out, const LogValue& value) {
    // The branch is picked at compile time for each type the variant can hold. Strings are quoted
    // and escaped, doubles have their own helper, and the remaining types are written bare through
    // fmt.
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, double>) {
                append_json_float(out, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                append_json_string(out, v);
            } else {
                fmt::format_to(std::back_inserter(out), "{}", v);
            }
        },
        value);
}

// Differs from append_json_value only in the helpers used for doubles and strings.
void append_pretty_value(std::string& out, const LogValue& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, double>) {
                append_ron_float(out, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                append_quoted(out, v);
            } else {
                fmt::format_to(std::back_inserter(out), "{}", v);
            }
        },
        value);
}

// Writes members without surrounding braces, so the caller must have an object open. Pass true for
// comma_first when that object already has a member: a=1 and b=2 then give ,"a":1,"b":2. With no
// fields nothing is written, so no stray comma appears.
void append_json_members(std::string& out, std::span<const LogField> fields, bool comma_first) {
    for (const LogField& field : fields) {
        if (comma_first) {
            out += ',';
        }
        comma_first = true;
        append_json_string(out, field.name);
        out += ':';
        append_json_value(out, field.value);
    }
}

// The name comes first, so the span's own fields can all start with a comma.
void append_json_span(std::string& out, const LogSpan& span) {
    out += "{\"name\":";
    append_json_string(out, span.name);
    append_json_members(out, span.fields, true);
    out += '}';
}

// One mutex for the whole process, so lines from separate stderr writers, and from separate
// threads, do not mix.
std::mutex stderr_mutex;

void write_all_to_stderr(std::string_view line) {
    // A closed or broken standard error loses the line.
    static_cast<void>(write_all(STDERR_FILENO, line));
}

// --- the process-wide logger ---------------------------------------------------

// Set once and never released: threads may log until the process ends.
std::atomic<const Logger*> installed_logger{nullptr};

}  // namespace

std::string_view log_level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return "TRACE";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "ERROR";
}

// Uses the same lowercase words that parse_level_word accepts, so the result can be put back into
// a filter string.
std::string_view level_filter_text(LevelFilter filter) {
    switch (filter) {
        case LevelFilter::Trace:
            return "trace";
        case LevelFilter::Debug:
            return "debug";
        case LevelFilter::Info:
            return "info";
        case LevelFilter::Warn:
            return "warn";
        case LevelFilter::Error:
            return "error";
        case LevelFilter::Off:
            return "off";
    }
    return "off";
}

// The guard keeps the id and the list keeps the span; the id is how the destructor finds its entry
// again.
EnteredLogSpan::EnteredLogSpan(LogSpan span) : id_(next_span_id++) {
    thread_spans.push_back({id_, std::move(span)});
}

// The elements of an initializer list are const, so the fields are copied into the vector while
// the name is moved.
EnteredLogSpan::EnteredLogSpan(std::string name, std::initializer_list<LogField> fields)
    : EnteredLogSpan(LogSpan{std::move(name), std::vector<LogField>(fields)}) {}

EnteredLogSpan::~EnteredLogSpan() {
    // Normally the innermost span; a guard ended out of order removes only its own.
    for (auto it = thread_spans.rbegin(); it != thread_spans.rend(); ++it) {
        if (it->id == id_) {
            // A reverse iterator's base() points one element past the one it refers to, so it is
            // advanced first. For the last entry, it.base() is end() and std::next(it).base() is
            // the entry itself.
            thread_spans.erase(std::next(it).base());
            return;
        }
    }
}

// Returns copies, outermost span first, so the result stays valid after the spans have ended or on
// another thread.
std::vector<LogSpan> current_log_spans() {
    std::vector<LogSpan> spans;
    spans.reserve(thread_spans.size());
    for (const SpanEntry& entry : thread_spans) {
        spans.push_back(entry.span);
    }
    return spans;
}

std::string LogFilterError::display() const {
    switch (kind) {
        case Kind::Empty:
            return "log filter has no directives";
        case Kind::UnknownLevel:
            return fmt::format("unknown level in log filter directive {}", base::quoted(directive));
        case Kind::InvalidTarget:
            return fmt::format("invalid target in log filter directive {}",
                               base::quoted(directive));
    }
    return "invalid log filter";
}

// A bare level found in the list overrides the default_level argument. Afterwards every entry left
// in targets_ has a target, which level_for relies on when it dereferences it. Removal keeps the
// remaining entries in order, and level_for needs that order to settle ties.
LogFilter::LogFilter(LevelFilter default_level, std::vector<LogDirective> target_directives)
    : default_level_(default_level), targets_(std::move(target_directives)) {
    // Bare-level entries in the list act as the default level.
    std::erase_if(targets_, [this](const LogDirective& d) {
        if (!d.target) {
            default_level_ = d.level;
            return true;
        }
        return false;
    });
}

// Splits at commas and trims each piece. "info, net=debug," sets the default to Info, adds net at
// Debug, and skips the empty piece after the last comma. The first bad piece ends parsing with an
// error that carries that piece's text.
std::expected<LogFilter, LogFilterError> LogFilter::parse(std::string_view text) {
    // With no bare level in the text, targets that no directive covers are switched off:
    // "net=debug" alone silences everything outside net.
    LevelFilter default_level = LevelFilter::Off;
    std::vector<LogDirective> targets;
    bool any = false;
    std::size_t start = 0;
    // start may equal the size, which is still a valid position for substr and yields an empty
    // piece. Setting start to end + 1 then takes it past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = std::min(text.find(',', start), text.size());
        std::string_view piece = trim(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        any = true;
        // Splitting at the last '=' leaves any earlier one in the target, where valid_target
        // refuses it: "a=b=info" is reported as InvalidTarget.
        std::size_t eq = piece.rfind('=');
        std::string_view level_word = eq == std::string_view::npos ? piece : piece.substr(eq + 1);
        std::optional<LevelFilter> level = parse_level_word(trim(level_word));
        std::string_view target = eq == std::string_view::npos ? "" : trim(piece.substr(0, eq));
        // The target is checked before the level, so a piece with both wrong reports the target. A
        // piece without '=' is read as a level, so a lone "net" is an UnknownLevel error and not a
        // target.
        if (eq != std::string_view::npos && !valid_target(target)) {
            return std::unexpected(
                LogFilterError{LogFilterError::Kind::InvalidTarget, std::string(piece)});
        }
        if (!level) {
            return std::unexpected(
                LogFilterError{LogFilterError::Kind::UnknownLevel, std::string(piece)});
        }
        if (eq == std::string_view::npos) {
            // A later bare level replaces an earlier one.
            default_level = *level;
        } else {
            targets.push_back({std::string(target), *level});
        }
    }
    // Text made up only of commas and blanks is an error rather than a filter that turns
    // everything off.
    if (!any) {
        return std::unexpected(LogFilterError{LogFilterError::Kind::Empty, std::string(text)});
    }
    return LogFilter(default_level, std::move(targets));
}

// With default Off, net=info and net::http=debug, the target "net::http::client" gets Debug,
// "net::tls" gets Info and "disk" gets Off.
LevelFilter LogFilter::level_for(std::string_view target) const {
    LevelFilter level = default_level_;
    std::size_t best = 0;
    bool found = false;
    for (const LogDirective& directive : targets_) {
        const std::string& prefix = *directive.target;
        // Longest prefix wins; among equal ones the later directive.
        if (covers(prefix, target) && (!found || prefix.size() >= best)) {
            level = directive.level;
            best = prefix.size();
            found = true;
        }
    }
    return level;
}

// An unset variable, invalid UTF-8 and a filter that does not parse all give the fallback. The
// parse error is dropped, so a caller that wants to report it has to call LogFilter::parse itself.
LogFilter log_filter_from_env(const LogFilter& fallback) {
    const char* text = std::getenv(std::string(kLogFilterVariable).c_str());
    if (text == nullptr || !is_valid_utf8(text)) {
        return fallback;
    }
    auto parsed = LogFilter::parse(text);
    return parsed ? *parsed : fallback;
}

// Formats the time as UTC with exactly six fractional digits; anything finer than a microsecond is
// cut off.
std::string log_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
    // microsecond before the epoch falls on 1969-12-31 at 23:59:59.999999.
    const auto micros = floor<microseconds>(time);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss clock{micros - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

std::string format_log_json(const LogEvent& event) {
    std::string out;
    out.reserve(128);
    out += "{\"timestamp\":\"";
    out += log_timestamp(event.time);
    out += "\",\"level\":\"";
    out += log_level_text(event.level);
    // The message is the first member of "fields", so the event's own fields can follow it with
    // leading commas.
    out += "\",\"fields\":{\"message\":";
    append_json_string(out, event.message);
    append_json_members(out, event.fields, true);
    out += "},\"target\":";
    append_json_string(out, event.target);
    // Without open spans both keys are left out, and back() would have no element to return.
    // Otherwise "span" repeats the innermost span, which is also the last entry of "spans".
    if (!event.spans.empty()) {
        out += ",\"span\":";
        append_json_span(out, event.spans.back());
        out += ",\"spans\":[";
        for (std::size_t i = 0; i < event.spans.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            append_json_span(out, event.spans[i]);
        }
        out += ']';
    }
    out += '}';
    return out;
}

// The short form: target and spans are not written. Levels are padded on the left to five
// characters, so " INFO" lines up with "ERROR" and messages start in the same column.
std::string format_log_pretty(const LogEvent& event) {
    std::string out = log_timestamp(event.time);
    fmt::format_to(std::back_inserter(out), " {:>5} ", log_level_text(event.level));
    out += event.message;
    for (const LogField& field : event.fields) {
        out += ' ';
        out += field.name;
        out += '=';
        append_pretty_value(out, field.value);
    }
    return out;
}

LogWriter stderr_log_writer() {
    return [](std::string_view line) {
        std::lock_guard lock(stderr_mutex);
        write_all_to_stderr(line);
    };
}

// Shared between a LogCapture and the writers it hands out; the mutex guards lines, since writers
// may run on several threads.
struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {}

// The writer holds its own reference to the state, so it may outlive the LogCapture it came from.
LogWriter LogCapture::writer() const {
    return [state = state_](std::string_view line) {
        // Removes the one newline that Logger::log appends, so a captured line equals the
        // formatted event.
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
        }
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
    };
}

std::vector<std::string> LogCapture::lines() const {
    // The lock is held until the returned copy has been made, so a concurrent writer cannot change
    // the vector during the copy.
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

Logger::Logger(LogFilter filter, LogLineFormat format, LogWriter writer, LogClock clock)
    : filter_(std::move(filter)),
      format_(format),
      writer_(std::move(writer)),
      clock_(std::move(clock)) {}

void Logger::log(LogLevel level, std::string_view target, std::string_view message,
                 std::span<const LogField> fields) const {
    // Tested before spans are copied or text is built, which keeps filtered events cheap. A logger
    // without a writer drops everything.
    if (!enabled(level, target) || !writer_) {
        return;
    }
    std::vector<LogSpan> spans;
    spans.reserve(thread_spans.size());
    for (const SpanEntry& entry : thread_spans) {
        spans.push_back(entry.span);
    }
    // An empty clock_ means the system clock; supplying one gives repeatable timestamps.
    LogEvent event{clock_ ? clock_() : std::chrono::system_clock::now(),
                   level,
                   target,
                   message,
                   fields,
                   spans};
    std::string line =
        format_ == LogLineFormat::Json ? format_log_json(event) : format_log_pretty(event);
    // The newline is joined to the line first, so the writer gets each event in a single call.
    line += '\n';
    writer_(line);
}

std::string LogInstallError::display() const {
    return "a process-wide logger is already installed";
}

// Only the first call succeeds. The exchange swaps the pointer in only while it is still null;
// otherwise the earlier logger stays, and owned destroys the new one on return. After success,
// ownership is released so that the logger outlives this function.
std::expected<void, LogInstallError> install_logger(Logger logger) {
    auto owned = std::make_unique<const Logger>(std::move(logger));
    const Logger* expected = nullptr;
    if (!installed_logger.compare_exchange_strong(expected, owned.get(),
                                                  std::memory_order_acq_rel)) {
        return std::unexpected(LogInstallError{});
    }
    (void)owned.release();
    return {};
}

LevelFilter log_level_for(std::string_view target) {
    // Pairs with the release half of the exchange in install_logger: a thread that sees the
    // pointer also sees a fully built Logger.
    const Logger* logger = installed_logger.load(std::memory_order_acquire);
    return logger == nullptr ? LevelFilter::Off : logger->filter().level_for(target);
}

bool log_enabled(LogLevel level, std::string_view target) {
    return level_passes(log_level_for(target), level);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::span<const LogField> fields) {
    const Logger* logger = installed_logger.load(std::memory_order_acquire);
    if (logger != nullptr) {
        logger->log(level, target, message, fields);
    }
}

}  // namespace velmora::base
