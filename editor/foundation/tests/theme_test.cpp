/*
 * Checks the theme's three conversions: into ImGui's style and input settings, from premultiplied
 * to straight alpha, and from a text tone to a colour. The style and io are plain local objects
 * that apply_theme fills, so no ImGui context is created.
 */
#include "velmora/foundation/theme.hpp"

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

TEST(ApplyTheme, SetsTheEditorColoursOverTheLightStyle) {
    ImGuiStyle style;
    ImGuiIO io;
    apply_theme(Theme{}, style, io);
    struct Case {
        ImGuiCol col;
        Rgba expected;
    };
    const Case cases[] = {
        {ImGuiCol_Text, {30, 41, 59}},
        {ImGuiCol_TextDisabled, {100, 116, 139}},
        {ImGuiCol_WindowBg, {255, 255, 255}},
        {ImGuiCol_ChildBg, {255, 255, 255}},
        {ImGuiCol_PopupBg, {255, 255, 255}},
        {ImGuiCol_Border, {226, 232, 240}},
        {ImGuiCol_FrameBg, {241, 245, 249}},
        {ImGuiCol_FrameBgHovered, {224, 234, 255}},
        {ImGuiCol_FrameBgActive, {191, 219, 254}},
        {ImGuiCol_TextSelectedBg, {219, 39, 119, 40}},
    };
    for (const Case& c : cases) {
        // The style holds float colours, so they are converted back to Rgba for an exact
        // comparison.
        EXPECT_EQ(from_vec4(style.Colors[c.col]), c.expected) << ImGui::GetStyleColorName(c.col);
    }
    // Buttons keep the light style.
    ImGuiStyle light;
    // Given a destination, this fills the local style instead of the current context's, and there
    // is no context here.
    ImGui::StyleColorsLight(&light);
    EXPECT_EQ(from_vec4(style.Colors[ImGuiCol_Button]), from_vec4(light.Colors[ImGuiCol_Button]));
    EXPECT_EQ(style.WindowPadding.x, 2.0f);
    EXPECT_EQ(style.WindowPadding.y, 2.0f);
    EXPECT_EQ(io.MouseDragThreshold, 8.0f);
}

TEST(Unpremultiplied, TheStripFillsBecomeStraightAlpha) {
    const Theme theme;
    EXPECT_EQ(unpremultiplied(theme.progress_active_premul), (Rgba{60, 132, 246, 89}));
    EXPECT_EQ(unpremultiplied(theme.progress_done_premul), (Rgba{6, 152, 106, 89}));
    // Full alpha leaves the channels as they are.
    EXPECT_EQ(unpremultiplied(Rgba{10, 20, 30, 255}), (Rgba{10, 20, 30, 255}));
    // A channel above its alpha is not valid premultiplied colour: 200 × 255 / 100 = 510 is held
    // at 255.
    EXPECT_EQ(unpremultiplied(Rgba{200, 0, 0, 100}), (Rgba{255, 0, 0, 100}));
    // Zero alpha has nothing to divide by, so the result is all zeros.
    EXPECT_EQ(unpremultiplied(Rgba{5, 5, 5, 0}), (Rgba{0, 0, 0, 0}));
}

TEST(TextColour, EachToneTakesItsThemeColour) {
    const Theme theme;
    EXPECT_EQ(text_colour(theme, TextTone::Weak), (Rgba{100, 116, 139}));
    EXPECT_EQ(text_colour(theme, TextTone::Strong), (Rgba{30, 41, 59}));
    EXPECT_EQ(text_colour(theme, TextTone::Warning), (Rgba{217, 119, 6}));
    EXPECT_EQ(text_colour(theme, TextTone::Error), (Rgba{239, 68, 68}));
    Theme custom;
    // Changing only muted shows that the Weak tone is read from the theme passed in, not from a
    // fixed colour.
    custom.muted = Rgba{1, 2, 3};
    EXPECT_EQ(text_colour(custom, TextTone::Weak), (Rgba{1, 2, 3}));
}

}  // namespace
}  // namespace velmora::foundation
