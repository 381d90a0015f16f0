// What each frame reads of input queued faster than frames run: every key,
// character and wheel turn with the modifiers it came with.

#include <imgui.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// What one frame saw: S pressed, a wheel turn or typed characters, each
// with the Ctrl and Shift the frame held.
std::string seen_in_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    std::string seen;
    const auto held = [&] {
        return std::string(io.KeyCtrl ? "Ctrl+" : "") + (io.KeyShift ? "Shift+" : "");
    };
    if (ImGui::IsKeyPressed(ImGuiKey_S, false)) {
        seen += held() + "S ";
    }
    if (io.MouseWheel != 0.0f) {
        seen += held() + "wheel ";
    }
    for (const ImWchar c : io.InputQueueCharacters) {
        seen += held() + "'" + static_cast<char>(c) + "' ";
    }
    return seen;
}

TEST(NewFrame, EachEventReadsTheModifiersItCameWith) {
    struct Case {
        std::string_view name;
        // Queued and taken before `queue`: what is held as it starts.
        std::function<void(HeadlessUi&)> before;
        std::function<void(HeadlessUi&)> queue;
        std::string seen;
    };
    const auto wheel = [](HeadlessUi& ui, float dy) {
        ImGui::SetCurrentContext(ui.context());
        ImGui::GetIO().AddMouseWheelEvent(0.0f, dy);
    };
    const auto ctrl_held = [](HeadlessUi& ui) { ui.queue_key_down(ImGuiMod_Ctrl); };
    const std::vector<Case> cases = {
        {"Ctrl held, then S and Ctrl let go first", ctrl_held,
         [](HeadlessUi& ui) {
             ui.queue_key_down(ImGuiKey_S);
             ui.queue_key_up(ImGuiMod_Ctrl);
             ui.queue_key_up(ImGuiKey_S);
         },
         "Ctrl+S "},
        {"Ctrl held, then let go before S", ctrl_held,
         [](HeadlessUi& ui) {
             ui.queue_key_up(ImGuiMod_Ctrl);
             ui.queue_key_down(ImGuiKey_S);
             ui.queue_key_up(ImGuiKey_S);
         },
         "S "},
        {"Shift and S pressed at once", [](HeadlessUi&) {},
         [](HeadlessUi& ui) {
             ui.queue_key_down(ImGuiMod_Shift);
             ui.queue_key_down(ImGuiKey_S);
             ui.queue_key_up(ImGuiMod_Shift);
             ui.queue_key_up(ImGuiKey_S);
         },
         "Shift+S "},
        {"Ctrl held, a wheel turn, then Ctrl let go", ctrl_held,
         [&](HeadlessUi& ui) {
             wheel(ui, 1.0f);
             ui.queue_key_up(ImGuiMod_Ctrl);
         },
         "Ctrl+wheel "},
        {"a character typed, then Ctrl pressed", [](HeadlessUi&) {},
         [](HeadlessUi& ui) {
             ui.queue_text("x");
             ui.queue_key_down(ImGuiMod_Ctrl);
             ui.queue_key_down(ImGuiKey_S);
         },
         "'x' Ctrl+S "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        std::string seen;
        ui.frame([&] { seen += seen_in_frame(); });
        c.before(ui);
        ui.frame_queued();
        seen.clear();
        c.queue(ui);
        ui.frame_queued();
        ui.frame();
        EXPECT_EQ(seen, c.seen);
    }
}

}  // namespace
}  // namespace velmora::foundation
