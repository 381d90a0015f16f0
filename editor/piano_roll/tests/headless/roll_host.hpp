/*
 * Draws the piano roll once per frame from inputs a test sets as plain fields, and keeps what the
 * call returned. A test changes fields between frames; draw() bundles them into the parameters and
 * replaces the outcome, so an outcome has to be read before the next frame. layout_of() rebuilds
 * the geometry from the rectangle probed in the last frame, so a frame has to be drawn first.
 */
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/piano_roll_view.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::piano_roll::testing {

// The piano roll in a child window of the harness's window, as the central
// panel hosts it, with content below for the parent to scroll.
struct Host {
    score::ScoreDocument document;
    PianoRollState state;
    std::set<score::NoteId> selection;
    InlineLyricEditor lyric_editor;
    const render_data::BakeStatus* bake_status = nullptr;
    std::vector<sinsy::PhoneEvent> phone_events;
    const render_data::RenderedF0* f0_vis = nullptr;
    const render_data::EngineTimingTrack* engine_timing = nullptr;
    std::uint8_t engine_status = 4;
    bool pitch_fx_pending = false;
    foundation::EditorMode mode = foundation::EditorMode::Plan;
    bool playing = false;
    bool auto_follow = true;
    bool debug_overlay = false;
    double playhead_tick = 0.0;
    float height = 600.0f;
    bool zero_width = false;
    float parent_scroll_y = 0.0f;
    foundation::EditTool tool = foundation::EditTool::Pointer;
    bool snap_notes = true;
    bool show_all_voices = false;
    PianoRollOutcome outcome;

    void draw() {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::BeginChild("roll_host", ImVec2(1000.0f, height), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
        // Popped as soon as the child has begun, so that the zero padding does not reach windows
        // opened while the roll is drawn.
        ImGui::PopStyleVar();
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // With zero_width the area keeps its height but its right edge falls on its left, the case
        // of a fully squeezed panel.
        const foundation::Rect area{min,
                                    ImVec2(zero_width ? min.x : min.x + avail.x, min.y + avail.y)};
        PianoRollParams params{
            .phone_events = phone_events,
            .playhead_tick = playhead_tick,
            .engine_timing = engine_timing,
            .f0_vis = f0_vis,
            .bake_status = bake_status,
            .document = document,
            .state = state,
            .selection = selection,
            .lyric_editor = lyric_editor,
            .tool = tool,
            .engine_status = engine_status,
            .mode = mode,
            .snap_notes = snap_notes,
            .show_all_voices = show_all_voices,
            .playing = playing,
            .auto_follow = auto_follow,
            .pitch_fx_pending = pitch_fx_pending,
            .debug_overlay = debug_overlay,
        };
        outcome = show_piano_roll(area, params);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(100.0f, 3000.0f));
        // Read after EndChild, so this is the scroll of the parent and not of the roll's child.
        parent_scroll_y = ImGui::GetScrollY();
    }

    // The layout of the last frame, from the panel's probed rectangle.
    [[nodiscard]] PianoRollLayout layout_of(const ui_testing::HeadlessUi& ui) const {
        const foundation::ProbedItem* item = ui.probe("piano_roll.area");
        EXPECT_NE(item, nullptr);
        // Mode and bake status are the current fields, not those of the probed frame: after
        // changing either, draw again before asking for the layout.
        const bool band = shown_bake_status(bake_status, document.active_channel.value) != nullptr;
        return layout(item != nullptr ? item->rect : foundation::Rect{}, mode, band);
    }
};

}  // namespace velmora::piano_roll::testing
