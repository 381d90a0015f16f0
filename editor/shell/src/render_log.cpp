/*
 * Turns the render log into text for display and for the clipboard, and draws nothing itself.
 * Entries pass a level and text filter that yields indexes into the log, and the chosen ones are
 * formatted into rows with shortened targets and paths. The clipboard text bypasses both steps and
 * keeps each entry whole. Paths are found by a left-to-right scan that asks where a token may
 * start, how far it runs and whether it counts as a path, and only then cuts it down.
 */
#include "velmora/shell/render_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

namespace velmora::shell {

namespace {

using settings::RenderLogLevel;

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Spaces, quotes, brackets and colons are not token bytes, so a path stops at them: in "/a/b.png:
// failed" the token ends before the colon. The colon after a drive letter gets past only because
// token_start skips it.
bool is_token_byte(char c) {
    switch (c) {
        case '%':
        case '+':
        case '-':
        case '.':
        case '/':
        case '\\':
        case '_':
        case '~':
            return true;
        default:
            return is_alnum(c);
    }
}

// The length of the non-ASCII letter, or the combining mark on one, whose
// UTF-8 form starts at `i`; 0 where there is none.
std::size_t letter_length(std::string_view s, std::size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
        return 0;
    }
    // The decoder moves `next` past the character, so `next - i` is its length in bytes. A failed
    // decode counts as no letter.
    std::size_t next = i;
    const std::optional<char32_t> c = base::decode_utf8(s, next);
    return c && (base::is_alphabetic(*c) || base::is_grapheme_extend(*c)) ? next - i : 0;
}

// Whether a non-ASCII letter (or mark) ends right before `i`.
bool letter_ends_at(std::string_view s, std::size_t i) {
    std::size_t start = i;
    // Continuation bytes have the form 10xxxxxx and a UTF-8 character holds at most three of them,
    // so the walk back never needs to go further.
    while (start > 0 && i - start < 3 &&
           (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0 || start == i) {
        return false;
    }
    --start;
    // The length must match exactly, or stray continuation bytes after a shorter letter would pass
    // for its ending.
    return letter_length(s, start) == i - start;
}

// Where the token extending from `from` ends: past its ASCII token bytes and
// the non-ASCII letters among them, as a path's folder names hold them.
std::size_t token_end(std::string_view s, std::size_t from) {
    std::size_t end = from;
    while (end < s.size()) {
        if (is_token_byte(s[end])) {
            ++end;
            continue;
        }
        const std::size_t letter = letter_length(s, end);
        if (letter == 0) {
            break;
        }
        end += letter;
    }
    return end;
}

// Folds ASCII capitals only. Other bytes stay as they are, so a search for "É" does not find "é".
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Where a path token may start at `i`, the index its extension starts from;
// none when no token starts there.
std::optional<std::size_t> token_start(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '/') {
        if (i == 0) {
            return i + 1;
        }
        const char before = s[i - 1];
        // A slash after a letter, digit, dot or underscore belongs to running text or a relative
        // path, as in "and/or" or "./a", and starts no token.
        if (!is_alnum(before) && before != '.' && before != '_' && !letter_ends_at(s, i)) {
            return i + 1;
        }
    }
    if (c == '~' && i + 1 < s.size() && s[i + 1] == '/' &&
        (i == 0 || (!is_alnum(s[i - 1]) && !letter_ends_at(s, i)))) {
        return i + 2;
    }
    if (is_letter(c) && i + 2 < s.size() && s[i + 1] == ':' &&
        (s[i + 2] == '\\' || s[i + 2] == '/')) {
        // Points at the separator after the colon, since token_end would stop at the colon itself.
        return i + 2;
    }
    return std::nullopt;
}

// One slash is not enough: "/tmp" stays ordinary text, while "/tmp/a" with two separators is a
// path. A drive path needs four characters, so "C:\a" counts and a bare "C:\" does not.
bool is_path(std::string_view token) {
    const auto separators =
        std::count_if(token.begin(), token.end(), [](char c) { return c == '/' || c == '\\'; });
    return separators > 1 || token.starts_with("~/") || (token.size() >= 4 && token[1] == ':');
}

// Puts "~" in place of the home folder, then keeps the last two parts of a long path. With home
// "/home/u", "/home/u/a/b/c/d.png" becomes "~/a/b/c/d.png", which has five parts, and ends as
// "~/…/c/d.png".
std::string short_path(std::string_view token, std::string_view home) {
    std::string t(token);
    if (!home.empty()) {
        if (token == home) {
            return "~";
        }
        // The byte after the home folder must be a separator, otherwise "/home/u2/x" would be
        // taken as lying inside "/home/u".
        if (token.size() > home.size() && token.starts_with(home) &&
            (token[home.size()] == '/' || token[home.size()] == '\\')) {
            t = "~/" + std::string(token.substr(home.size() + 1));
        }
    }
    const bool has_back = t.find('\\') != std::string::npos;
    const bool has_slash = t.find('/') != std::string::npos;
    const char sep = has_back && !has_slash ? '\\' : '/';
    std::vector<std::string_view> parts;
    std::string_view rest = t;
    while (!rest.empty()) {
        const std::size_t at = rest.find(sep);
        const std::string_view piece = rest.substr(0, at);
        // Leading and doubled separators give empty pieces, which must not count towards the four
        // parts.
        if (!piece.empty()) {
            parts.push_back(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + 1);
    }
    // "/a/b/c" has three parts and stays whole; "/a/b/c/d" has four and becomes "…/c/d". A short
    // path still keeps its "~".
    if (parts.size() < 4) {
        return t;
    }
    const std::string head = parts.front() == "~" ? "~/…" : "…";
    return head + sep + std::string(parts[parts.size() - 2]) + sep + std::string(parts.back());
}

}  // namespace

std::string needle(std::string_view filter_text) {
    return lowered(base::trim(filter_text));
}

// Expects `needle` as the function of that name returns it, trimmed and lowered, because only the
// entry's side is lowered here. An empty needle leaves the level filter as the sole test.
bool entry_shown(const settings::RenderLogEntry& entry, settings::RenderLogFilter filter,
                 std::string_view needle) {
    if (!settings::filter_shows(filter, entry.level)) {
        return false;
    }
    if (needle.empty()) {
        return true;
    }
    if (lowered(entry.message).find(needle) != std::string::npos) {
        return true;
    }
    return entry.target && lowered(*entry.target).find(needle) != std::string::npos;
}

std::string copy_all_text(const settings::RenderProgress& progress) {
    std::string out;
    bool first = true;
    for (const settings::RenderLogEntry& e : progress.log) {
        if (!first) {
            out.push_back('\n');
        }
        first = false;
        // Padding lines up the columns: 12.3 is written as "12" after five spaces. A longer number
        // widens its column and is not cut.
        fmt::format_to(std::back_inserter(out), "{:7.0f}ms {:>4}", e.elapsed_ms,
                       settings::short_text(e.level));
        if (e.target) {
            fmt::format_to(std::back_inserter(out), " [{}]", *e.target);
        }
        out.push_back(' ');
        out += e.message;
    }
    return out;
}

// Keeps the last two pieces: "a::b::c" becomes "…::b::c", while "a::b" comes back unchanged.
std::string short_target(std::string_view target) {
    std::vector<std::string_view> pieces;
    std::string_view rest = target;
    for (;;) {
        const std::size_t at = rest.find("::");
        pieces.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + 2);
    }
    if (pieces.size() < 3) {
        return std::string(target);
    }
    return "…::" + std::string(pieces[pieces.size() - 2]) + "::" + std::string(pieces.back());
}

