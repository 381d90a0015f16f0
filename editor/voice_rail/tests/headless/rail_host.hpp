/*
 * Draws the voice rail from plain fields that a test can change between frames, and records what
 * the view asks for in return. Each draw() gathers the fields into a fresh RailContext, shows the
 * mixer in a child window at a fixed place, and then closes the frame for the undo steps. Requests
 * arrive through callbacks that append to lists or raise counters in the same object, so a test
 * sets state, draws, and then reads those members.
 */
#pragma once

// The rail drawn in a drawer-sized child window of a headless frame, with
// recording actions.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/foundation/active_control.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/voice_rail/voice_mixer_view.hpp"

namespace velmora::voice_rail::testing {

inline constexpr ImVec2 kDrawerAt(0.0f, 520.0f);
inline constexpr ImVec2 kDrawerSize(1280.0f, 260.0f);

// The callbacks in actions capture this, so a host has to stay where it was constructed: a copy's
// actions would still record into the first one. The factory is declared before textures because
// textures is built from it, and is therefore destroyed after it.
struct RailHost {
    DocumentHandle document = std::make_shared<score::ScoreDocument>();
    std::vector<models::ModelMetadata> models;
    std::vector<std::pair<std::string, std::string>> modules{{"lang.vi", "Vietnamese"},
                                                             {"lang.en", "English"}};
    bool has_project_file = true;
    std::string status;
    app_state::EditFlags edit;
    undo::UndoStack undo;
    undo::ControlSteps steps;
    // Value-initialised, so every reading is 0 until a test sets one.
    std::array<float, 16> readings{};
    ui_testing::FakeTextureFactory factory;
    PortraitTextures textures{factory};
    bool expanded = true;

    // What the actions were asked.
    std::vector<std::pair<std::uint8_t, DocumentHandle>> deletions;
    std::vector<std::uint8_t> presets;
    std::vector<std::vector<std::uint8_t>> invalidations;
    int publishes = 0;
    int reloads = 0;
    int repaints = 0;
    int toggles = 0;
    RailActions actions{
        .submit_reference_deletion =
            [this](std::uint8_t ch, const DocumentHandle& doc) { deletions.emplace_back(ch, doc); },
        .apply_default_f0fxp = [this](std::uint8_t ch) { presets.push_back(ch); },
        .invalidate_audition_channels =
            [this](std::span<const std::uint8_t> chs) {
                // A span does not own its elements, so the channels are copied. Each call adds one
                // list, which keeps the number of calls and their grouping visible.
                invalidations.emplace_back(chs.begin(), chs.end());
            },
        .publish_audition_mix_params = [this] { ++publishes; },
        .reload_language_engine = [this] { ++reloads; },
        .repaint_now = [this] { ++repaints; },
    };

    RailHost() {
        for (const auto& [id, name] : {std::pair{"ALTO", "Alto"}, std::pair{"BASS", "Bass"}}) {
            models::ModelMetadata m;
            m.id = id;
            m.name = name;
            models.push_back(m);
        }
    }

    // Lets a test edit the document in place. Writing through the cast is well defined because
    // make_shared created the object as non-const; a replacement assigned to document has to be
    // created that way too. Whoever shares the handle sees the edits.
    [[nodiscard]] score::ScoreDocument& doc() {
        return const_cast<score::ScoreDocument&>(*document);
    }

    // The drawer's size, in the window the test draws in.
    ImVec2 drawer_size = kDrawerSize;

    // Has to run inside an ImGui frame with a window open. EndChild is called whatever BeginChild
    // returns, as ImGui requires, and the undo steps are ended last, with the control that is
    // active once the rail has been drawn.
    void draw() {
        ImGui::SetCursorScreenPos(kDrawerAt);
        ImGui::BeginChild("drawer", drawer_size);
        RailContext ctx{
            .document = document,
            .models_directory = "/data/models",
            .model_name_mode = settings::ModelNameMode::Romanized,
            .models = models,
            .language_modules = modules,
            .has_project_file = has_project_file,
            .status = status,
            .edit = edit,
            .undo = undo,
            .steps = steps,
            .readings = readings,
            .textures = textures,
            .actions = actions,
        };
        // A true result counts as one request to toggle the drawer; the count is kept here so that
        // a test can compare it.
        toggles += show_voice_mixer(ctx, expanded) ? 1 : 0;
        ImGui::EndChild();
        // As the application's frame ends.
        steps.end_frame(foundation::active_control());
    }
};

}  // namespace velmora::voice_rail::testing
