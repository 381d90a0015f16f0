/*
 * Turns the raw text of command-line values into typed values, or into a refusal that says why.
 * The number readers check for UTF-8, run one of the parse functions and wrap its result; stricter
 * readers such as read_thread_count and read_percent call a plainer reader first and then narrow
 * its range. Choice readers look the text up in a list whose order must follow the enum.
 * similar_value stands apart: it finds the accepted text closest to a mistyped one. No state is
 * kept between calls.
 */
#include "quorvantel/cli/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::cli {

namespace {

// The parse functions return these texts as their error, and read_number passes them on as the
// reason of an Invalid refusal.
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kZero = "number would be zero for non-zero type";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";
constexpr std::string_view kInvalidFloat = "invalid float literal";

// Unlike std::isdigit this does not depend on the locale, and it accepts negative char values,
// which bytes above 127 can be.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::unexpected<std::string> fail(std::string_view reason) {
    return std::unexpected(std::string(reason));
}

// The reason stays empty for kinds that explain themselves, such as Missing; the calls that refuse
// as Invalid give one.
ValueResult refuse(ValueRefusal::Kind kind, std::string reason = {}) {
    return std::unexpected(ValueRefusal{kind, std::move(reason)});
}

// Kept apart from the message, because the same overflow is worded differently for a negative
// number.
enum class DigitStop { InvalidDigit, Overflow };

// Digits read left to right; the first byte that is no digit, or the first
// digit that overflows, ends the reading.
template <class Accumulate>
std::optional<DigitStop> each_digit(std::string_view digits, Accumulate&& accumulate) {
    // The first problem from the left decides. For an unsigned value, twenty nines followed by "x"
    // stop as an overflow, before the "x" is seen. Empty text runs no step and counts as success,
    // so callers must rule it out.
    for (char c : digits) {
        if (!is_digit(c)) {
            return DigitStop::InvalidDigit;
        }
        if (!accumulate(static_cast<unsigned>(c - '0'))) {
            return DigitStop::Overflow;
        }
    }
    return std::nullopt;
}

// The decimal exponent of the leading significant digit of a float literal
// without its sign (digits, optional fraction, optional exponent), saturated;
// non-negative exactly when the number is at least 1.
std::int64_t leading_exponent(std::string_view literal) {
    const std::size_t e = literal.find_first_of("eE");
    // Without an exponent, e is npos and the mantissa is the whole literal.
    const std::string_view mantissa = literal.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = literal.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        // The cap keeps a long run of exponent digits from overflowing, as ten times the cap plus
        // 9 still fits in 64 bits. It lies far beyond any float's exponent, so the answer is not
        // changed.
        constexpr std::int64_t kCap = 1'000'000'000;
        for (char c : digits) {
            exponent = std::min(kCap, exponent * 10 + (c - '0'));
        }
        exponent = negative ? -exponent : exponent;
    }
    // A missing point is taken to stand after the last digit: "123" gives point 3.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    // All digits are zero, so there is no leading one. The lowest value makes the number count as
    // below 1, whatever its exponent says.
    if (first == std::string_view::npos) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // In "123" the leading digit is at index 0 and the point at 3, giving place 2. In "0.05" they
    // are at 3 and 1, giving -2. The exponent is then added, so "0.05e4" yields 2, which fits its
    // value of 500.
    const std::int64_t place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                             : -static_cast<std::int64_t>(first - point);
    return exponent + place;
}

// Digits with an optional fraction and exponent, at least one mantissa digit.
bool is_float_literal(std::string_view s) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
    // not.
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        const std::size_t exponent_start = i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (i == exponent_start) {
            return false;
        }
    }
    // Any text left over, such as a unit or a space, makes it no literal.
    return i == s.size();
}

// A number from UTF-8 text; `parse` gives the value or the reason it is none.
template <class Parse>
ValueResult read_number(std::string_view raw, Parse&& parse) {
    // Checked before parsing, so broken text is refused as InvalidUtf8 and not as a bad digit.
    if (!velmora::base::is_valid_utf8(raw)) {
        return refuse(ValueRefusal::Kind::InvalidUtf8);
    }
    auto value = parse(raw);
    if (!value) {
        return refuse(ValueRefusal::Kind::Invalid, std::move(value.error()));
    }
    // The parser's result type picks the alternative stored in ArgValue. read_thread_count and
    // read_percent rely on that when they get the value back by type.
    return ArgValue(*value);
}

