#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"

namespace velmora::language {

namespace {

// The lookups of one validation take their nodes from one arena, sized for
// `entries` nodes of the larger kind: no allocation per node, and nodes made
// in walk order lie in walk order, which the walks then read.
class LookupArena {
  public:
    explicit LookupArena(std::size_t entries) : arena_(entries * kNodeBytes) {}
    std::pmr::memory_resource* resource() { return &arena_; }

  private:
    // A map node of a view and a count, with its cached hash and link.
    static constexpr std::size_t kNodeBytes = 48;
    std::pmr::monotonic_buffer_resource arena_;
};

// Whether the phone's source note ids hold an empty text or one text twice.
// Short lists are compared pairwise; longer ones through a set of their own,
// so the check stays linear in the list's length.
bool bad_source_note_ids(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (id.empty()) {
            return true;
        }
    }
    constexpr std::size_t pairwise_limit = 8;
    if (ids.size() <= pairwise_limit) {
        for (std::size_t a = 0; a < ids.size(); ++a) {
            for (std::size_t b = a + 1; b < ids.size(); ++b) {
                if (ids[a] == ids[b]) {
                    return true;
                }
            }
        }
        return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const std::string& id : ids) {
        if (!seen.insert(id).second) {
            return true;
        }
    }
    return false;
}

bool valid_phone_fields(const PlannedPhone& phone) {
    return !phone.owner_id.empty() && phone.start_100ns < phone.end_100ns &&
           std::isfinite(phone.weight) && phone.weight > 0.0 &&
           (!phone.velocity || std::isfinite(*phone.velocity)) && phone.source_count >= 1 &&
           phone.source_index < phone.source_count;
}

// Whether the row names its phone's owner in the field the owner kind calls
// for, and leaves the other field absent.
bool owner_matches(const EngineRow& row, const PlannedPhone& phone) {
    const std::optional<std::string>& named =
        phone.owner_kind == PhoneOwnerKind::Gap ? row.gap_id : row.note_id;
    const std::optional<std::string>& other =
        phone.owner_kind == PhoneOwnerKind::Gap ? row.note_id : row.gap_id;
    return named && *named == phone.owner_id && !other;
}

}  // namespace

ValidationResult PhonePlan::validate() const {
    if (protocol != kLanguageProtocol || track_schema != kTrackSchema) {
        return std::unexpected(ValidationError::IncompatibleLanguageSchema{});
    }
    if (track_id.empty() || phones.empty()) {
        return std::unexpected(ValidationError::EmptyEngineScore{});
    }
    LookupArena arena(phones.size());
    std::pmr::unordered_set<std::string_view> ids(arena.resource());
    ids.reserve(phones.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        const PlannedPhone& phone = phones[i];
        if (!ids.insert(phone.id).second) {
            return std::unexpected(ValidationError::DuplicatePlannedPhone{phone.id});
        }
        if (!valid_phone_fields(phone)) {
            return std::unexpected(ValidationError::InvalidPlannedPhone{i});
        }
        if (bad_source_note_ids(phone.source_note_ids)) {
            return std::unexpected(ValidationError::InvalidSourceNoteIds{phone.id, i});
        }
        if (i > 0 && !(phones[i - 1].start_100ns < phone.start_100ns)) {
            return std::unexpected(ValidationError::UnorderedPlannedPhones{i});
        }
        if (!is_engine_phoneme(phone.phone)) {
            return std::unexpected(ValidationError::UnsupportedEnginePhoneme{phone.phone});
        }
    }
    return {};
}

ValidationResult EngineScore::validate() const {
    if (kind != kEngineScoreKind || protocol != kLanguageProtocol) {
        return std::unexpected(ValidationError::IncompatibleLanguageSchema{});
    }
    if (rows.empty()) {
        return std::unexpected(ValidationError::EmptyEngineScore{});
    }
    LookupArena arena(2 * rows.size());
    std::pmr::unordered_set<std::string_view> row_ids(arena.resource());
    row_ids.reserve(rows.size());
    // Rows seen so far per source phone id.
    std::pmr::unordered_map<std::string_view, std::uint64_t> segments(arena.resource());
    segments.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EngineRow& row = rows[i];
        if (!row_ids.insert(row.row_id).second) {
            return std::unexpected(ValidationError::DuplicateEngineRow{row.row_id});
        }
        if (row.source_phone_id.empty() || !(row.start_100ns < row.end_100ns)) {
            return std::unexpected(ValidationError::InvalidEngineRow{i});
        }
        if (i > 0 && row.start_100ns != rows[i - 1].end_100ns) {
            return std::unexpected(ValidationError::DiscontinuousEngineRows{i});
        }
        if (!is_engine_phoneme(row.phoneme)) {
            return std::unexpected(ValidationError::UnsupportedEnginePhoneme{row.phoneme});
        }
        std::uint64_t& earlier = segments[row.source_phone_id];
        if (row.segment_index != earlier) {
            return std::unexpected(ValidationError::InvalidSourceSegmentSequence{i});
        }
        ++earlier;
        if (ValidationResult groups = row.contexts.validate(); !groups) {
            return groups;
        }
    }
    return {};
}

ValidationResult EngineScore::validate_against(const PhonePlan& plan) const {
    if (ValidationResult own = validate(); !own) {
        return own;
    }
    if (ValidationResult planned = plan.validate(); !planned) {
        return planned;
    }
    if (track_id != plan.track_id || provenance != plan.provenance) {
        return std::unexpected(ValidationError::PlanProvenanceMismatch{});
    }
    // Plan phone ids are unique once the plan has passed its own checks.
    LookupArena arena(plan.phones.size());
    std::pmr::unordered_map<std::string_view, std::size_t> by_id(arena.resource());
    by_id.reserve(plan.phones.size());
    for (std::size_t k = 0; k < plan.phones.size(); ++k) {
        by_id.emplace(plan.phones[k].id, k);
    }
    std::vector<bool> used(plan.phones.size(), false);
    std::size_t used_count = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EngineRow& row = rows[i];
        const auto found = by_id.find(row.source_phone_id);
        if (found == by_id.end()) {
            return std::unexpected(ValidationError::UnknownSourcePhone{row.source_phone_id});
        }
        if (!used[found->second]) {
            used[found->second] = true;
            ++used_count;
        }
        const PlannedPhone& phone = plan.phones[found->second];
        if (row.phoneme != phone.phone || !owner_matches(row, phone)) {
            return std::unexpected(ValidationError::SourcePhoneMismatch{i});
        }
    }
    if (used_count != plan.phones.size()) {
        return std::unexpected(ValidationError::OmittedPlannedPhones{});
    }
    return {};
}

}  // namespace velmora::language
