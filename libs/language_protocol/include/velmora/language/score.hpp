#pragma once

// A language module's finalised score of one track: timed rows, each with the
// value groups of one full-context song label, and the user's timing edits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/language/module.hpp"
#include "velmora/language/validation.hpp"

namespace velmora::language {

struct PhonePlan;

// The groups of a label in record order (p, then a to j): the letter that
// names each in messages and the number of values a valid row holds.
inline constexpr std::string_view kContextGroupLetters = "PABCDEFGHIJ";
inline constexpr std::array<std::size_t, 11> kContextGroupSizes{16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};

// The value groups of one full-context song label; a complete record holds
// p 16, a/b/c 5, d 9, e 60, f 9, g/h/i 2 and j 3 texts.
struct ContextGroups {
    std::vector<std::string> p;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<std::string> c;
    std::vector<std::string> d;
    std::vector<std::string> e;
    std::vector<std::string> f;
    std::vector<std::string> g;
    std::vector<std::string> h;
    std::vector<std::string> i;
    std::vector<std::string> j;

    // ContextGroupSize for the first group, in record order, whose number
    // of values differs from kContextGroupSizes.
    ValidationResult validate() const;

    // The context text of the row's label: the p values with their
    // separators, then each of the groups a to j behind its marker ("/A:"
    // ... "/J:"). Values are written byte for byte, unescaped; only the
    // values a group has are written (surplus ones ignored) and an empty
    // group writes nothing, not even its marker. No times, no line end.
    std::string serialize() const;

    bool operator==(const ContextGroups&) const = default;
};

// One timed piece of one planned phone.
struct EngineRow {
    std::string row_id;
    std::string source_phone_id;
    std::uint32_t segment_index = 0;
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::string phoneme;
    std::optional<std::string> note_id;
    std::optional<std::string> gap_id;
    std::uint32_t score_start_tick = 0;
    std::uint32_t score_end_tick = 0;
    std::optional<std::uint8_t> midi;
    ContextGroups contexts;

    bool operator==(const EngineRow&) const = default;
};

struct EngineScore {
    std::string kind;      // "vudazide_sinsy_v1" in a valid score
    std::string protocol;  // "velmora.language/v2" in a valid score
    std::string track_id;
    std::vector<EngineRow> rows;
    std::vector<Diagnostic> diagnostics;
    ModuleProvenance provenance;

    // The first fault of the score, in this order: its tags; no rows
    // ("engine score is empty"); then row by row a repeated row id, an empty
    // source phone id or start not before end, a start other than the
    // previous row's end, a phoneme outside the engine set, a segment index
    // other than the number of earlier rows of the same source phone, and
    // the row's context groups. The track id is not checked here.
    ValidationResult validate() const;

    // The score's own faults, then the plan's, then: track id and
    // provenance equal to the plan's; every row naming a plan phone, with
    // that phone's phoneme and its owner in the field its owner kind calls
    // for (the other absent); every plan phone used by some row.
    ValidationResult validate_against(const PhonePlan& plan) const;

    bool operator==(const EngineScore&) const = default;
};

// The user's shift of the boundary at which one planned phone starts.
struct TimingEdit {
    std::string phone_id;
    std::int64_t boundary_offset_100ns = 0;  // positive moves it later

    bool operator==(const TimingEdit&) const = default;
};

}  // namespace velmora::language
