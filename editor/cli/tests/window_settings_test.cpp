/*
 * Checks that window_settings carries the frame, renderer, present mode and frame latency over to
 * the platform's window settings. Each row sets those four fields on otherwise default settings
 * and compares the whole result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "velmora/cli/run_gui.hpp"

namespace velmora::cli {
namespace {

using platform::PresentMode;
using platform::Renderer;
using settings::PresentModePref;
using settings::RendererPref;

TEST(WindowSettings, EveryWindowFieldMapsByName) {
    struct Case {
        bool custom_frame;
        RendererPref renderer;
        PresentModePref present;
        std::uint32_t latency;
        platform::WindowSettings expected;
    };
    // The present modes on the two sides are separate enums, so each one has its own row. The
    // latencies 0 and 7 are expected back unchanged, which shows that this step does not limit
    // them.
    const std::vector<Case> cases = {
        {true,
         RendererPref::Gpu,
         PresentModePref::AutoVsync,
         2,
         {true, Renderer::Gpu, PresentMode::AutoVsync, 2}},
        {false,
         RendererPref::OpenGl,
         PresentModePref::AutoNoVsync,
         0,
         {false, Renderer::OpenGl, PresentMode::AutoNoVsync, 0}},
        {true,
         RendererPref::Gpu,
         PresentModePref::Fifo,
         7,
         {true, Renderer::Gpu, PresentMode::Fifo, 7}},
        {true,
         RendererPref::Gpu,
         PresentModePref::FifoRelaxed,
         1,
         {true, Renderer::Gpu, PresentMode::FifoRelaxed, 1}},
        {true,
         RendererPref::Gpu,
         PresentModePref::Mailbox,
         3,
         {true, Renderer::Gpu, PresentMode::Mailbox, 3}},
        {true,
         RendererPref::Gpu,
         PresentModePref::Immediate,
         2,
         {true, Renderer::Gpu, PresentMode::Immediate, 2}},
    };
    for (const Case& c : cases) {
        settings::AppSettings s;
        s.custom_frame = c.custom_frame;
        s.renderer = c.renderer;
        s.present_mode = c.present;
        s.max_frame_latency = c.latency;
        // Each present mode occurs in one row only, so its identifier is enough to tell which row
        // failed.
        EXPECT_EQ(window_settings(s), c.expected) << settings::identifier(c.present);
    }
}

}  // namespace
}  // namespace velmora::cli
