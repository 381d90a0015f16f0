#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/note.hpp"

namespace velmora::note_plan {

// The largest clipboard text read as a plan.
inline constexpr std::size_t kMaxPlanBytes = std::size_t{16} * 1024 * 1024;

// The notes of a pasted plan, with the values a note may hold enforced: the
// key at most 127, pitch-point positions in 0..1 (NaN as 0), cents in
// -1200..1200 and every non-finite cents or vibrato value 0. The error is
// the status line's refusal: the text is too large, is no version-1 note
// plan, has no notes, its notes do not read, or the list is empty. The text
// is foreign: its size is checked before it is parsed, within the parser's
// depth limit.
[[nodiscard]] std::expected<std::vector<score::Note>, std::string> read_plan(std::string_view text);

// The limits read_plan holds a pasted note to.
void limit_values(score::Note& note);

}  // namespace velmora::note_plan
