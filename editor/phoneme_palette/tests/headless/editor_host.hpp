#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/phone_event.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::phoneme_palette::testing {

// The phoneme section as the inspector's note section draws it: for the
// selected note, from a copy taken at the start of the frame, at the panel's
// width.
struct Host {
    score::ScoreDocument document;
    app_state::InspectorState state;
    std::vector<score::NoteId> ids;
    score::NoteId selected;
    std::vector<sinsy::PhoneEvent> events;
    sinsy::apply_scope::ApplyOptions scope;
    float width = 288.0f;

    bool changed = false;        // the last frame's
    bool changed_since = false;  // any frame's since it was cleared

    // `count` notes "ka" on channel 0, the first selected and planned as
    // "k", "a".
    explicit Host(int count = 3) {
        for (int i = 0; i < count; ++i) {
            const auto start = static_cast<std::uint32_t>(i * 480);
            const auto id = document.add_note(start, start + 480, 60);
            EXPECT_TRUE(id.has_value());
            document.note(*id)->lyric = "ka";
            ids.push_back(*id);
        }
        selected = ids.front();
        const struct {
            const char* phone;
            language::PhoneRole role;
        } planned[] = {{"k", language::PhoneRole::Pre}, {"a", language::PhoneRole::Anchor}};
        for (const auto& p : planned) {
            sinsy::PhoneEvent e;
            e.phone = p.phone;
            e.owner_id = score::planning_text(selected);
            e.role = p.role;
            events.push_back(e);
        }
    }

    void draw() {
        const score::Note* shown = document.note(selected);
        if (shown == nullptr) {
            return;
        }
        const score::Note copy = *shown;
        ImGui::BeginGroup();
        ImGui::PushItemWidth(width);
        changed = show_phoneme_editor(document, state, copy, events, scope);
        ImGui::PopItemWidth();
        ImGui::EndGroup();
        changed_since |= changed;
    }

    void attach(ui_testing::HeadlessUi& ui) {
        ui.frame([this] { draw(); });
    }

    std::optional<std::string> override_of(std::size_t i) const {
        return document.note(ids[i])->phoneme_override;
    }
};

// The centre of a probed item of the last frame.
inline ImVec2 centre_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr ? item->rect.centre() : ImVec2(-100.0f, -100.0f);
}

inline const foundation::Text* find_text(const ui_testing::HeadlessUi& ui, std::string_view text) {
    for (const foundation::PaintOp& op : ui.recorder().ops) {
        if (const auto* t = std::get_if<foundation::Text>(&op); t != nullptr && t->text == text) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace velmora::phoneme_palette::testing
