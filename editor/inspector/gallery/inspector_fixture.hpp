#pragma once

// The documents and application state the inspector's gallery scenes show.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/rect.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/score/document.hpp"

namespace velmora::inspector::gallery {

// The panel's place in the 1280 × 800 window: the right-hand 288 points.
inline constexpr float kPanelX = 992.0f;
inline constexpr float kPanelWidth = 288.0f;

[[nodiscard]] inline foundation::Rect panel_area(const foundation::Rect& viewport) {
    return foundation::Rect{ImVec2(viewport.min.x + kPanelX, viewport.min.y),
                            ImVec2(viewport.min.x + kPanelX + kPanelWidth, viewport.max.y)};
}

// What the host holds between frames for one scene.
struct InspectorFixture {
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    app_state::InspectorState state;
    std::vector<app_state::PluginAttributeRow> rows;
    std::unordered_map<std::string, double> hook_timings;
    bool phone_split_toggle = false;
    foundation::EditorMode mode = foundation::EditorMode::Plan;

    // Three notes on channel 0, "la" "li" "lo", the first selected; in
    // Pitch mode the first bends from -50 to 30 cents with a vibrato.
    static InspectorFixture one_note(foundation::EditorMode mode) {
        InspectorFixture f;
        f.mode = mode;
        const char* lyrics[] = {"la", "li", "lo"};
        for (int i = 0; i < 3; ++i) {
            const auto start = static_cast<std::uint32_t>(i * 480);
            if (const auto id =
                    f.document.add_note(start, start + 480, static_cast<std::uint8_t>(60 + i))) {
                f.document.note(*id)->lyric = lyrics[i];
            }
        }
        score::Note& first = f.document.notes.front();
        f.selection = {first.id};
        if (mode == foundation::EditorMode::Pitch) {
            first.pitch_expression.points = {score::PitchPoint::make(0.0f, -50.0f),
                                             score::PitchPoint::make(1.0f, 30.0f)};
            first.pitch_expression.vibrato = score::VibratoSettings{};
            f.hook_timings["pitch_expression"] = 3.25;
        }
        return f;
    }

    // Pitch mode, nothing selected, three Pitch FX layers "fx.a", "fx.b"
    // (off) and "fx.c", each with one number control "amount".
    static InspectorFixture pitch_fx() {
        InspectorFixture f;
        f.mode = foundation::EditorMode::Pitch;
        for (const char* id : {"fx.a", "fx.b", "fx.c"}) {
            app_state::PluginAttributeRow row;
            row.package_id = id;
            row.package_name = std::string("Effect ") + id;
            row.control.key = "amount";
            row.control.label = "Amount";
            row.control.control_type = plugin::PluginControlType::Number;
            row.control.default_value = json::Value(0.5);
            row.post_pitch_package = true;
            row.default_enabled = true;
            f.rows.push_back(std::move(row));
        }
        score::VocalCast& cast = f.document.casts[0];
        cast.plugin_layers = {{"fx.a", true}, {"fx.b", false}, {"fx.c", true}};
        cast.plugin_layers_explicit = true;
        return f;
    }

    InspectorContext context() {
        return InspectorContext{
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
    }
};

}  // namespace velmora::inspector::gallery
