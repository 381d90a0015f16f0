/*
 * Tests whether a text is one of the engine's phonemes and turns validation errors into one-line
 * English messages. The plan and score checks call the phoneme test for the phones and rows they
 * walk, and return the error records whose fields fill these messages once display() is called.
 * Indexes in the messages count from zero.
 */
#include <fmt/format.h>

#include "velmora/language/validation.hpp"

namespace velmora::language {

// A linear walk of the phoneme table that stops at the first exact match, so letter case and
// spaces count.
bool is_engine_phoneme(std::string_view text) {
    for (std::string_view phoneme : kEnginePhonemes) {
        if (phoneme.size() == text.size() && phoneme == text) {
            return true;
        }
    }
    return false;
}

namespace validation_error {

std::string IncompatibleLanguageSchema::display() const {
    return "incompatible language schema";
}

std::string EmptyEngineScore::display() const {
    return "engine score is empty";
}

std::string DuplicateEngineRow::display() const {
    return fmt::format("duplicate engine row `{}`", row_id);
}

std::string DuplicatePlannedPhone::display() const {
    return fmt::format("duplicate planned phone `{}`", phone_id);
}

std::string InvalidPlannedPhone::display() const {
    return fmt::format("invalid planned phone {}", index);
}

std::string UnorderedPlannedPhones::display() const {
    return fmt::format("planned phones are not ordered at {}", index);
}

// One message covers both an empty and a repeated note id, so the reader must look at the phone's
// list to tell which.
std::string InvalidSourceNoteIds::display() const {
    return fmt::format("planned phone `{}` has empty or duplicate source note IDs at {}", phone_id,
                       index);
}

std::string PlannedPhoneIdMismatch::display() const {
    return fmt::format("planned phone ID mismatch: expected `{}`, got `{}`", expected, got);
}

std::string InvalidEngineRow::display() const {
    return fmt::format("invalid engine row {}", index);
}

// The index is the later row of the pair: if row 0 ends at 10 and row 1 starts at 12, this reports
// 1.
std::string DiscontinuousEngineRows::display() const {
    return fmt::format("engine rows are not continuous at {}", index);
}

std::string UnsupportedEnginePhoneme::display() const {
    return fmt::format("unsupported engine phoneme `{}`", phoneme);
}

std::string InvalidSourceSegmentSequence::display() const {
    return fmt::format("invalid source segment sequence at row {}", index);
}

std::string PlanProvenanceMismatch::display() const {
    return "engine score provenance or track does not match its phone plan";
}

std::string SourcePhoneMismatch::display() const {
    return fmt::format("engine row {} does not match its source phone", index);
}

std::string UnknownSourcePhone::display() const {
    return fmt::format("engine row references unknown source phone `{}`", source_phone_id);
}

// Names no phone, because the check compares the number of used phones with the plan's size.
std::string OmittedPlannedPhones::display() const {
    return "engine score omitted one or more planned phones";
}

std::string ContextGroupSize::display() const {
    return fmt::format("context group {} expected {} values, got {}", group, expected, actual);
}

std::string InvalidPitchInfluencePolicy::display() const {
    return "invalid pitch influence policy";
}

}  // namespace validation_error

}  // namespace velmora::language
