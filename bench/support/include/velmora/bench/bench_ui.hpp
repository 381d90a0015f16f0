#pragma once

// An ImGui context as the program's, without a window, for the benchmarks of
// views: the editor's fonts in an atlas with a dummy texture, the toolkit set
// up, the display of the given size.

#include <imgui.h>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::bench {

class BenchUi {
  public:
    BenchUi(float width, float height);
    ~BenchUi();
    BenchUi(const BenchUi&) = delete;
    BenchUi& operator=(const BenchUi&) = delete;

    [[nodiscard]] foundation::ToolkitContext& toolkit() { return toolkit_; }

    // One frame of `body` as it stands.
    template <class Body>
    void frame(Body&& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

    // One frame with `body` drawn in an undecorated window over the display,
    // without padding.
    template <class Body>
    void window_frame(Body&& body) {
        ImGui::NewFrame();
        begin_window();
        body();
        ImGui::End();
        ImGui::Render();
    }

  private:
    void begin_window();

    float width_;
    float height_;
    foundation::FontDefinitions defs_;
    ImFontAtlas atlas_;
    foundation::FontSet fonts_;
    foundation::ToolkitContext toolkit_;
    ImGuiContext* context_ = nullptr;
};

}  // namespace velmora::bench
