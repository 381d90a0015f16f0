#pragma once

#include <vector>

#include "velmora/language/plan.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::project {

// One event per planned phone, in plan order, with the owning note's pitch
// name and span (the first note of `channel_doc` named by the phone's owner
// id; "xx" and the phone's own times without one). Unless the last phone is
// "pau", "sil" or "br", it is stretched by half its length (at most 0.3 s)
// and followed by a one-second "trail-pau" breath owned by a gap.
// `channel_doc` holds only the channel's notes.
std::vector<sinsy::PhoneEvent> render_phone_events(const score::ScoreDocument& channel_doc,
                                                   const language::PhonePlan& plan);

}  // namespace velmora::project
