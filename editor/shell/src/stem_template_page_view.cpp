/*
 * Draws the page that edits a project's stem filename template. The text being typed lives in UI
 * memory as a draft, apart from the document, which is only read here. Each frame loads the draft,
 * lets the user edit it, previews the resulting names or the error, and stores it back at the end.
 * The document's owner receives a new template only through `pending_template`, once the user
 * applies it.
 */
#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/settings_controls.hpp"
#include "velmora/shell/settings_pages.hpp"
#include "velmora/shell/stem_preview.hpp"
#include "velmora/shell/stem_template_page.hpp"

namespace velmora::shell {

namespace {

constexpr std::string_view kHelp =
    "This template belongs to the current project. Available tokens: {{project}}, "
    "{{channel}}, and {{channel_number}}.";

}  // namespace

std::string stem_draft_id(std::string_view document_template) {
    // The saved template is part of the id, so when it changes, by applying a draft or opening
    // another project, a fresh draft starts from the new text. The control character separates the
    // fixed part from the template.
    std::string id = "velmora_stem_template_draft\x1f";
    id += document_template;
    return id;
}

void show_stem_template_page(const score::ScoreDocument& document, std::string_view project_name,
                             std::optional<std::string>& pending_template,
                             foundation::UiMemory& memory) {
    const foundation::ToolkitContext& t = foundation::toolkit();
    // A scale of zero or less would collapse the preview height, so it falls back to 1.
    const float scale = t.scale > 0.0f ? t.scale : 1.0f;
    const std::string& current = document.meta.stem_export_template;
    const std::string id = stem_draft_id(current);
    // The value under the same id marks the draft as made: a draft the user
    // emptied stays empty.
    if (!memory.get(id)) {
        memory.text(id) = current;
        memory.set(id, 1.0f);
    }
    std::string draft = memory.text(id);

    heading_with_info(memory, "Stem filenames", "stem_filename_help", kHelp, "stem.help");
    ImGui::SetNextItemWidth(-FLT_MIN);
    (void)ImGui::InputText("##stem_template", &draft);
    foundation::hold_keyboard_while_typing();
    foundation::probe_item("stem.field", draft);

    // Uses the draft as just edited, so names and errors keep up with typing.
    const auto preview = stem_preview(draft, document, project_name);
    if (preview) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float content =
            static_cast<float>(preview->size()) * ImGui::GetTextLineHeightWithSpacing();
        // Three names at 20 per line with a padding of 8 need 60 + 16 = 76; longer lists stop at
        // the scaled maximum.
        const float height =
            std::min(content + style.WindowPadding.y * 2.0f, kStemPreviewMaxHeight * scale);
        if (ImGui::BeginChild("settings_stem_name_preview", ImVec2(-FLT_MIN, height))) {
            const std::vector<score::MidiChannel> channels = used_channels(document);
            // Names and channels are matched by position, and the loop ends with the shorter list.
            for (std::size_t i = 0; i < preview->size() && i < channels.size(); ++i) {
                foundation::label(fmt::format("Voice {}  \u2192  {}", channels[i].value + 1,
                                              (*preview)[i].file_name),
                                  foundation::kBodyTextStyle, kSettingsNoteColour);
            }
        }
        // ImGui wants EndChild after every BeginChild, even one that returned false.
        ImGui::EndChild();
        foundation::probe_item("stem.preview");
    } else {
        foundation::error_label(preview.error().display());
        foundation::probe_item("stem.error");
    }

    // Applying needs a template that yields names and differs from the saved one.
    const bool can_apply = preview.has_value() && draft != current;
    ImGui::BeginDisabled(!can_apply);
    if (ImGui::Button("Apply to project")) {
        pending_template = draft;
    }
    ImGui::EndDisabled();
    foundation::probe_item("stem.apply");
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset template")) {
        // Resets only the draft. The field and preview show it on the next frame, and the project
        // keeps its template until Apply is pressed.
        draft = std::string(kDefaultStemTemplate);
    }
    foundation::probe_item("stem.reset");
    // Must stay last, so that both typing and a reset are kept for the next frame.
    memory.text(id) = std::move(draft);
}

}  // namespace velmora::shell
