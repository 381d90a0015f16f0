#pragma once

// The sinsy unit: phone timing events with the notes' timing edits applied (this header,
// timing_edits.hpp), the phones shown on a note (display_plan.hpp), edit scopes (`apply_scope`),
// note and phone gaps, snapping and the re-fitting of timing edits (gaps.hpp).

#include <cstdint>
#include <string>

#include "velmora/language/plan.hpp"

namespace velmora::sinsy {

// One timed phone of a channel's plan: the times the plan gave and the times
// shown after the user's timing edits, in 100 ns units. The render-source
// preparation makes one per planned phone; the timing view rewrites only the
// shown times.
struct PhoneEvent {
    std::string phone;      // Sinsy phone name
    std::string owner_id;   // "n" and the decimal note id for a note's phone, else the gap's id
    std::string note_name;  // the owning note's pitch name (`note_name`), "xx" without one
    std::string phone_id;   // the planned phone's id
    std::int64_t start_100ns = 0;  // shown
    std::int64_t end_100ns = 0;
    std::int64_t plan_start_100ns = 0;
    std::int64_t plan_end_100ns = 0;
    // The owning note's span; the planned times without one.
    std::int64_t note_start_100ns = 0;
    std::int64_t note_end_100ns = 0;
    // The note's boundary segment the phone belongs to: it indexes the
    // note's `timing_boundary_offsets`.
    std::uint64_t source_index = 0;
    std::uint64_t source_count = 1;
    language::PhoneOwnerKind owner_kind = language::PhoneOwnerKind::Note;
    bool ghost = false;   // carried, not interpreted here
    bool vacuum = false;  // carried, not interpreted here
    language::PhoneRole role = language::PhoneRole::Pre;

    // A deep copy, for a working list made from the planned one.
    PhoneEvent clone() const { return *this; }

    bool operator==(const PhoneEvent&) const = default;
};

// The pitch name of a MIDI key: "C", "Db", "D", "Eb", "E", "F", "Gb", "G",
// "Ab", "A", "Bb" or "B" by key mod 12, then key / 12 − 1 (60 gives "C4",
// 0 gives "C-1").
std::string note_name(std::uint8_t key);

}  // namespace velmora::sinsy
