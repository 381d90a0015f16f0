#include <fmt/format.h>

#include <charconv>
#include <new>
#include <stdexcept>

#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/checked.hpp"

namespace quorvantel::study {

namespace {

constexpr std::string_view kHeader =
    "randomness\ttiming\ttrial\tseed\tframe\ttime_seconds\tf0_hz\n";

// Room for the fields after the row's prefix: the frame, a tab, the time
// (a 64-bit index over 100 with three decimals), a tab, the F0 (an f32 with
// six decimals, at most 39 integer digits and a sign) and the line feed.
constexpr std::size_t kFrameFieldsMax = 20 + 1 + 22 + 1 + 47 + 1;

// The fields before the frame: randomness, timing, trial and seed, each
// followed by a tab.
std::string row_prefix(const PitchObservation& observation) {
    std::string prefix = fmt::format("{}\t{}\t{}\t", text(observation.randomness),
                                     text(observation.timing), observation.trial);
    if (observation.seed) {
        fmt::format_to(std::back_inserter(prefix), "{}", *observation.seed);
    }
    prefix += '\t';
    return prefix;
}

std::size_t decimal_digits(std::uint64_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The table's expected size: every row with its own prefix, the widest frame
// and time of its track and an F0 of four integer digits (the pitch model's
// values stay below 2000 Hz). Nothing when the sum overflows.
std::optional<std::size_t> expected_size(std::span<const PitchObservation> observations) {
    namespace base = velmora::base;
    constexpr std::size_t kPrefixMax = 7 + 7 + 20 + 10 + 4;  // texts, trial, seed, tabs
    constexpr std::size_t kF0 = 4 + 1 + 6;
    std::size_t total = kHeader.size();
    for (const PitchObservation& observation : observations) {
        const std::size_t frames = observation.f0.size();
        const std::size_t row = kPrefixMax + decimal_digits(frames) + 1 +
                                decimal_digits(frames / 100) + 4 + 1 + kF0 + 1;
        const auto rows = base::checked_mul(frames, row, "table");
        if (!rows) {
            return std::nullopt;
        }
        const auto sum = base::checked_add(total, *rows, "table");
        if (!sum) {
            return std::nullopt;
        }
        total = *sum;
    }
    return total;
}

}  // namespace

std::expected<std::string, error::Error> tsv_text(std::span<const PitchObservation> observations) {
    const error::Error refused = error::ArithmeticOverflow{"allocating pitch-study TSV"};
    const std::optional<std::size_t> bound = expected_size(observations);
    if (!bound) {
        return std::unexpected(refused);
    }
    try {
        std::string out;
        out.reserve(*bound);
        out += kHeader;
        char fields[kFrameFieldsMax];
        char* const end = fields + sizeof fields;
        for (const PitchObservation& observation : observations) {
            const std::string prefix = row_prefix(observation);
            for (std::size_t frame = 0; frame < observation.f0.size(); ++frame) {
                // to_chars rounds the exact binary value, ties to even.
                char* p = std::to_chars(fields, end, frame).ptr;
                *p++ = '\t';
                p = std::to_chars(p, end, static_cast<double>(frame) / 100.0,
                                  std::chars_format::fixed, 3)
                        .ptr;
                *p++ = '\t';
                p = std::to_chars(p, end, static_cast<double>(observation.f0[frame]),
                                  std::chars_format::fixed, 6)
                        .ptr;
                *p++ = '\n';
                out += prefix;
                out.append(fields, p);
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(refused);
    } catch (const std::length_error&) {
        return std::unexpected(refused);
    }
}

std::string f0_file_name(const PitchObservation& observation) {
    return fmt::format("p-{}-{}-{:02}.f0", text(observation.randomness), text(observation.timing),
                       observation.trial);
}

}  // namespace quorvantel::study
