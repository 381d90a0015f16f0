#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "onset.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"
#include "text_scan.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::LabelParse;

// An optional "+" or "-" and ASCII digits only, fitting a signed 64-bit value.
std::optional<Ticks> parse_time(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) {
        return std::nullopt;
    }
    // Eighteen digits always fit; longer runs are checked step by step.
    constexpr std::size_t kAlwaysFits = 18;
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto digit = static_cast<unsigned>(token[i] - '0');
        if (digit > 9) {
            return std::nullopt;
        }
        if (i >= kAlwaysFits && (__builtin_mul_overflow(magnitude, 10U, &magnitude) ||
                                 __builtin_add_overflow(magnitude, digit, &magnitude))) {
            return std::nullopt;
        }
        if (i < kAlwaysFits) {
            magnitude = magnitude * 10 + digit;
        }
    }
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<Ticks>::max();
    if (negative) {
        if (magnitude > kMaxPositive + 1) {
            return std::nullopt;
        }
        // Two's complement: the negation of magnitude, including -2^63.
        return static_cast<Ticks>(~magnitude + 1);
    }
    if (magnitude > kMaxPositive) {
        return std::nullopt;
    }
    return static_cast<Ticks>(magnitude);
}

// The central phoneme: the word between the first "-" that is directly
// followed by word characters and "+". A byte loop: the "-" stands a few
// bytes in, too near for a call to the C library's search to pay.
std::optional<std::string_view> find_phoneme(std::string_view context) {
    for (std::size_t pos = 0; pos < context.size(); ++pos) {
        if (context[pos] == '-') {
            const std::string_view rest = context.substr(pos + 1);
            if (const std::size_t size = detail::word_size_before(rest, U'+'); size != 0) {
                return rest.substr(0, size);
            }
        }
    }
    return std::nullopt;
}

// The E note text: "E:" + word + "]" at the very start, else the first
// "/E:" followed by word characters and "]".
std::optional<std::string_view> find_note(std::string_view context) {
    if (context.starts_with("E:")) {
        const std::string_view rest = context.substr(2);
        if (const std::size_t size = detail::word_size_before(rest, U']'); size != 0) {
            return rest.substr(0, size);
        }
    }
    // Found by its "E", which label contexts hold rarely (phones are lower
    // case), where a "/" stands every few bytes.
    if (context.size() < 3) {
        return std::nullopt;
    }
    const char* const data = context.data();
    const char* const end = data + context.size();
    const char* at = data + 1;
    while (end - at >= 2) {
        const void* hit = std::memchr(at, 'E', static_cast<std::size_t>(end - at - 1));
        if (hit == nullptr) {
            break;
        }
        at = static_cast<const char*>(hit);
        if (at[-1] == '/' && at[1] == ':') {
            const std::string_view rest = context.substr(static_cast<std::size_t>(at - data) + 2);
            if (const std::size_t size = detail::word_size_before(rest, U']'); size != 0) {
                return rest.substr(0, size);
            }
        }
        ++at;
    }
    return std::nullopt;
}

// Where the first byte outside printable ASCII (0x21 to 0x7E) stands in
// [at, end), or end: sixteen bytes a step, a byte below 0x21 or above 0x7E
// being one whose distance from 0x21 exceeds 0x5D.
inline const char* first_unprintable(const char* at, const char* end) {
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t kStep = sizeof(Bytes);
    constexpr std::uint8_t kLowest = 0x21;
    constexpr std::uint8_t kSpan = 0x7E - 0x21;
    constexpr int kBitsPerByte = 8;
    while (static_cast<std::size_t>(end - at) >= kStep) {
        Bytes bytes;
        std::memcpy(&bytes, at, kStep);
        const auto outside = (bytes - kLowest) > kSpan;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, &outside, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&outside) + sizeof low, sizeof high);
        if ((low | high) != 0) {
            // The lanes are in memory order: the lowest set bit of a little
            // endian word is its first byte.
            if constexpr (std::endian::native == std::endian::little) {
                return low != 0 ? at + __builtin_ctzll(low) / kBitsPerByte
                                : at + sizeof low + __builtin_ctzll(high) / kBitsPerByte;
            }
            break;
        }
        at += kStep;
    }
    while (at < end && static_cast<std::uint8_t>(*at - kLowest) <= kSpan) {
        ++at;
    }
    return at;
}