std::string shorten_paths(std::string_view message, std::string_view home) {
    std::string out;
    out.reserve(message.size());
    std::size_t i = 0;
    while (i < message.size()) {
        const std::optional<std::size_t> from = token_start(message, i);
        if (!from) {
            out.push_back(message[i]);
            ++i;
            continue;
        }
        const std::size_t end = token_end(message, *from);
        const std::string_view token = message.substr(i, end - i);
        if (!is_path(token)) {
            // Only one byte is copied when the token is no path, so a path starting later within
            // the same stretch is still found.
            out.push_back(message[i]);
            ++i;
            continue;
        }
        out += short_path(token, home);
        i = end;
    }
    return out;
}

std::string home_folder(std::optional<std::string_view> home_var,
                        std::optional<std::string_view> profile_var) {
    // A HOME that is set wins even when it is empty; the profile folder is used only when HOME is
    // not set.
    if (home_var) {
        return base::lossy_utf8(*home_var);
    }
    if (profile_var) {
        return base::lossy_utf8(*profile_var);
    }
    return {};
}

std::string home_folder() {
    const char* home = std::getenv("HOME");            // NOLINT(concurrency-mt-unsafe): UI thread
    const char* profile = std::getenv("USERPROFILE");  // NOLINT(concurrency-mt-unsafe)
    // An unset variable comes back as null, from which no string_view may be built, so it is
    // turned into an empty optional first.
    return home_folder(
        home != nullptr ? std::optional<std::string_view>(home) : std::nullopt,
        profile != nullptr ? std::optional<std::string_view>(profile) : std::nullopt);
}

