/*
 * Reads pasted text into notes through a chain of checks: size, JSON syntax, format and version,
 * then the note list. The first check that fails decides the message. Notes that read well are
 * brought into range, not refused, before they are returned.
 */
#include "velmora/note_plan/read_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"
#include "velmora/note_plan/plan_text.hpp"
#include "velmora/score/note_json.hpp"

namespace velmora::note_plan {
namespace {

constexpr std::string_view kNotAPlan = "Clipboard does not contain an Velmora note plan";

// Infinity becomes 0 as NaN does, so an infinite cents value ends at 0 and not at the limit of
// 1200.
float finite_or_zero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

void limit_values(score::Note& note) {
    note.midi = std::min<std::uint8_t>(note.midi, 127);
    for (score::PitchPoint& point : note.pitch_expression.points) {
        // NaN is handled before the clamp, since its comparisons are all false and std::clamp
        // would hand it back unchanged.
        point.position = std::isnan(point.position) ? 0.0f : std::clamp(point.position, 0.0f, 1.0f);
        point.cents = std::clamp(finite_or_zero(point.cents), -1200.0f, 1200.0f);
    }
    if (auto& vibrato = note.pitch_expression.vibrato) {
        vibrato->depth_cents = finite_or_zero(vibrato->depth_cents);
        vibrato->rate_hz = finite_or_zero(vibrato->rate_hz);
        vibrato->delay = finite_or_zero(vibrato->delay);
        vibrato->fade_in = finite_or_zero(vibrato->fade_in);
    }
}

namespace {

bool is_plan(const json::Value& value) {
    // An array or a bare number is valid JSON but has no members to look up.
    if (value.as_object() == nullptr) {
        return false;
    }
    const json::Value* format = value.find("format");
    const json::Value* version = value.find("version");
    if (format == nullptr || version == nullptr || format->as_string() == nullptr ||
        *format->as_string() != kFormat) {
        return false;
    }
    // Only the unsigned integer 1: not 1.0, not "1".
    const auto* number = version->get_if<std::uint64_t>();
    return number != nullptr && *number == 1;
}

}  // namespace

std::expected<std::vector<score::Note>, std::string> read_plan(std::string_view text) {
    if (text.size() > kMaxPlanBytes) {
        return std::unexpected("Could not paste notes: clipboard text is larger than 16 MiB");
    }
    const auto parsed = json::parse(text);
    // Text that is not JSON and JSON of another kind get the same message, as neither is a note
    // plan.
    if (!parsed || !is_plan(*parsed)) {
        return std::unexpected(std::string(kNotAPlan));
    }
    const json::Value* list = parsed->find("notes");
    if (list == nullptr) {
        return std::unexpected("Clipboard note plan is missing notes");
    }
    auto notes = score::notes_from_json_value(*list);
    if (!notes) {
        return std::unexpected("Could not paste notes: " + notes.error().message);
    }
    // An empty list is an error, so a caller that gets a vector can rely on at least one note.
    if (notes->empty()) {
        return std::unexpected("Clipboard note plan is empty");
    }
    std::ranges::for_each(*notes, limit_values);
    return std::move(*notes);
}

}  // namespace velmora::note_plan
