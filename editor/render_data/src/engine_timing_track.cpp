/*
 * Turns timing label text into timed phones by pairing its non-blank lines, by position, with the
 * rows of an engine score. Lines are split first, then cut into fields and parsed as integers, and
 * a failure at any stage returns an error instead of a partial track. Parsing also builds the list
 * of distinct source ids, whose positions become the phones' source indexes. The acoustic strip
 * looks its rows up in that same list, so it has to be attached after parsing. Span queries read
 * the parsed phones and not the strip.
 */
#include "velmora/render_data/engine_timing_track.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

namespace velmora::render_data {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The lines that hold more than white space.
std::vector<std::string_view> timing_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // Without a line feed the rest of the text was the last line, so emptying it ends the
        // loop.
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(kWhiteSpace) != std::string_view::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The next field of `line` (skipped past), or nothing at its end.
std::optional<std::string_view> next_field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(kWhiteSpace);
    if (start == std::string_view::npos) {
        line = {};
        return std::nullopt;
    }
    line.remove_prefix(start);
    // With no white space after the field the search gives npos, which the minimum turns into the
    // line's length.
    const std::size_t end = std::min(line.find_first_of(kWhiteSpace), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// A signed decimal: an optional "+" or "-", then digits only.
std::expected<std::int64_t, std::string_view> parse_signed(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("cannot parse integer from empty string");
    }
    // std::from_chars accepts a leading "-" but not "+", so the plus is cut off here; the next
    // check then stops "+-5" from passing as -5.
    const bool plus = text.front() == '+';
    const std::string_view number = plus ? text.substr(1) : text;
    if (number.empty() || (plus && number.front() == '-')) {
        return std::unexpected("invalid digit found in string");
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return std::unexpected(number.front() == '-' ? "number too small to fit in target type"
                                                     : "number too large to fit in target type");
    }
    // std::from_chars stops at the first character that is not a digit, so "12.5" parses as 12
    // with input left over and is refused here.
    if (ec != std::errc{} || end != number.data() + number.size()) {
        return std::unexpected("invalid digit found in string");
    }
    return value;
}

}  // namespace

std::expected<EngineTimingTrack, std::string> EngineTimingTrack::from_lab(
    std::string_view text, const velmora::language::EngineScore& engine_score) {
    const std::vector<std::string_view> lines = timing_lines(text);
    const auto& rows = engine_score.rows;
    // Equal counts are what make indexing `rows` by line number valid in the loop below.
    if (lines.size() != rows.size()) {
        return std::unexpected(
            fmt::format("engine timing has {} rows; expected {} finalized engine rows",
                        lines.size(), rows.size()));
    }
    EngineTimingTrack track;
    track.phones.reserve(rows.size());
    std::map<std::string, std::uint64_t, std::less<>> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view rest = lines[i];
        const std::optional<std::string_view> start_field = next_field(rest);
        // Blank lines are already gone, so the first field exists and the empty fallback is only a
        // formality.
        auto start = parse_signed(start_field.value_or(std::string_view{}));
        if (!start) {
            return std::unexpected(fmt::format("timing row {} start: {}", i, start.error()));
        }
        const std::optional<std::string_view> end_field = next_field(rest);
        if (!end_field) {
            return std::unexpected(fmt::format("timing row {} has no end", i));
        }
        auto end = parse_signed(*end_field);
        if (!end) {
            return std::unexpected(fmt::format("timing row {} end: {}", i, end.error()));
        }
        if (!(0 <= *start && *start < *end)) {
            return std::unexpected(
                fmt::format("timing row {} has invalid bounds {}..{}", i, *start, *end));
        }
        const velmora::language::EngineRow& row = rows[i];
        // The size before the push is the index a new id will get. Ids a, b, a give source indexes
        // 0, 1, 0 and `sources` holding a, b.
        auto [found, added] = seen.try_emplace(row.source_phone_id, track.sources.size());
        if (added) {
            track.sources.push_back(row.source_phone_id);
        }
        track.phones.push_back(EnginePhoneTiming{std::nullopt, row.phoneme, row.source_phone_id,
                                                 *start, *end, found->second, row.segment_index});
    }
    track.source_count = track.sources.size();
    return track;
}

void EngineTimingTrack::set_private_acoustic(
    std::span<const quorvantel::output::PrivateAcousticPreviewRow> rows) {
    std::vector<EnginePhoneTiming> strip;
    if (rows.empty()) {
        private_acoustic = std::move(strip);
        return;
    }
    // The keys are views into `sources`, which must stay unchanged while this map is in use.
    std::map<std::string_view, std::uint64_t, std::less<>> positions;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        positions.try_emplace(sources[i], i);
    }
    std::map<std::uint64_t, std::uint32_t> segments;
    strip.reserve(rows.size());
    for (const auto& row : rows) {
        const auto position = positions.find(row.source_phone_id);
        const std::uint64_t source = position == positions.end() ? 0 : position->second;
        // A first lookup creates a zero count. With sources a, b, the rows a, b, a, x get sources
        // 0, 1, 0, 0 and segments 0, 0, 1, 2, as the unknown x shares the count of position 0.
        std::uint32_t& count = segments[source];
        strip.push_back(EnginePhoneTiming{row.midi, row.phoneme, row.source_phone_id,
                                          row.start_100ns, row.end_100ns, source, count});
        if (count != std::numeric_limits<std::uint32_t>::max()) {
            ++count;
        }
    }
    private_acoustic = std::move(strip);
}

std::optional<SourceSpan> EngineTimingTrack::source_span(std::uint64_t k) const {
    std::optional<SourceSpan> span;
    for (const EnginePhoneTiming& phone : phones) {
        if (phone.source_index != k) {
            continue;
        }
        if (!span) {
            // The count starts at zero because the shared step below also counts this first phone.
            span = SourceSpan{phone.start_100ns, phone.end_100ns, 0};
        }
        // The last match in row order sets the end, not the largest end. Matches 0..5 and 9..12
        // give 0..12 with count 2, including the gap between them.
        span->end_100ns = phone.end_100ns;
        ++span->count;
    }
    return span;
}

}  // namespace velmora::render_data
