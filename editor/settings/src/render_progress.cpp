/*
 * Keeps the state and the bounded log of a render task, and extracts hook timings from log
 * messages. The begin, set_progress, finish and fail methods update the state and add a log line,
 * and each new line passes through make_room_for, which collects timings and drops the oldest line
 * when the log is full. Repeated progress for one label rewrites the newest line instead. Times in
 * the log count from the last begin.
 */
#include "velmora/settings/render_progress.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::settings {

namespace {

// Written by progress_text and searched for by set_progress to find the label again, so both must
// use this same constant.
constexpr std::string_view percent_gap = "%  ";
constexpr std::string_view arrow = "\u2192";

// The rest of a token with its surrounding double quotes, then single
// quotes, removed.
std::string_view unquote(std::string_view text) {
    // Double quotes go first, over all their repeats, then single ones. "'x'" inside double quotes
    // becomes x, but double quotes inside single ones stay.
    for (char quote : {'"', '\''}) {
        while (!text.empty() && text.front() == quote) {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == quote) {
            text.remove_suffix(1);
        }
    }
    return text;
}

// A decimal number that is the whole text and within the double range.
std::optional<double> read_number(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requiring ptr to reach the end rejects trailing text: "12.5x" is no number, nor is " 12"
    // with its leading space, as from_chars skips none.
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Reads a message of the form id=a elapsed_ms="12.5ms", which gives a with 12.5. Tokens may come
// in any order and others are ignored. A repeated id replaces the earlier one, and so does a
// repeated time if it can be read. Both parts are needed for a result.
std::optional<HookTiming> single_hook(std::string_view message) {
    std::optional<std::string> id;
    std::optional<double> ms;
    for (std::string_view token : base::split_white_space(message)) {
        if (token.size() >= 3 && token.starts_with("id=")) {
            id = std::string(unquote(token.substr(3)));
        } else if (token.size() >= 11 && token.starts_with("elapsed_ms=")) {
            std::string_view value = unquote(token.substr(11));
            // The quotes are already off here, so "12.5ms" and plain 12.5 both end up as 12.5.
            while (value.ends_with("ms")) {
                value.remove_suffix(2);
            }
            if (std::optional<double> read = read_number(value)) {
                ms = read;
            }
        }
    }
    if (id && ms) {
        return HookTiming{std::move(*id), *ms};
    }
    return std::nullopt;
}

// Splits the message at arrows and reads each segment by itself. In "a[x](aff=1,2.5ms)" the name
// is the text before the bracket, a, and the time is what follows the first comma, 2.5. A segment
// that doesn't fit is skipped and the following ones are still read.
void chain_hooks(std::string_view message, std::vector<HookTiming>& out) {
    for (;;) {
        const std::size_t next = message.find(arrow);
        const std::string_view segment = message.substr(0, next);
        const std::size_t bracket = segment.find('[');
        const std::size_t aff = segment.find("(aff=");
        const std::size_t close = segment.find("ms)");
        // The last condition keeps the length below from wrapping around when "ms)" comes before
        // the end of "(aff=", which is 5 characters long.
        if (bracket != std::string_view::npos && aff != std::string_view::npos &&
            close != std::string_view::npos && close >= aff + 5) {
            const std::string_view inner = segment.substr(aff + 5, close - aff - 5);
            const std::size_t comma = inner.find(',');
            if (comma != std::string_view::npos) {
                if (std::optional<double> ms = read_number(base::trim(inner.substr(comma + 1)))) {
                    out.push_back(
                        HookTiming{std::string(base::trim(segment.substr(0, bracket))), *ms});
                }
            }
        }
        // The last segment has no arrow after it; next is npos then and must not be used to
        // advance.
        if (next == std::string_view::npos) {
            return;
        }
        message.remove_prefix(next + arrow.size());
    }
}

// "{percent}%  {label}": progress × 100 as a whole number, from the float
// itself, a tie going to the even number (as "{:.0f}" rounds). Built in
// one allocation: a running task reports it with every progress message.
std::string progress_text(float progress, std::string_view label) {
    const float percent = progress * 100.0f;
    std::string text;
    // Three characters are enough for the digits, as the usual range ends at 100.
    text.reserve(3 + percent_gap.size() + label.size());
    // Negative values, negative zero, NaN and anything above 100 go to fmt instead, since the cast
    // to unsigned and the three digits only suit 0 to 100.
    if (!std::signbit(percent) && percent <= 100.0f) {
        const auto whole = static_cast<unsigned>(percent);
        // Exact: both lie in [0, 100].
        const float rest = percent - static_cast<float>(whole);
        // Ties go to the even neighbour: 0.125 is 12.5 and prints 12, while 0.375 is 37.5 and
        // prints 38. At 100 the rest is 0, so it can't become 101.
        const bool up = rest > 0.5f || (rest == 0.5f && whole % 2 == 1);
        std::array<char, 3> digits{};
        char* end =
            std::to_chars(digits.data(), digits.data() + digits.size(), whole + (up ? 1U : 0U)).ptr;
        text.append(digits.data(), end);
    } else {
        fmt::format_to(std::back_inserter(text), FMT_COMPILE("{:.0f}"), percent);
    }
    text.append(percent_gap);
    text.append(label);
    return text;
}

}  // namespace

std::string_view short_text(RenderLogLevel level) {
    // Indexed by the value of RenderLogLevel, so the order must follow the enum.
    constexpr std::array<std::string_view, 6> texts{"dbg", "info", "prog", "warn", "err", "done"};
    return texts[static_cast<std::size_t>(level)];
}

// Levels 0 and 1 both become Debug, and everything above 3 becomes Error. Progress and Done never
// come from here; the methods of RenderProgress set them.
RenderLogLevel map_log_level(std::uint8_t parsed_level) {
    switch (parsed_level) {
        case 0:
        case 1:
            return RenderLogLevel::Debug;
        case 2:
            return RenderLogLevel::Info;
        case 3:
            return RenderLogLevel::Warn;
        default:
            return RenderLogLevel::Error;
    }
}

std::string_view filter_label(RenderLogFilter filter) {
    // Indexed by the value of RenderLogFilter, in the order of the enum.
    constexpr std::array<std::string_view, 5> labels{"All", "Debug+", "Info+", "Warn+", "Error"};
    return labels[static_cast<std::size_t>(filter)];
}

// Progress lines show only under All. Done lines pass All, Debug+ and Info+, but are hidden by the
// two stricter filters.
bool filter_shows(RenderLogFilter filter, RenderLogLevel level) {
    switch (filter) {
        case RenderLogFilter::All:
            return true;
        case RenderLogFilter::DebugUp:
            return level != RenderLogLevel::Progress;
        case RenderLogFilter::InfoUp:
            return level != RenderLogLevel::Progress && level != RenderLogLevel::Debug;
        case RenderLogFilter::WarnUp:
            return level == RenderLogLevel::Warn || level == RenderLogLevel::Error;
        case RenderLogFilter::ErrorOnly:
            return level == RenderLogLevel::Error;
    }
    return false;
}

std::vector<HookTiming> parse_hook_timing(std::string_view message) {
    std::vector<HookTiming> out;
    // The single form wins: once it yields a timing, the chain form isn't tried. If the id or the
    // time is missing, the message still gets its chance as a chain.
    if (message.find("elapsed_ms") != std::string_view::npos) {
        if (std::optional<HookTiming> one = single_hook(message)) {
            out.push_back(std::move(*one));
            return out;
        }
    }
    if (message.find("(aff=") != std::string_view::npos) {
        chain_hooks(message, out);
    }
    return out;
}

double RenderProgress::elapsed_ms(Clock::time_point now) const {
    // A time at or before the start gives 0 rather than a negative value.
    if (now <= started_at) {
        return 0.0;
    }
    return std::chrono::duration<double, std::milli>(now - started_at).count();
}

// Must run before a line is added, while its message is still intact. Timings are kept by hook id,
// so a later one replaces an earlier one, and they stay after their line has left the log.
void RenderProgress::make_room_for(std::string_view message) {
    for (HookTiming& hook : parse_hook_timing(message)) {
        hook_timings.insert_or_assign(std::move(hook.id), hook.ms);
    }
    if (log.size() >= log_capacity) {
        log.pop_front();
        // The count stops at its maximum instead of wrapping to 0.
        if (dropped_lines != std::numeric_limits<std::uint64_t>::max()) {
            ++dropped_lines;
        }
    }
}

void RenderProgress::push_target(RenderLogLevel level, std::optional<std::string_view> target,
                                 std::string_view message, Clock::time_point now) {
    make_room_for(message);
    log.push_back(RenderLogEntry{std::string(message),
                                 target ? std::optional<std::string>(*target) : std::nullopt,
                                 elapsed_ms(now), level});
}

void RenderProgress::push_owned(RenderLogLevel level, std::optional<std::string>&& target,
                                std::string&& message, Clock::time_point now) {
    // The message is only an rvalue reference here and hasn't been moved yet, so its text can
    // still be parsed; the move comes on the next line.
    make_room_for(message);
    log.push_back(RenderLogEntry{std::move(message), std::move(target), elapsed_ms(now), level});
}

// Earlier log lines and hook timings stay. The bar is indeterminate until set_progress, finish or
// a failure clears the flag.
void RenderProgress::begin(std::string_view new_label, Clock::time_point now) {
    active = true;
    indeterminate = true;
    progress = 0.0f;
    label = std::string(new_label);
    // Set before the push, so that the begin line is stamped 0.
    started_at = now;
    push_owned(RenderLogLevel::Info, std::nullopt, "begin: " + label, now);
}

void RenderProgress::set_progress(float fraction, std::optional<std::string_view> new_label,
                                  Clock::time_point now) {
    // An override wins over the reported fraction, whatever that is.
    if (progress_override) {
        progress = *progress_override;
    } else {
        // clamp would let NaN through, so it is turned into 0 first.
        progress = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    }
    indeterminate = false;
    if (new_label) {
        label.assign(*new_label);
    }
    // Reaching 1 ends the active state without finish, and a later smaller value turns it on
    // again.
    active = progress < 1.0f;
    std::string text = progress_text(progress, label);
    // Keeps steady progress from filling the log: "12%  Pitch" followed by "13%  Pitch" stays one
    // line with the newer text and time. A new label, or another kind of line in between, starts a
    // new one. The first gap is the one after the number, so a label may contain the same
    // characters.
    if (!log.empty() && log.back().level == RenderLogLevel::Progress) {
        RenderLogEntry& newest = log.back();
        const std::size_t gap = newest.message.find(percent_gap);
        if (gap != std::string::npos &&
            std::string_view(newest.message).substr(gap + percent_gap.size()) == label) {
            newest.message = std::move(text);
            newest.elapsed_ms = elapsed_ms(now);
            return;
        }
    }
    push_owned(RenderLogLevel::Progress, std::nullopt, std::move(text), now);
}

void RenderProgress::finish(std::string_view message, Clock::time_point now) {
    // Without an override the bar ends at 1.
    progress = std::clamp(progress_override.value_or(1.0f), 0.0f, 1.0f);
    label = std::string(message);
    active = false;
    indeterminate = false;
    push_owned(RenderLogLevel::Done, std::nullopt, "done: " + label, now);
}

// Progress keeps its last value, so the bar shows how far the task came.
void RenderProgress::fail(std::string_view message, Clock::time_point now) {
    active = false;
    indeterminate = false;
    label = std::string(message);
    push_target(RenderLogLevel::Error, std::nullopt, message, now);
}

void RenderProgress::fail_again(std::string_view message, Clock::time_point now) {
    // Built before label is overwritten, because it names the label that was current until now.
    // The new message goes to label alone; the log gets only this short Info line.
    std::string line = "end: " + label + " failed again";
    active = false;
    indeterminate = false;
    label = std::string(message);
    push_owned(RenderLogLevel::Info, std::nullopt, std::move(line), now);
}

void RenderProgress::set_engine_info(std::string identity, std::vector<std::string> details) {
    engine_identity = std::move(identity);
    engine_details = std::move(details);
}

}  // namespace velmora::settings
