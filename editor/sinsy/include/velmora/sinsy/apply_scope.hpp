#pragma once

#include <optional>
#include <string_view>

#include "velmora/score/note.hpp"

// Which notes and phone boundaries an edit applies to.
namespace velmora::sinsy::apply_scope {

// The note an owner text names: "n", an optional "+", then one or more ASCII
// digits forming an unsigned 64-bit number (leading zeros allowed). None for
// anything else: "n" or "n+" alone, a "-" sign, another character, a number
// that overflows.
std::optional<score::NoteId> parse_note_id(std::string_view owner);

}  // namespace velmora::sinsy::apply_scope
