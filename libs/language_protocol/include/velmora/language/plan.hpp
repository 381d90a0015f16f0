#pragma once

// A language module's plan of one track: every phone with its owner, role,
// timing (100 ns units) and source bookkeeping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/language/module.hpp"
#include "velmora/language/validation.hpp"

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

    // The first fault of the plan, in this order: its tags; an empty track
    // id or no phones ("engine score is empty"); then phone by phone a
    // repeated id, an empty owner, start not before end, a weight that is not
    // finite and positive, a velocity that is not finite, a source index not
    // below a non-zero source count, empty or repeated source note ids, a
    // start not after the previous phone's, a phone outside the engine set.
    ValidationResult validate() const;

    // Plans of older versions may hold phones whose `source_index` is not
    // below their `source_count`. For every owner (grouped by the owner id
    // text alone) with such a phone, every phone of that owner gets one more
    // than the owner's highest source index as its count; a phone whose index
    // is the largest 32-bit value counts towards neither. Answers the number
    // of phones changed; a second run answers 0.
    std::size_t repair_legacy_source_counts();

    bool operator==(const PhonePlan&) const = default;
};

}  // namespace velmora::language
