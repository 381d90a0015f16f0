/*
 * Sets up one ImGui context twice at scale 2 and checks that its sizes are scaled once, its ini
 * and log files are off, and toolkit() returns the caller's own object.
 */
#include "velmora/foundation/toolkit.hpp"

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

TEST(SetUpContext, ConfiguresTheContextAndScalesOnce) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ToolkitContext toolkit;
    toolkit.scale = 2.0f;
    set_up_context(toolkit);
    set_up_context(toolkit);  // a second set-up, as a new theme does
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.IniFilename, nullptr);
    EXPECT_EQ(io.LogFilename, nullptr);
    EXPECT_EQ(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
    EXPECT_EQ(&foundation::toolkit(), &toolkit);
    // The theme's padding of 2 doubled; scaling again on the second set-up would give 8.
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 4.0f);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, ImGuiStyle().ItemSpacing.x * 2.0f);
    EXPECT_EQ(io.MouseDragThreshold, 16.0f);
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace velmora::foundation
