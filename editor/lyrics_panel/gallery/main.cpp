// The lyrics panel's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   lyrics.empty  the panel over a three-note voice with no batch text yet

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/lyrics_panel/lyrics_panel_view.hpp"
#include "velmora/score/document.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace {

namespace lp = velmora::lyrics_panel;
namespace sc = velmora::score;

// Where the panel lies in the window, in points.
constexpr ImVec2 kPanelAt(16.0f, 16.0f);
constexpr ImVec2 kPanelSize(960.0f, 120.0f);

struct EmptyScene {
    velmora::undo::Snapshot document;
    std::set<sc::NoteId> selection;
    std::string text;
    lp::TokenCounter tokens;
    bool every_note = false;
    bool auto_slur = false;
    velmora::undo::UndoStack undo;
    velmora::app_state::EditFlags edit;

    EmptyScene() {
        auto doc = std::make_shared<sc::ScoreDocument>();
        for (std::uint64_t i = 0; i < 3; ++i) {
            sc::Note n;
            n.id = sc::NoteId{i + 1};
            n.start_tick = static_cast<std::uint32_t>(i * 480);
            n.end_tick = n.start_tick + 480;
            n.midi = 60;
            doc->notes.push_back(n);
        }
        doc->next_id = 4;
        document = std::move(doc);
    }

    void draw() {
        const float s = velmora::foundation::toolkit().scale;
        ImGui::SetCursorScreenPos(ImVec2(kPanelAt.x * s, kPanelAt.y * s));
        ImGui::BeginChild("lyrics", ImVec2(kPanelSize.x * s, kPanelSize.y * s),
                          ImGuiChildFlags_AlwaysUseWindowPadding);
        (void)lp::show_lyrics_panel(lp::LyricsPanelParams{
            .document = document,
            .selection = selection,
            .lyrics_text = text,
            .tokens = tokens,
            .fill_every_note = every_note,
            .auto_slur = auto_slur,
            .undo = undo,
            .edit = edit,
        });
        ImGui::EndChild();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    EmptyScene empty;
    const velmora::gallery::Scenes scenes{
        {"lyrics.empty", [&](const velmora::gallery::SceneContext&) { empty.draw(); }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