// Whether every byte is printable ASCII (0x21 to 0x7E).
bool printable_ascii(std::string_view text) {
    const char* const end = text.data() + text.size();
    return first_unprintable(text.data(), end) == end;
}

// Whether a context holds white space or a control character: a label
// line that swallowed the lines after it, or bytes that are no label text.
bool holds_blank_or_control(std::string_view context) {
    // Printable ASCII, nearly every label's whole context, needs no decoding.
    if (printable_ascii(context)) {
        return false;
    }
    std::size_t pos = 0;
    while (pos < context.size()) {
        const char32_t c = detail::next_char(context, pos);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || detail::is_white_space(c)) {
            return true;
        }
    }
    return false;
}

// Where the line starting at `pos` ends: its first carriage return or line
// feed, or npos. Two scans for one byte each, which the C library does many
// bytes at a time, where a scan for either byte would test them one by one.
std::size_t line_end_from(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    const void* feed = std::memchr(rest.data(), '\n', rest.size());
    const std::size_t before_feed =
        feed == nullptr ? rest.size()
                        : static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data());
    const void* cr = std::memchr(rest.data(), '\r', before_feed);
    if (cr != nullptr) {
        return pos + static_cast<std::size_t>(static_cast<const char*>(cr) - rest.data());
    }
    return feed == nullptr ? std::string_view::npos : pos + before_feed;
}

// The fields of one label line.
struct LineFields {
    Ticks start = 0;
    Ticks end = 0;
    std::string_view context;
    bool context_checked = false;  // known to hold no white space or control character
};

// A plain line, the shape nearly every label line has: two runs of at most
// eighteen ASCII digits, each followed by spaces, and a context of printable
// ASCII up to a line feed or the end of the text. Such a line holds no
// carriage return and no white space to trim, its digits need no overflow
// checks and its context no check for white space or control characters, so
// it is read in one pass with the general reading's result. Its fields, with
// `pos` advanced to the line after it; nothing, leaving `pos` alone, for any
// other line.
std::optional<LineFields> read_plain_line(std::string_view text, std::size_t& pos) {
    const char* at = text.data() + pos;
    const char* const end = text.data() + text.size();
    const auto time = [&]() -> std::optional<Ticks> {
        constexpr std::ptrdiff_t kAlwaysFits = 18;
        const char* const first = at;
        std::uint64_t value = 0;
        while (at < end) {
            const auto digit = static_cast<unsigned>(*at - '0');
            if (digit > 9) {
                break;
            }
            value = value * 10 + digit;
            if (++at - first > kAlwaysFits) {
                return std::nullopt;
            }
        }
        if (at == first || at == end || *at != ' ') {
            return std::nullopt;
        }
        while (at < end && *at == ' ') {
            ++at;
        }
        return static_cast<Ticks>(value);
    };
    const auto start = time();
    if (!start) {
        return std::nullopt;
    }
    const auto stop = time();
    if (!stop) {
        return std::nullopt;
    }
    const char* const context = at;
    const char* const context_end = first_unprintable(context, end);
    if (context_end == context || (context_end != end && *context_end != '\n')) {
        return std::nullopt;
    }
    pos = static_cast<std::size_t>(context_end - text.data()) + (context_end != end ? 1 : 0);
    return LineFields{*start, *stop,
                      std::string_view(context, static_cast<std::size_t>(context_end - context)),
                      true};
}

