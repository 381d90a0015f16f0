#include "velmora/surface/musicxml/note_value.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace velmora::surface::musicxml {

namespace {

// From the breve, which lasts eight quarters, each half the one before.
constexpr std::array<std::string_view, 12> kTypes = {"breve",  "whole", "half",  "quarter",
                                                     "eighth", "16th",  "32nd",  "64th",
                                                     "128th",  "256th", "512th", "1024th"};

constexpr int kMostDots = 2;

// The ticks of the value of type index `type` with `dots` dots, a triplet
// one when `triplet`, at `divisions` per quarter; none when it is not a
// whole number of ticks.
std::optional<std::uint64_t> value_ticks(std::size_t type, int dots, bool triplet,
                                         std::uint64_t divisions) {
    // A breve is 8 quarters; each dot adds half the value before it, so a
    // value with j dots lasts (2^(j+1) - 1) / 2^j of its type.
    const auto numerator = static_cast<unsigned __int128>(divisions) * 8 *
                           ((std::uint64_t{2} << dots) - 1) * (triplet ? 2 : 1);
    const auto denominator =
        (static_cast<unsigned __int128>(1) << (type + static_cast<std::size_t>(dots))) *
        (triplet ? 3 : 1);
    if (numerator % denominator != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(numerator / denominator);
}

// The one value lasting exactly `ticks`: plain before dotted before triplet,
// longest type first.
std::optional<NoteValue> single_value(std::uint64_t ticks, std::uint64_t divisions) {
    for (const bool triplet : {false, true}) {
        for (int dots = 0; dots <= (triplet ? 0 : kMostDots); ++dots) {
            for (std::size_t type = 0; type < kTypes.size(); ++type) {
                if (value_ticks(type, dots, triplet, divisions) == ticks) {
                    return NoteValue{ticks, kTypes[type], dots, triplet};
                }
            }
        }
    }
    return std::nullopt;
}

// The longest undotted value not longer than `ticks`: plain, else triplet.
std::optional<NoteValue> longest_within(std::uint64_t ticks, std::uint64_t divisions) {
    for (const bool triplet : {false, true}) {
        for (std::size_t type = 0; type < kTypes.size(); ++type) {
            const std::optional<std::uint64_t> length = value_ticks(type, 0, triplet, divisions);
            if (length && *length > 0 && *length <= ticks) {
                return NoteValue{*length, kTypes[type], 0, triplet};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_off_grid(const NoteValue& value, std::uint64_t divisions) {
    divisions = divisions == 0 ? 1 : divisions;
    // A 64th is a sixteenth of a quarter.
    if (static_cast<unsigned __int128>(value.ticks) * 16 < divisions) {
        return true;
    }
    const auto* type = std::ranges::find(kTypes, value.type);
    return type == kTypes.end() || value_ticks(static_cast<std::size_t>(type - kTypes.begin()),
                                               value.dots, value.triplet, divisions) != value.ticks;
}

std::vector<NoteValue> note_values(std::uint64_t ticks, std::uint64_t divisions) {
    divisions = divisions == 0 ? 1 : divisions;
    std::vector<NoteValue> values;
    while (ticks > 0) {
        std::optional<NoteValue> value = single_value(ticks, divisions);
        if (!value) {
            value = longest_within(ticks, divisions);
        }
        if (!value) {
            value = NoteValue{ticks, kTypes.back(), 0, false};
        }
        values.push_back(*value);
        ticks -= value->ticks;
    }
    return values;
}

}  // namespace velmora::surface::musicxml
