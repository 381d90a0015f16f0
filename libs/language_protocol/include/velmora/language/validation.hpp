#pragma once

// ValidationError: the one failure type of the protocol's validators (plans,
// scores, context groups, pitch-influence policies), and the constants they
// check against. Each variant has one fixed display text; failures carry
// their own copies of the texts they name.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/base/error.hpp"

namespace velmora::language {

// The tags a valid plan and a valid score carry.
inline constexpr std::string_view kLanguageProtocol = "velmora.language/v2";
inline constexpr std::string_view kTrackSchema = "velmora.track/v2";
inline constexpr std::string_view kEngineScoreKind = "vudazide_sinsy_v1";

// The phonemes the engine sings, in its table order.
inline constexpr std::array<std::string_view, 40> kEnginePhonemes{
    "a",  "b", "br", "by",  "ch", "cl", "d",  "dy", "e",  "f", "g", "gy",  "h",  "hy",
    "i",  "j", "k",  "ky",  "m",  "my", "n",  "N",  "ny", "o", "p", "pau", "py", "r",
    "ry", "s", "sh", "sil", "t",  "ts", "ty", "u",  "v",  "w", "y", "z",
};

// Membership by exact bytes: no trimming, no case folding.
bool is_engine_phoneme(std::string_view text);

// The records of ValidationError, one per variant. Use them through the
// error's own names (ValidationError::InvalidEngineRow and so on).
namespace validation_error {

// A plan's or score's tags are not the ones above.
struct IncompatibleLanguageSchema {
    std::string display() const;
    bool operator==(const IncompatibleLanguageSchema&) const = default;
};

// A score without rows, or a plan without track id or phones.
struct EmptyEngineScore {
    std::string display() const;
    bool operator==(const EmptyEngineScore&) const = default;
};

struct DuplicateEngineRow {
    std::string row_id;
    std::string display() const;
    bool operator==(const DuplicateEngineRow&) const = default;
};

struct DuplicatePlannedPhone {
    std::string phone_id;
    std::string display() const;
    bool operator==(const DuplicatePlannedPhone&) const = default;
};

struct InvalidPlannedPhone {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const InvalidPlannedPhone&) const = default;
};

struct UnorderedPlannedPhones {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const UnorderedPlannedPhones&) const = default;
};

struct InvalidSourceNoteIds {
    std::string phone_id;
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const InvalidSourceNoteIds&) const = default;
};

// Part of the type for callers that pair phones by id; no validator here
// returns it.
struct PlannedPhoneIdMismatch {
    std::string expected;
    std::string got;
    std::string display() const;
    bool operator==(const PlannedPhoneIdMismatch&) const = default;
};

struct InvalidEngineRow {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const InvalidEngineRow&) const = default;
};

struct DiscontinuousEngineRows {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const DiscontinuousEngineRows&) const = default;
};

struct UnsupportedEnginePhoneme {
    std::string phoneme;
    std::string display() const;
    bool operator==(const UnsupportedEnginePhoneme&) const = default;
};

struct InvalidSourceSegmentSequence {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const InvalidSourceSegmentSequence&) const = default;
};

struct PlanProvenanceMismatch {
    std::string display() const;
    bool operator==(const PlanProvenanceMismatch&) const = default;
};

struct SourcePhoneMismatch {
    std::size_t index = 0;
    std::string display() const;
    bool operator==(const SourcePhoneMismatch&) const = default;
};

struct UnknownSourcePhone {
    std::string source_phone_id;
    std::string display() const;
    bool operator==(const UnknownSourcePhone&) const = default;
};

struct OmittedPlannedPhones {
    std::string display() const;
    bool operator==(const OmittedPlannedPhones&) const = default;
};

// `group` is the group's upper-case letter: 'P', then 'A' to 'J'.
struct ContextGroupSize {
    char group = 'P';
    std::size_t expected = 0;
    std::size_t actual = 0;
    std::string display() const;
    bool operator==(const ContextGroupSize&) const = default;
};

struct InvalidPitchInfluencePolicy {
    std::string display() const;
    bool operator==(const InvalidPitchInfluencePolicy&) const = default;
};

}  // namespace validation_error

