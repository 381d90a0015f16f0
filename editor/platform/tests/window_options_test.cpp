/*
 * Checks how settings become window options, field by field. Each test changes only the settings
 * it is about and leaves the others at their defaults.
 */
#include "velmora/platform/window_options.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(DeriveWindowOptions, FixedFields) {
    const WindowOptions o = derive_window_options(WindowSettings{}, false);
    EXPECT_EQ(o.title, "Velmora — singing voice studio");
    EXPECT_EQ(o.app_id, "velmora");
    EXPECT_EQ(o.app_name, "Velmora");
    // derive_window_options does not set the size, so these two are the defaults of WindowOptions
    // itself.
    EXPECT_EQ(o.width, 1280.0f);
    EXPECT_EQ(o.height, 800.0f);
}

TEST(DeriveWindowOptions, DecorationsFollowTheCustomFrame) {
    WindowSettings s;
    s.custom_frame = true;
    // The two flags are opposites: a custom frame replaces the system's decorations.
    EXPECT_FALSE(derive_window_options(s, false).decorated);
    s.custom_frame = false;
    EXPECT_TRUE(derive_window_options(s, false).decorated);
}

TEST(DeriveWindowOptions, LatencyIsClampedToOneToThree) {
    // Pairs of given and expected values, with both limits and one value beyond each.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
    for (const auto& [given, expected] : cases) {
        WindowSettings s;
        s.max_frame_latency = given;
        EXPECT_EQ(derive_window_options(s, false).max_frame_latency, expected) << given;
    }
}

TEST(DeriveWindowOptions, VsyncByPresentMode) {
    const std::pair<PresentMode, bool> cases[] = {
        {PresentMode::AutoVsync, true}, {PresentMode::AutoNoVsync, false},
        {PresentMode::Fifo, true},      {PresentMode::FifoRelaxed, true},
        {PresentMode::Mailbox, false},  {PresentMode::Immediate, false},
    };
    for (const auto& [mode, vsync] : cases) {
        WindowSettings s;
        // With no capture the renderer passes through, and vsync depends on the mode alone.
        s.renderer = Renderer::OpenGl;
        s.present_mode = mode;
        const WindowOptions o = derive_window_options(s, false);
        EXPECT_EQ(o.vsync, vsync) << static_cast<int>(mode);
        EXPECT_EQ(o.renderer, Renderer::OpenGl);
        EXPECT_EQ(o.present_mode, mode);
    }
}

TEST(DeriveWindowOptions, CaptureForcesOpenGlWithoutVsync) {
    WindowSettings s;
    s.renderer = Renderer::Gpu;
    // Fifo would normally turn vsync on, so the false below can only come from the capture.
    s.present_mode = PresentMode::Fifo;
    const WindowOptions o = derive_window_options(s, true);
    EXPECT_EQ(o.renderer, Renderer::OpenGl);
    EXPECT_FALSE(o.vsync);
    // The same settings without a capture keep their renderer, so the override is not permanent.
    EXPECT_EQ(derive_window_options(s, false).renderer, Renderer::Gpu);
}

}  // namespace
}  // namespace velmora::platform
