#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/surface/plan_error.hpp"

namespace velmora::surface {

// What the module made of one channel, as two label texts: one line
// "{start} {end} {label}\n" per engine row, the label being the phoneme or
// the full-context text.
struct LabelExport {
    std::string monophone_labels;
    std::string full_context_labels;
    std::vector<std::string> diagnostic_messages;  // the score's, in order
    std::size_t row_count = 0;

    bool operator==(const LabelExport&) const = default;
};

// The labels of the active channel: its cast's module (by the cast's
// language-module id when it is not blank, taken untrimmed; else by the
// cast's language), with the cast's parameters stored under that module's
// id, in the plugins folder given or of the discovered application paths.
[[nodiscard]] std::expected<LabelExport, PlanError> plan_active_voice(
    const std::filesystem::path& plugins_dir, const score::ScoreDocument& doc);
[[nodiscard]] std::expected<LabelExport, PlanError> plan_active_voice(
    const score::ScoreDocument& doc);

}  // namespace velmora::surface
