#pragma once

// The panel's rows, shared by the view files of this unit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/inspector/inspector_sections.hpp"
#include "velmora/score/note.hpp"

namespace velmora::inspector {

// What every row of one frame shares: the panel's area and the key under
// which the lyric field's focus is kept between frames.
struct PanelFrame {
    foundation::Rect area;
    ImGuiID lyric_focus_key = 0;
};

// Vertical space of `points`.
void add_space(float points);
// A collapsing header whose title, text from a manifest, is painted over a
// header with a hidden label, so it is never read as an identity; whether
// it is open. Its identity is the id stack's (plugin_parameter_view.cpp).
[[nodiscard]] bool header_with_title(std::string_view title, ImGuiTreeNodeFlags flags);
// The width left in the current row up to the panel's right edge.
[[nodiscard]] float width_left(const PanelFrame& frame);
// Pushes a note id's eight bytes on ImGui's id stack (PushID(int) would
// drop its high bits).
inline void push_note_id(const score::NoteId& id) {
    const auto* bytes = reinterpret_cast<const char*>(&id.value);
    ImGui::PushID(bytes, bytes + sizeof id.value);
}

// The note section of one note, from the copy `note`.
[[nodiscard]] bool show_note_section(InspectorContext& ctx, const InspectorSections& sections,
                                     const score::Note& note, const PanelFrame& frame);
// The count and the two multi-selection rows.
[[nodiscard]] bool show_multi_select(InspectorContext& ctx, std::size_t count);
// The lyric field of `note` (Plan and Timing).
[[nodiscard]] bool show_lyric_field(InspectorContext& ctx, const score::Note& note,
                                    const PanelFrame& frame);
// Commits the lyric buffer of a field that was active last frame when this
// frame shows no field for its note (`shown`): the selection moved away from
// it, perhaps on the click that ended the edit.
[[nodiscard]] bool commit_stale_lyric(InspectorContext& ctx, std::optional<score::NoteId> shown,
                                      const PanelFrame& frame);
// The pitch expression block of `note` (Pitch).
[[nodiscard]] bool show_pitch_expression_block(InspectorContext& ctx, const score::Note& note,
                                               const PanelFrame& frame);

}  // namespace velmora::inspector
