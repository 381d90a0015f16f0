#pragma once

// What background work is doing: the current run (label, fraction, active and
// indeterminate flags), a log of at most 400 timestamped lines from every
// background source with a count of dropped lines, the latest execution time
// of each pitch hook, and the engine's identity. One lives in the
// application object, on the UI thread; every line enters through
// push_target. Each operation also takes an explicit `now`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::settings {

enum class RenderLogLevel : std::uint8_t { Debug, Info, Progress, Warn, Error, Done };

// "dbg", "info", "prog", "warn", "err", "done".
std::string_view short_text(RenderLogLevel level);

// The level of a parsed engine or plugin-loader line (0 trace, 1 debug,
// 2 info, 3 warn, 4 error; anything above 4 counts as error).
RenderLogLevel map_log_level(std::uint8_t parsed_level);

// The render log window's level filter.
enum class RenderLogFilter : std::uint8_t { All, DebugUp, InfoUp, WarnUp, ErrorOnly };

// "All", "Debug+", "Info+", "Warn+", "Error".
std::string_view filter_label(RenderLogFilter filter);

// All: every level; DebugUp: all but Progress; InfoUp: Info, Warn, Error,
// Done; WarnUp: Warn and Error; ErrorOnly: Error.
bool filter_shows(RenderLogFilter filter, RenderLogLevel level);

struct RenderLogEntry {
    std::string message;
    std::optional<std::string> target;  // an engine log target or a plugin id
    double elapsed_ms = 0.0;            // from started_at to the moment it was added
    RenderLogLevel level = RenderLogLevel::Info;

    friend bool operator==(const RenderLogEntry&, const RenderLogEntry&) = default;
};

struct HookTiming {
    std::string id;
    double ms = 0.0;

    friend bool operator==(const HookTiming&, const HookTiming&) = default;
};

// The hook times a log line reports, in the order found.
// Form one (a line holding "elapsed_ms"): of the White_Space-separated
// tokens, the last "id=…" gives the id and the last readable
// "elapsed_ms=…" the value (quotes, then trailing "ms" removed; a value
// reads only when the whole rest is a finite-range decimal number); both
// found: that one pair, and form two is not tried.
// Form two (a line holding "(aff="): the segments between "→" each give
// (the text before the first "[", trimmed; the number after the first ","
// between "(aff=" and the first "ms)" after it), segments that do not fit
// skipped. Text before the first segment stays in the first id.
std::vector<HookTiming> parse_hook_timing(std::string_view message);

struct RenderProgress {
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t log_capacity = 400;

    std::string label = "Idle";
    float progress = 0.0f;
    bool active = false;
    bool indeterminate = false;  // begun, and no fraction reported since
    Clock::time_point started_at;
    std::deque<RenderLogEntry> log;   // oldest first
    std::uint64_t dropped_lines = 0;  // saturates
    std::unordered_map<std::string, double> hook_timings;
    std::optional<std::string> engine_identity;
    std::vector<std::string> engine_details;
    std::optional<float> progress_override;  // pins progress (developer controls)
    bool log_window_open = false;
    RenderLogFilter level_filter = RenderLogFilter::InfoUp;
    std::string filter_text;

    RenderProgress() : RenderProgress(Clock::now()) {}
    explicit RenderProgress(Clock::time_point now) : started_at(now) {}

    // A new run: active and indeterminate, progress 0, the label, started now;
    // logs "begin: {label}" at Info. The log, the hook times and the engine
    // identity stay.
    void begin(std::string_view new_label, Clock::time_point now);
    void begin(std::string_view new_label) { begin(new_label, Clock::now()); }

    // progress becomes the override when one is set (not clamped), else the
    // fraction clamped to 0..1 (a NaN fraction counts as 0); no longer
    // indeterminate; a given label replaces the label; active while progress
    // is below 1. The text "{percent}%  {label}" rewrites the newest line in
    // place when that is a Progress line under the same label (nothing
    // parsed, nothing evicted), else is appended at Progress.
    void set_progress(float fraction, std::optional<std::string_view> new_label,
                      Clock::time_point now);
    void set_progress(float fraction, std::optional<std::string_view> new_label) {
        set_progress(fraction, new_label, Clock::now());
    }

    // Ends the run: progress 1 (or the override, clamped), the message as
    // label, inactive; logs "done: {label}" at Done.
    void finish(std::string_view message, Clock::time_point now);
    void finish(std::string_view message) { finish(message, Clock::now()); }

    // Ends the run as failed: inactive, progress kept, the message as label
    // and logged at Error.
    void fail(std::string_view message, Clock::time_point now);
    void fail(std::string_view message) { fail(message, Clock::now()); }
    // Ends the run as failed with a failure already logged: inactive,
    // progress kept, the message as label; logs "end: {old label} failed
    // again" at Info, so that its begin line has an end.
    void fail_again(std::string_view message, Clock::time_point now);

    // Appends one line: its hook times are recorded first (the latest per
    // hook), then at 400 lines the oldest is dropped, then the line is added
    // with its time since started_at (0 when the clock is not later).
    void push_target(RenderLogLevel level, std::optional<std::string_view> target,
                     std::string_view message, Clock::time_point now);
    void push_target(RenderLogLevel level, std::optional<std::string_view> target,
                     std::string_view message) {
        push_target(level, target, message, Clock::now());
    }

    // As push_target, taking the texts over instead of copying them.
    void push_owned(RenderLogLevel level, std::optional<std::string>&& target,
                    std::string&& message, Clock::time_point now);

    void set_engine_info(std::string identity, std::vector<std::string> details);

  private:
    // push_target's first two steps: the hook times, then room for a line.
    void make_room_for(std::string_view message);
    double elapsed_ms(Clock::time_point now) const;
};

}  // namespace velmora::settings