// The fields of any line starting at `pos`, advancing `pos` to the line
// after it: nothing for a blank line, else the failure's message.
std::expected<std::optional<LineFields>, std::string_view> read_general_line(std::string_view text,
                                                                             std::size_t& pos) {
    // A line ends at a line feed, a carriage return and line feed, or a
    // carriage return alone.
    const std::size_t line_end = line_end_from(text, pos);
    std::string_view line;
    if (line_end == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size();
    } else {
        line = text.substr(pos, line_end - pos);
        pos = line_end + 1;
        if (text[line_end] == '\r' && pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
    line = detail::trim(line);
    if (line.empty()) {
        return std::nullopt;
    }
    const auto start_field = take_field(line);
    const auto end_field = start_field ? take_field(start_field->rest) : std::nullopt;
    if (!end_field) {
        return std::unexpected("expected start, end, and context");
    }
    const auto start = parse_time(start_field->token);
    const auto end = start ? parse_time(end_field->token) : std::nullopt;
    if (!end) {
        return std::unexpected("timestamps must be integers");
    }
    return LineFields{*start, *end,
                      end_field->rest.substr(detail::skip_white_space(end_field->rest, 0)), false};
}

enum class MissingNote { Fails, Unspecified };

std::expected<Score, Error> parse_labels(std::string_view text, std::string_view source,
                                         MissingNote missing_note) {
    std::vector<Label> labels;
    // Room for the labels of a text of full-context lines, which are longer
    // than this; blank lines and short labels only make the vector grow as
    // usual, and the cap bounds what a text of blank lines reserves.
    constexpr std::size_t kShortestContextLine = 64;
    constexpr std::size_t kMostReserved = std::size_t{1} << 16;
    labels.reserve(std::min(text.size() / kShortestContextLine, kMostReserved));
    std::size_t line_number = 0;
    std::size_t pos = 0;
    const auto location = [&] { return fmt::format("{}:{}", source, line_number); };
    const auto parse_error = [&](std::string_view message) {
        return std::unexpected(Error(LabelParse{location(), std::string(message)}));
    };
    while (pos < text.size()) {
        ++line_number;
        std::optional<LineFields> fields = read_plain_line(text, pos);
        if (!fields) {
            auto general = read_general_line(text, pos);
            if (!general) {
                return parse_error(general.error());
            }
            if (!*general) {
                continue;
            }
            fields = **general;
        }
        // Read in place: a copy would reload the fields as wider words than
        // the stores that wrote them, which stalls.
        const auto& [start, end, context, context_checked] = *fields;
        if (end <= start) {
            return parse_error("label duration must be positive");
        }
        if (!labels.empty() && start < labels.back().start) {
            return parse_error("label starts before the label on the line before it");
        }
        if (!context_checked && holds_blank_or_control(context)) {
            return parse_error("context holds white space or a control character");
        }
        const auto phoneme = find_phoneme(context);
        if (!phoneme) {
            return parse_error("central phoneme is missing");
        }
        const auto phone = phone_index(*phoneme);
        if (!phone) {
            return std::unexpected(
                Error(error::UnsupportedPhoneme{location(), std::string(*phoneme)}));
        }
        Note note;
        if (const auto note_text = find_note(context)) {
            const auto parsed = Note::parse(*note_text);
            if (!parsed) {
                return std::unexpected(
                    Error(error::UnsupportedNote{location(), std::string(*note_text)}));
            }
            note = *parsed;
        } else if (missing_note == MissingNote::Fails) {
            return parse_error("E note field is missing");
        }
        const auto onset = detail::next_onset(labels, start);
        if (!onset) {
            return parse_error(detail::kOnsetGroupTooLarge);
        }
        labels.emplace_back(note, std::string(context), start, end, *phone, *onset);
    }
    if (labels.empty()) {
        return std::unexpected(Error(LabelParse{std::string(source), "label is empty"}));
    }
    if (auto length = check_score_length(labels, source); !length) {
        return std::unexpected(std::move(length.error()));
    }
    return Score::from_plain_labels(std::move(labels));
}

}  // namespace

std::expected<Score, Error> Score::parse_lab_from(std::string_view text, std::string_view source) {
    return parse_labels(text, source, MissingNote::Fails);
}

std::expected<Score, Error> parse_timed_labels(std::string_view text, std::string_view source) {
    return parse_labels(text, source, MissingNote::Unspecified);
}

}  // namespace quorvantel::score