// The variants, in this order, with their display texts:
//
//   IncompatibleLanguageSchema    "incompatible language schema"
//   EmptyEngineScore              "engine score is empty"
//   DuplicateEngineRow            "duplicate engine row `{row_id}`"
//   DuplicatePlannedPhone         "duplicate planned phone `{phone_id}`"
//   InvalidPlannedPhone           "invalid planned phone {index}"
//   UnorderedPlannedPhones        "planned phones are not ordered at {index}"
//   InvalidSourceNoteIds          "planned phone `{phone_id}` has empty or duplicate source
//                                  note IDs at {index}"
//   PlannedPhoneIdMismatch        "planned phone ID mismatch: expected `{}`, got `{}`"
//   InvalidEngineRow              "invalid engine row {index}"
//   DiscontinuousEngineRows       "engine rows are not continuous at {index}"
//   UnsupportedEnginePhoneme      "unsupported engine phoneme `{phoneme}`"
//   InvalidSourceSegmentSequence  "invalid source segment sequence at row {index}"
//   PlanProvenanceMismatch        "engine score provenance or track does not match its phone plan"
//   SourcePhoneMismatch           "engine row {index} does not match its source phone"
//   UnknownSourcePhone            "engine row references unknown source phone `{id}`"
//   OmittedPlannedPhones          "engine score omitted one or more planned phones"
//   ContextGroupSize              "context group {group} expected {expected} values, got {actual}"
//   InvalidPitchInfluencePolicy   "invalid pitch influence policy"
//
// fmt formats the error by its display text.
class ValidationError
    : public base::ErrorVariant<
          validation_error::IncompatibleLanguageSchema, validation_error::EmptyEngineScore,
          validation_error::DuplicateEngineRow, validation_error::DuplicatePlannedPhone,
          validation_error::InvalidPlannedPhone, validation_error::UnorderedPlannedPhones,
          validation_error::InvalidSourceNoteIds, validation_error::PlannedPhoneIdMismatch,
          validation_error::InvalidEngineRow, validation_error::DiscontinuousEngineRows,
          validation_error::UnsupportedEnginePhoneme,
          validation_error::InvalidSourceSegmentSequence, validation_error::PlanProvenanceMismatch,
          validation_error::SourcePhoneMismatch, validation_error::UnknownSourcePhone,
          validation_error::OmittedPlannedPhones, validation_error::ContextGroupSize,
          validation_error::InvalidPitchInfluencePolicy> {
  public:
    using IncompatibleLanguageSchema = validation_error::IncompatibleLanguageSchema;
    using EmptyEngineScore = validation_error::EmptyEngineScore;
    using DuplicateEngineRow = validation_error::DuplicateEngineRow;
    using DuplicatePlannedPhone = validation_error::DuplicatePlannedPhone;
    using InvalidPlannedPhone = validation_error::InvalidPlannedPhone;
    using UnorderedPlannedPhones = validation_error::UnorderedPlannedPhones;
    using InvalidSourceNoteIds = validation_error::InvalidSourceNoteIds;
    using PlannedPhoneIdMismatch = validation_error::PlannedPhoneIdMismatch;
    using InvalidEngineRow = validation_error::InvalidEngineRow;
    using DiscontinuousEngineRows = validation_error::DiscontinuousEngineRows;
    using UnsupportedEnginePhoneme = validation_error::UnsupportedEnginePhoneme;
    using InvalidSourceSegmentSequence = validation_error::InvalidSourceSegmentSequence;
    using PlanProvenanceMismatch = validation_error::PlanProvenanceMismatch;
    using SourcePhoneMismatch = validation_error::SourcePhoneMismatch;
    using UnknownSourcePhone = validation_error::UnknownSourcePhone;
    using OmittedPlannedPhones = validation_error::OmittedPlannedPhones;
    using ContextGroupSize = validation_error::ContextGroupSize;
    using InvalidPitchInfluencePolicy = validation_error::InvalidPitchInfluencePolicy;

    using ErrorVariant::ErrorVariant;
};

// Success, or the first failure a validator found.
using ValidationResult = std::expected<void, ValidationError>;

}  // namespace velmora::language
