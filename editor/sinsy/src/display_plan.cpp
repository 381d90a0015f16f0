/*
 * Decides which phones to show for one note, and whether they come from the note's own override or
 * from the engine's events. An override that is not blank wins even when it fails to parse: the
 * plan then carries the error and no phones, without falling back to the events. Otherwise the
 * events are filtered by owner and turned into plan entries, and with no events the plan is empty.
 */
#include "velmora/sinsy/display_plan.hpp"

#include <utility>

#include "velmora/base/text.hpp"

namespace velmora::sinsy {
namespace {

using phoneme::mora_plan::TimedPhonePlan;

phoneme::mora_plan::PhoneRole display_role(language::PhoneRole role) {
    using phoneme::mora_plan::PhoneRole;
    switch (role) {
        case language::PhoneRole::Pre:
            return PhoneRole::Pre;
        case language::PhoneRole::Anchor:
            return PhoneRole::Anchor;
        case language::PhoneRole::Tail:
            return PhoneRole::Tail;
        case language::PhoneRole::Breath:
            return PhoneRole::Breath;
    }
    // A value matching none of the cases is shown as a tail.
    return PhoneRole::Tail;
}

}  // namespace

std::vector<TimedPhonePlan> plan_from_engine_events(score::NoteId note_id,
                                                    std::span<const PhoneEvent> events) {
    const std::string owner = score::planning_text(note_id);
    std::vector<TimedPhonePlan> plan;
    for (const PhoneEvent& e : events) {
        // Owners are compared as text, so only the exact spelling from `planning_text` matches; a
        // gap carrying the note's id is left out too.
        if (e.owner_id != owner || e.owner_kind == language::PhoneOwnerKind::Gap) {
            continue;
        }
        // The weight is the same for each phone: event durations do not reach the plan.
        plan.push_back(TimedPhonePlan{.phone = e.phone,
                                      .weight = 1.0,
                                      .ghost = e.ghost,
                                      .vacuum = e.vacuum,
                                      .role = display_role(e.role)});
    }
    return plan;
}

DisplayPlan display_plan_for_note(const score::Note& note,
                                  std::optional<std::span<const PhoneEvent>> events) {
    if (note.phoneme_override && !base::is_blank(*note.phoneme_override)) {
        auto parsed = phoneme::mora_plan::parse_phone_override(*note.phoneme_override);
        if (!parsed) {
            return DisplayPlan{.from_override = true, .errors = {std::move(parsed.error())}};
        }
        return DisplayPlan{.phones = std::move(*parsed), .from_override = true};
    }
    if (events) {
        return DisplayPlan{.phones = plan_from_engine_events(note.id, *events)};
    }
    return DisplayPlan{};
}

DisplayPhones display_phones_for_note(const score::Note& note,
                                      std::optional<std::span<const PhoneEvent>> events) {
    // Errors pass through unchanged, so a bad override gives no phones but still says why.
    DisplayPlan plan = display_plan_for_note(note, events);
    DisplayPhones out{.from_override = plan.from_override, .errors = std::move(plan.errors)};
    out.phones.reserve(plan.phones.size());
    for (TimedPhonePlan& p : plan.phones) {
        out.phones.push_back(std::move(p.phone));
    }
    return out;
}

}  // namespace velmora::sinsy
