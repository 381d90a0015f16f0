#pragma once

// A language module's plan of one track: every phone with its owner, role,
// timing (100 ns units) and source bookkeeping.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/language/module.hpp"

namespace velmora::language {

enum class PhoneOwnerKind : std::uint8_t {
    Note,
    Gap,
};

enum class PhoneRole : std::uint8_t {
    Pre,
    Anchor,
    Tail,
    Breath,
};

// One planned phone. Keys a module adds beyond the declared ones are kept in
// `extra` and written back after the declared ones; `extra` never holds a
// declared key (the readers never put one there, and the writers pass over
// one, so a text never repeats a key).
struct PlannedPhone {
    std::string id;
    std::string owner_id;
    std::vector<std::string> source_note_ids;
    PhoneOwnerKind owner_kind = PhoneOwnerKind::Note;
    std::string phone;
    PhoneRole role = PhoneRole::Pre;
    double weight = 0.0;
    bool ghost = false;
    bool vacuum = false;
    std::optional<double> velocity;
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::uint32_t source_index = 0;
    std::uint32_t source_count = 1;
    std::int32_t tone = 0;
    std::int32_t vowel_sign = 0;
    json::Value metadata;
    json::Value note;
    json::Object extra;

    bool operator==(const PlannedPhone&) const = default;
};

struct PhonePlan {
    std::string protocol;      // "velmora.language/v2" in a valid plan
    std::string track_schema;  // "velmora.track/v2" in a valid plan
    std::string track_id;
    std::vector<PlannedPhone> phones;
    std::vector<Diagnostic> diagnostics;
    ModuleProvenance provenance;

    bool operator==(const PhonePlan&) const = default;
};

}  // namespace velmora::language
