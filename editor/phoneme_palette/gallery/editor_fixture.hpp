#pragma once

// The documents and inspector state the phoneme editor's gallery scenes show.

#include <cstdint>
#include <string>

#include <imgui.h>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/foundation/rect.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::phoneme_palette::gallery {

// Where the section stands in the 1280 × 800 window: as in the inspector's
// right-hand 288 points, inset by 8.
inline constexpr float kSectionX = 1000.0f;
inline constexpr float kSectionY = 8.0f;
inline constexpr float kSectionWidth = 272.0f;

// What the host holds between frames for one scene.
struct EditorFixture {
    score::ScoreDocument document;
    app_state::InspectorState state;
    score::NoteId note;
    sinsy::apply_scope::ApplyOptions scope{.scope = sinsy::apply_scope::ApplyScope::Same};

    // Three notes "ka" on channel 0; the first is shown, with the override
    // "k,a,N".
    static EditorFixture closed_override() {
        EditorFixture f;
        for (int i = 0; i < 3; ++i) {
            const auto start = static_cast<std::uint32_t>(i * 480);
            if (const auto id = f.document.add_note(start, start + 480, 60)) {
                f.document.note(*id)->lyric = "ka";
            }
        }
        f.note = f.document.notes.front().id;
        f.document.notes.front().phoneme_override = "k,a,N";
        return f;
    }

    // The same song with the first note's editor open on "k,a".
    static EditorFixture open() {
        EditorFixture f = closed_override();
        f.state.phoneme_edit_note = f.note;
        f.state.phoneme_text = "k,a";
        return f;
    }

    // One frame of the section, as the inspector's note section draws it.
    void draw(const foundation::Rect& viewport) {
        const score::Note* shown = document.note(note);
        if (shown == nullptr) {
            return;
        }
        const score::Note copy = *shown;
        ImGui::SetCursorScreenPos(ImVec2(viewport.min.x + kSectionX, viewport.min.y + kSectionY));
        ImGui::BeginGroup();
        ImGui::PushItemWidth(kSectionWidth);
        (void)show_phoneme_editor(document, state, copy, {}, scope);
        ImGui::PopItemWidth();
        ImGui::EndGroup();
    }
};

}  // namespace velmora::phoneme_palette::gallery
