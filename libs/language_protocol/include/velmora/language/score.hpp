#pragma once

// A language module's finalised score of one track: timed rows, each with the
// value groups of one full-context song label, and the user's timing edits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/language/module.hpp"

namespace velmora::language {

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

    bool operator==(const EngineScore&) const = default;
};

// The user's shift of the boundary at which one planned phone starts.
struct TimingEdit {
    std::string phone_id;
    std::int64_t boundary_offset_100ns = 0;  // positive moves it later

    bool operator==(const TimingEdit&) const = default;
};

}  // namespace velmora::language
