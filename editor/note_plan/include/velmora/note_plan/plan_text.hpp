#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmora/score/document.hpp"

namespace velmora::note_plan {

// The format tag of a note plan.
inline constexpr std::string_view kFormat = "velmora.note-plan";

// A plan written for the clipboard, with the number of notes it holds.
struct PlanText {
    std::string text;
    std::size_t notes = 0;
};

// The selected notes of any channel, in document order, as a pretty-printed
// plan {format, notes, version 1} with every object's keys sorted; none when
// no note of the document is selected.
[[nodiscard]] std::optional<PlanText> plan_text(const score::ScoreDocument& document,
                                                const std::set<score::NoteId>& selection);

// Whether a paste would read the plan back: its text is no larger than
// kMaxPlanBytes (read_plan.hpp). The error names the text's size and the cap,
// so that copy never puts on the clipboard what paste refuses.
[[nodiscard]] std::expected<void, std::string> fits_clipboard(const PlanText& plan);

}  // namespace velmora::note_plan
