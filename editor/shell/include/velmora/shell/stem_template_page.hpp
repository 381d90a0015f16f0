#pragma once

// The settings dialog's Export page (`show_stem_template_page`): the draft of
// the project's stem file-name template, the names it gives every used
// voice or why it cannot be used, "Apply to project" and "Reset template".
// The names come from stem_preview.hpp.

#include <optional>
#include <string>
#include <string_view>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/score/document.hpp"

namespace velmora::shell {

// The preview list's greatest height, in points.
inline constexpr float kStemPreviewMaxHeight = 140.0f;

// The id the draft is kept under for a document's template: the page's
// name, "\x1f" and the template text, so that a new template (applied,
// undone, another project) starts its own draft.
[[nodiscard]] std::string stem_draft_id(std::string_view document_template);

// Draws the page for one frame into the current window; "Apply to project"
// puts a copy of the draft into `pending_template`. Never writes the
// document.
void show_stem_template_page(const score::ScoreDocument& document, std::string_view project_name,
                             std::optional<std::string>& pending_template,
                             foundation::UiMemory& memory);

}  // namespace velmora::shell
