/*
 * Turns a phone plan into a list of events, one for each planned phone in plan order, each
 * carrying the time span of the note that owns it. Owners are looked up by the note's planning
 * text, and note ticks become 100 ns units through the document's tempo map. Once the phones are
 * copied, a list that ends on a sounding phone gets that phone lengthened and a rest added after
 * it.
 */
#include "velmora/project/render_phone_events.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "velmora/base/checked.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/sinsy/time_units.hpp"

namespace velmora::project {

namespace {

// In units of 100 ns, 10,000,000 is one second of closing rest; the cap on the stretch is 0.3 s.
constexpr std::int64_t kTrailingRest100ns = 10'000'000;
constexpr double kMaxStretch100ns = 3'000'000.0;

std::int64_t tick_to_100ns(const score::tempo_map::TempoConverter& tempo, std::uint32_t tick) {
    return sinsy::seconds_to_100ns(tempo.tick_to_seconds(tick));
}

bool is_rest(const std::string& phone) {
    return phone == "pau" || phone == "sil" || phone == "br";
}

}  // namespace

std::vector<sinsy::PhoneEvent> render_phone_events(const score::ScoreDocument& channel_doc,
                                                   const language::PhonePlan& plan) {
    std::unordered_map<std::string, const score::Note*> owners;
    for (const score::Note& note : channel_doc.notes) {
        // try_emplace keeps the first note if two ids give the same text. The map points into
        // channel_doc.notes, so the notes must stay put while it is in use.
        owners.try_emplace(score::planning_text(note.id), &note);
    }

    const score::tempo_map::TempoConverter tempo(channel_doc.ppq, channel_doc.tempo_map);
    std::vector<sinsy::PhoneEvent> events;
    // One more than the plan, for the closing rest.
    events.reserve(plan.phones.size() + 1);
    for (const language::PlannedPhone& phone : plan.phones) {
        sinsy::PhoneEvent event;
        event.phone = phone.phone;
        event.owner_id = phone.owner_id;
        event.phone_id = phone.id;
        event.start_100ns = phone.start_100ns;
        event.end_100ns = phone.end_100ns;
        event.plan_start_100ns = phone.start_100ns;
        event.plan_end_100ns = phone.end_100ns;
        event.source_index = phone.source_index;
        event.source_count = phone.source_count;
        event.owner_kind = phone.owner_kind;
        event.ghost = phone.ghost;
        event.vacuum = phone.vacuum;
        event.role = phone.role;
        if (const auto owner = owners.find(phone.owner_id); owner != owners.end()) {
            event.note_name = sinsy::note_name(owner->second->midi);
            event.note_start_100ns = tick_to_100ns(tempo, owner->second->start_tick);
            event.note_end_100ns = tick_to_100ns(tempo, owner->second->end_tick);
        } else {
            // No note was found for the owner id, so the phone's own span stands in for the
            // note's.
            event.note_name = "xx";
            event.note_start_100ns = phone.start_100ns;
            event.note_end_100ns = phone.end_100ns;
        }
        events.push_back(std::move(event));
    }

    if (events.empty() || is_rest(events.back().phone)) {
        return events;
    }
    sinsy::PhoneEvent& last = events.back();
    const double half =
        static_cast<double>(base::saturating_sub(last.end_100ns, last.start_100ns)) * 0.5;
    const double stretch = std::floor(std::min(half, kMaxStretch100ns));
    if (stretch > 0.0) {
        // Half the phone's length is added, up to the cap: a phone from 5,000,000 to 6,000,000 now
        // ends at 6,500,000, and one of 8,000,000 units gains 3,000,000. plan_end_100ns keeps the
        // planned end.
        last.end_100ns =
            base::saturating_add<std::int64_t>(last.end_100ns, static_cast<std::int64_t>(stretch));
    }
    sinsy::PhoneEvent rest;
    rest.phone = "pau";
    rest.owner_id = last.owner_id;
    rest.note_name = "xx";
    rest.phone_id = "trail-pau";
    // Starts at the lengthened end, so the two events neither overlap nor leave a gap.
    rest.start_100ns = last.end_100ns;
    rest.plan_start_100ns = last.end_100ns;
    rest.note_start_100ns = last.end_100ns;
    const std::int64_t end = base::saturating_add<std::int64_t>(last.end_100ns, kTrailingRest100ns);
    rest.end_100ns = end;
    rest.plan_end_100ns = end;
    rest.note_end_100ns = end;
    rest.source_index = 0;
    rest.source_count = 1;
    rest.owner_kind = language::PhoneOwnerKind::Gap;
    rest.ghost = false;
    rest.vacuum = false;
    rest.role = language::PhoneRole::Breath;
    events.push_back(std::move(rest));
    return events;
}

}  // namespace velmora::project