// The position in the list becomes the enumerator, so the list must follow the enum's numeric
// order, starting at 0. The match is exact, including case.
template <class E>
ValueResult read_choice(std::string_view raw, std::span<const std::string_view> accepted) {
    if (raw.empty()) {
        return refuse(ValueRefusal::Kind::Missing);
    }
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (accepted[i] == raw) {
            return ArgValue(static_cast<E>(i));
        }
    }
    return refuse(ValueRefusal::Kind::NotAccepted);
}

// Decoding first lets the similarity compare characters instead of bytes, so a letter of several
// bytes counts once.
std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    for (velmora::base::CodePoint cp : velmora::base::code_points(text)) {
        out.push_back(cp.value);
    }
    return out;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
    if (text.empty()) {
        return fail(kEmptyInteger);
    }
    std::string_view digits = text;
    // The size test leaves a lone "+" in place, where it fails as an invalid digit. If it were
    // stripped, no digits would remain and the result would be 0. A minus sign is not accepted
    // here, so "-5" fails on its first byte.
    if (digits.size() > 1 && digits[0] == '+') {
        digits.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto stop = each_digit(digits, [&value](unsigned digit) {
        // The builtins return true on overflow, hence the negation. After an overflow value holds
        // a wrapped number, but it is not returned because stop is set.
        return !__builtin_mul_overflow(value, 10u, &value) &&
               !__builtin_add_overflow(value, digit, &value);
    });
    if (stop) {
        return fail(*stop == DigitStop::InvalidDigit ? kInvalidDigit : kTooLarge);
    }
    return value;
}

std::expected<std::int64_t, std::string> parse_signed(std::string_view text) {
    if (text.empty()) {
        return fail(kEmptyInteger);
    }
    std::string_view digits = text;
    bool negative = false;
    if (digits.size() > 1 && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto stop = each_digit(digits, [&value, negative](unsigned digit) {
        // Digits of a negative number are subtracted as they are read. The lowest value,
        // -9223372036854775808, can so be reached although its magnitude would not fit.
        const std::int64_t d = negative ? -static_cast<std::int64_t>(digit) : digit;
        return !__builtin_mul_overflow(value, 10, &value) &&
               !__builtin_add_overflow(value, d, &value);
    });
    if (stop) {
        return fail(*stop == DigitStop::InvalidDigit ? kInvalidDigit
                    : negative                       ? kTooSmall
                                                     : kTooLarge);
    }
    return value;
}

std::expected<float, std::string> parse_float(std::string_view text) {
    if (text.empty()) {
        return fail(kEmptyFloat);
    }
    std::string_view body = text;
    bool negative = false;
    // One sign at most is removed, so "+-1" fails the literal check below. It has to go because
    // std::from_chars does not accept a leading "+".
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    const auto sign = [negative](float v) { return negative ? -v : v; };
    using velmora::base::equals_ignore_ascii_case;
    if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
        return sign(std::numeric_limits<float>::infinity());
    }
    if (equals_ignore_ascii_case(body, "nan")) {
        return sign(std::numeric_limits<float>::quiet_NaN());
    }
    // Fixes the shape before conversion, which leading_exponent also depends on when it splits the
    // text.
    if (!is_float_literal(body)) {
        return fail(kInvalidFloat);
    }
    float value = 0.0f;
    // from_chars gives the same error for too large and too small and leaves value unchanged, so
    // the size has to be judged from the text: "1e50" becomes infinity and "1e-60" becomes zero.
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a float reads as infinity, too small as zero.
        value = leading_exponent(body) >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return fail(kInvalidFloat);
    }
    // The sign is applied last and also reaches the replaced values, so "-1e50" gives negative
    // infinity.
    return sign(value);
}

ValueResult read_count(std::string_view raw) {
    return read_number(raw, parse_unsigned);
}

ValueResult read_seed(std::string_view raw) {
    // Reading as signed 64-bit lets -1 and 4294967296 be refused with the allowed range in the
    // message. Only numbers beyond 64 bits get the general overflow text.
    return read_number(raw, [](std::string_view text) -> std::expected<std::uint32_t, std::string> {
        auto value = parse_signed(text);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(fmt::format("{} is not in 0..=4294967295", *value));
        }
        return static_cast<std::uint32_t>(*value);
    });
}

ValueResult read_thread_count(std::string_view raw) {
    auto value = read_count(raw);
    // A refusal from read_count skips both tests and is returned unchanged at the end.
    if (value && std::get<std::uint64_t>(*value) == 0) {
        return refuse(ValueRefusal::Kind::Invalid, std::string(kZero));
    }
    if (value && std::get<std::uint64_t>(*value) > onnx::kMaxThreads) {
        return refuse(ValueRefusal::Kind::Invalid,
                      fmt::format("at most {} threads are supported", onnx::kMaxThreads));
    }
    return value;
}

ValueResult read_float(std::string_view raw) {
    return read_number(raw, parse_float);
}

