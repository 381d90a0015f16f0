// The lyrics panel's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   lyrics.empty  the panel over a three-note voice with no batch text yet

#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/lyrics_panel/testing/panel_host.hpp"

namespace {

namespace lp = velmora::lyrics_panel;

// Where the panel lies in the window, in points.
constexpr ImVec2 kPanelAt(16.0f, 16.0f);
constexpr ImVec2 kPanelSize(960.0f, 120.0f);

struct EmptyScene {
    lp::testing::PanelHost panel;

    void draw() {
        const float s = velmora::foundation::toolkit().scale;
        ImGui::SetCursorScreenPos(ImVec2(kPanelAt.x * s, kPanelAt.y * s));
        ImGui::BeginChild("lyrics", ImVec2(kPanelSize.x * s, kPanelSize.y * s),
                          ImGuiChildFlags_AlwaysUseWindowPadding);
        (void)panel.draw();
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
