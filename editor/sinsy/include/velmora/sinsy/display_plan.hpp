#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/phoneme/mora_plan.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/phone_event.hpp"

// The phones the editor shows on a note: its phone override when it has one,
// else the phones the planned events give it.
namespace velmora::sinsy {

struct DisplayPlan {
    std::vector<phoneme::mora_plan::TimedPhonePlan> phones{};
    bool from_override = false;         // the phones come from the note's override
    std::vector<std::string> errors{};  // the override's failure, at most one

    bool operator==(const DisplayPlan&) const = default;
};

struct DisplayPhones {
    std::vector<std::string> phones{};
    bool from_override = false;
    std::vector<std::string> errors{};

    bool operator==(const DisplayPhones&) const = default;
};

// The note's phones among the events: those whose owner is exactly "n" and
// the decimal id ("n+5" names no note here) and that are no gap's (the
// trailing pause carries the last note's owner but is a gap's), in event
// order, weight 1.0, ghost, vacuum and role carried.
std::vector<phoneme::mora_plan::TimedPhonePlan> plan_from_engine_events(
    score::NoteId note_id, std::span<const PhoneEvent> events);

// An override that is not blank is parsed as typed: its phones, or no phones
// and the parse failure as the one error, both from the override. Otherwise
// the events' phones of the note, or none without events.
DisplayPlan display_plan_for_note(const score::Note& note,
                                  std::optional<std::span<const PhoneEvent>> events);

// `display_plan_for_note` with the phone texts only.
DisplayPhones display_phones_for_note(const score::Note& note,
                                      std::optional<std::span<const PhoneEvent>> events);

}  // namespace velmora::sinsy
