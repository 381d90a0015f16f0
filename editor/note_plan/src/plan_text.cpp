/*
 * Writes selected notes as a note plan and checks its size against the limit that reading applies.
 * The selection acts as a filter over the document's notes, so selected ids with no note are
 * passed over.
 */
#include "velmora/note_plan/plan_text.hpp"

#include <string>

#include <fmt/format.h>

#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/note_plan/read_plan.hpp"
#include "velmora/score/note_json.hpp"

namespace velmora::note_plan {

std::optional<PlanText> plan_text(const score::ScoreDocument& document,
                                  const std::set<score::NoteId>& selection) {
    json::Array notes;
    if (!selection.empty()) {
        for (const score::Note& note : document.notes) {
            if (selection.contains(note.id)) {
                notes.push_back(score::to_json_value(note));
            }
        }
    }
    if (notes.empty()) {
        return std::nullopt;
    }
    // The count is taken here because the array is moved into the plan below.
    const std::size_t count = notes.size();
    json::Object plan;
    plan.emplace("format", std::string(kFormat));
    plan.emplace("notes", std::move(notes));
    plan.emplace("version", 1U);
    return PlanText{json::to_pretty(json::Value(std::move(plan))), count};
}

std::expected<void, std::string> fits_clipboard(const PlanText& plan) {
    // A text of exactly kMaxPlanBytes passes, matching the comparison in read_plan.
    if (plan.text.size() > kMaxPlanBytes) {
        return std::unexpected(fmt::format(
            "the note plan is {} bytes, larger than the 16 MiB ({} bytes) a paste reads",
            plan.text.size(), kMaxPlanBytes));
    }
    return {};
}

}  // namespace velmora::note_plan
