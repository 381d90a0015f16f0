#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/inspector/inspector_view.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::inspector::testing {

// The inspector as its host draws it: 288 points wide at the left of the
// harness's window, and another widget standing for the piano roll.
struct Host {
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    app_state::InspectorState state;
    std::vector<app_state::PluginAttributeRow> rows;
    std::unordered_map<std::string, double> hook_timings;
    bool phone_split_toggle = false;
    foundation::EditorMode mode = foundation::EditorMode::Plan;
    InspectorSections sections = standard_sections();

    InspectorOutcome outcome;    // the last frame's
    bool changed_since = false;  // any frame's change since it was cleared
    int change_frames = 0;       // frames that reported a change
    // Another widget, drawn after the panel or before it: selects
    // `other_note` on press or on click.
    std::optional<score::NoteId> other_note;
    bool other_on_press = false;
    bool other_first = false;

    static constexpr float kWidth = 288.0f;

    void draw() {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        if (other_first) {
            other_widget(min);
            ImGui::SetCursorScreenPos(min);
        }
        InspectorContext ctx{
            .document = document,
            .selection = selection,
            .state = state,
            .plan_scope = {},
            .rows = rows,
            .hook_timings = hook_timings,
            .timed_phones = {},
            .phone_split_toggle = phone_split_toggle,
            .mode = mode,
        };
        outcome = show_inspector(foundation::Rect{min, ImVec2(min.x + kWidth, min.y + 600.0f)}, ctx,
                                 sections);
        changed_since |= outcome.changed;
        change_frames += outcome.changed ? 1 : 0;
        if (!other_first) {
            other_widget(min);
        }
    }

    void other_widget(ImVec2 min) {
        ImGui::SetCursorScreenPos(ImVec2(min.x + 600.0f, min.y + 650.0f));
        ImGui::Button("other", ImVec2(80.0f, 40.0f));
        if (other_note && (other_on_press ? ImGui::IsItemActivated() : ImGui::IsItemClicked())) {
            selection = {*other_note};
        }
    }

    void attach(ui_testing::HeadlessUi& ui) {
        ui.frame([this] { draw(); });
    }

    // Three notes on channel 0 and one on channel 1, the lyrics given.
    std::vector<score::NoteId> add_song(std::vector<std::optional<std::string>> lyrics) {
        std::vector<score::NoteId> ids;
        for (std::size_t i = 0; i < lyrics.size(); ++i) {
            const auto start = static_cast<std::uint32_t>(i * 480);
            const auto id = document.add_note(start, start + 480, 60);
            EXPECT_TRUE(id.has_value());
            document.note(*id)->lyric = lyrics[i];
            ids.push_back(*id);
        }
        return ids;
    }

    std::string lyric(score::NoteId id) const {
        const score::Note* n = document.note(id);
        return n != nullptr ? n->lyric.value_or("<none>") : "<gone>";
    }
};

// The centre of a probed item of the last frame.
inline ImVec2 centre_of(const ui_testing::HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr ? item->rect.centre() : ImVec2(-100.0f, -100.0f);
}

// The texts the last frame drew through labels and the painter.
inline std::vector<foundation::Text> texts(const ui_testing::HeadlessUi& ui) {
    return ui.recorder().all<foundation::Text>();
}

inline const foundation::Text* find_text(const std::vector<foundation::Text>& all,
                                         std::string_view text) {
    for (const foundation::Text& t : all) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace velmora::inspector::testing