std::string header_percent(const settings::RenderProgress& progress) {
    float v = progress.progress_override.value_or(progress.progress);
    // Must come before the clamp, which lets NaN through because its comparisons are all false. An
    // override of 1.7 then gives "100%", and a progress of 0.456 gives "46%".
    if (std::isnan(v)) {
        v = 0.0f;
    }
    return fmt::format("{:.0f}%", std::clamp(v, 0.0f, 1.0f) * 100.0f);
}

foundation::Rgba level_colour(settings::RenderLogLevel level) {
    switch (level) {
        case RenderLogLevel::Debug:
            return {148, 163, 184};
        case RenderLogLevel::Info:
            return {100, 116, 139};
        case RenderLogLevel::Progress:
            return {59, 130, 246};
        case RenderLogLevel::Warn:
            return {217, 119, 6};
        case RenderLogLevel::Error:
            return {239, 68, 68};
        case RenderLogLevel::Done:
            return {5, 150, 105};
    }
    return {100, 116, 139};
}

// Returns positions in the log, in log order. They hold only until the log is next changed.
std::vector<std::size_t> shown_entries(const settings::RenderProgress& progress) {
    const std::string n = needle(progress.filter_text);
    std::vector<std::size_t> shown;
    shown.reserve(progress.log.size());
    for (std::size_t i = 0; i < progress.log.size(); ++i) {
        if (entry_shown(progress.log[i], progress.level_filter, n)) {
            shown.push_back(i);
        }
    }
    return shown;
}

LogRow log_row(const settings::RenderLogEntry& e, std::string_view home) {
    LogRow row;
    row.time = fmt::format("{:5.0f}ms", e.elapsed_ms);
    row.level = e.level;
    if (e.target) {
        row.target = short_target(*e.target);
        // The full text is kept only where shortening changed something, which tells the view
        // whether the hover text has more to show. The message below follows the same rule.
        if (*row.target != *e.target) {
            row.target_full = *e.target;
        }
    }
    row.message = shorten_paths(e.message, home);
    if (row.message != e.message) {
        row.message_full = e.message;
    }
    return row;
}

// Formats every entry that passes the filter, whereas the window calls log_row just for the rows
// in view.
std::vector<LogRow> log_rows(const settings::RenderProgress& progress, std::string_view home) {
    std::vector<LogRow> rows;
    for (const std::size_t i : shown_entries(progress)) {
        rows.push_back(log_row(progress.log[i], home));
    }
    return rows;
}

RenderLogTexts render_log_texts(settings::UiLanguage language) {
    if (language == settings::UiLanguage::Vietnamese) {
        // ImGui builds the window's ID from the part starting at "###" and shows only what
        // precedes it, so the window keeps its place and size when the language changes.
        return {"Nhật ký###velmora_render_log", "Xóa", "Chưa có sự kiện"};
    }
    return {"Logs###velmora_render_log", "Clear", "No events"};
}

}  // namespace velmora::shell