ValueResult read_percent(std::string_view raw) {
    auto value = read_float(raw);
    if (value) {
        const float percent = std::get<float>(*value);
        // Written as a negated range so that NaN, which parse_float accepts and which fails both
        // comparisons, is refused too.
        if (!(percent >= 0.0f && percent <= 100.0f)) {
            return refuse(ValueRefusal::Kind::Invalid, "must be a percentage from 0 to 100");
        }
    }
    return value;
}

ValueResult read_file_name(std::string_view raw) {
    auto value = read_text(raw);
    if (value) {
        const auto& name = std::get<std::string>(*value);
        // Both kinds of slash are refused on every platform, and a NUL byte would cut the name
        // short in system calls. Empty text has to be caught here because read_text lets it
        // through.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return refuse(ValueRefusal::Kind::Invalid,
                          "must be a plain file name, without folder separators");
        }
    }
    return value;
}

ValueResult read_path(std::string_view raw) {
    // Only emptiness is checked: a path need not be UTF-8, so its bytes are kept as given.
    if (raw.empty()) {
        return refuse(ValueRefusal::Kind::Missing);
    }
    return ArgValue(std::filesystem::path(std::string(raw)));
}

ValueResult read_text(std::string_view raw) {
    if (!velmora::base::is_valid_utf8(raw)) {
        return refuse(ValueRefusal::Kind::InvalidUtf8);
    }
    return ArgValue(std::string(raw));
}

ValueResult read_log_format(std::string_view raw) {
    // Depends on log_format_texts listing its texts in the order of LogFormat, as read_choice
    // casts the index.
    return read_choice<LogFormat>(raw, log_format_texts());
}

ValueResult read_provider(std::string_view raw) {
    return read_choice<Provider>(raw, provider_texts());
}

ValueResult read_npu_stage(std::string_view raw) {
    return read_choice<NpuStageArg>(raw, npu_stage_texts());
}

// Gives a likeness from 0 to 1. For "ptich" and "pitch" all 5 characters match and 2 are out of
// order, so t is 1 and the result is (1 + 1 + 4/5) / 3, about 0.93.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
    const std::vector<char32_t> a = scalars(a_text);
    const std::vector<char32_t> b = scalars(b_text);
    // The empty cases are settled first, because the formula at the end divides by both lengths.
    if (a.empty() && b.empty()) {
        return 1.0;
    }
    if (a.empty() || b.empty()) {
        return 0.0;
    }
    const std::size_t window = std::max(a.size(), b.size()) / 2;
    // How far apart two equal characters may stand and still match. For lengths up to 3 it is 0,
    // so only the same position counts; the test keeps the unsigned subtraction from wrapping when
    // window is 0.
    const std::size_t reach = window > 0 ? window - 1 : 0;
    std::vector<bool> b_taken(b.size(), false);
    std::vector<char32_t> a_matched;
    std::vector<std::size_t> b_positions;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Near the start the window is cut at 0, since i - reach would wrap.
        const std::size_t from = i > reach ? i - reach : 0;
        const std::size_t to = std::min(b.size(), i + reach + 1);
        for (std::size_t j = from; j < to; ++j) {
            // Each character of b can be used once, so a doubled letter in a does not match a
            // single one in b twice.
            if (!b_taken[j] && a[i] == b[j]) {
                b_taken[j] = true;
                a_matched.push_back(a[i]);
                break;
            }
        }
    }
    const std::size_t matches = a_matched.size();
    if (matches == 0) {
        return 0.0;
    }
    // Walks the matched characters of b in order beside those of a. As many entries of b_taken are
    // set as a_matched has, so k stays in bounds.
    std::size_t out_of_order = 0;
    std::size_t k = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (b_taken[j]) {
            if (a_matched[k] != b[j]) {
                ++out_of_order;
            }
            ++k;
        }
    }
    const double m = static_cast<double>(matches);
    // Two swapped characters are counted at both of their places, so the count is halved.
    const double t = static_cast<double>(out_of_order) / 2.0;
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
           3.0;
}

std::optional<std::string_view> similar_value(std::string_view text,
                                              std::span<const std::string_view> accepted) {
    std::optional<std::string_view> best;
    double best_score = 0.7;
    for (std::string_view candidate : accepted) {
        const double score = jaro_similarity(text, candidate);
        // Exactly 0.7 is not enough, which the starting best_score alone would let through. With
        // >=, the later of two equally close candidates wins, and with none above 0.7 the result
        // is empty.
        if (score > 0.7 && score >= best_score) {
            best = candidate;
            best_score = score;
        }
    }
    return best;
}

}  // namespace quorvantel::cli
