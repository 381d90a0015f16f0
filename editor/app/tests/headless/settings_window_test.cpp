// The settings window hosted by the real application's frame over the fakes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <imgui.h>

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::app {
namespace {

// Each test block starts an application, hands it with a HeadlessUi to run(), then clicks at
// rectangles probed from the last drawn frame and checks the application's state. Blocks share
// only the fixture, so each one starts its own application.
class SettingsWindowFrame : public testing::AppFixture {
  protected:
    // The settings window alone: the setup wizard, which start-up opens
    // without a runtime, would lie over it.
    void run(VelmoraApp& app, ui_testing::HeadlessUi& ui) {
        app.panels.show_setup = false;
        app.frame.show_settings = true;
        ui.set_host_window(false);
        // The body keeps a reference to the application and runs again in later frames, so every
        // block declares app before ui and thereby destroys ui first.
        ui.set_body([&app, this] { app.ui(platform::FrameEvents{}, report_); });
        ui.frame();
    }
    [[nodiscard]] static ImVec2 at(const ui_testing::HeadlessUi& ui, std::string_view name) {
        const foundation::ProbedItem* item = ui.probe(name);
        EXPECT_NE(item, nullptr) << name;
        // A missing item is reported by the EXPECT, and the test goes on with a point off the
        // screen, so the click that follows lands on no widget.
        return item != nullptr ? item->rect.centre() : ImVec2(-100.0f, -100.0f);
    }
    // Counts task records by label without looking at their state, so a job still waiting in its
    // lane counts like a running one.
    [[nodiscard]] std::size_t save_jobs(const VelmoraApp& app) const {
        std::size_t n = 0;
        for (const auto& [id, record] : app.jobs.io.tasks().records()) {
            n += record.label == "Save settings" ? 1 : 0;
        }
        return n;
    }
    std::ostringstream report_;
};

TEST_F(SettingsWindowFrame, ResetSaveAndRenderSettings) {
    {  // Reset defaults with a custom device and presence silent, autosave off.
        settings::AppSettings s = settings();
        s.audio_device = "Speakers";
        s.discord_presence = settings::PresenceMode::Silent;
        s.autosave = false;
        const auto app = start(s);
        ui_testing::HeadlessUi ui;
        app->frame.show_settings = true;
        run(*app, ui);
        // Forgets the modes recorded since start-up, so the comparison below sees only what the
        // reset sends: exactly one mode.
        presence_modes.clear();
        ui.click(at(ui, "settings.footer.reset"));
        EXPECT_EQ(app->settings.audio_device, "");
        EXPECT_TRUE(app->transport.player.has_value());
        EXPECT_EQ(app->status, "Audio output: default / System default");
        EXPECT_EQ(presence_modes, std::vector{discord_presence::PresenceMode::On});
        EXPECT_EQ(save_jobs(*app), 1u);
    }
    {  // Autosave off: a change waits for "Save", which queues one job; the
       // title bar's close button queues nothing.
        settings::AppSettings s = settings();
        s.autosave = false;
        const auto app = start(s);
        ui_testing::HeadlessUi ui;
        app->frame.show_settings = true;
        run(*app, ui);
        app->settings.snap_notes = !app->settings.snap_notes;
        ui.frame();
        EXPECT_EQ(save_jobs(*app), 0u);
        const foundation::ProbedItem* window = ui.probe("settings.dialog");
        ASSERT_NE(window, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float bar = ImGui::GetFontSize() + (style.FramePadding.y * 2.0f);
        // Aims at the middle of ImGui's close button, at the right end of a title bar one font
        // size plus twice the padding high. With a font size of 13 and padding of 4 by 3, the bar
        // is 19 high and the click lands 10.5 left of the right edge and 9.5 below the top.
        ui.click(ImVec2(window->rect.max.x - style.FramePadding.x - (ImGui::GetFontSize() * 0.5f),
                        window->rect.min.y + (bar * 0.5f)));
        EXPECT_FALSE(app->frame.show_settings);
        ui.frame();
        EXPECT_EQ(ui.probe("settings.dialog"), nullptr);
        EXPECT_EQ(save_jobs(*app), 0u);
        app->frame.show_settings = true;
        ui.frame();
        ui.click(at(ui, "settings.footer.save"));
        EXPECT_EQ(save_jobs(*app), 1u);
        // Autosave on replaces "Save".
        app->settings.autosave = true;
        ui.frame();
        EXPECT_EQ(ui.probe("settings.footer.save"), nullptr);
        EXPECT_NE(ui.probe("settings.footer.autosave_on"), nullptr);
    }
    {  // One provider combo: unsaved and a preview of the next generation.
        const auto app = start();
        ui_testing::HeadlessUi ui;
        app->frame.show_settings = true;
        run(*app, ui);
        ui.click(at(ui, "settings.nav.synthesis"));
        // Cleared after the page change, so the flags checked below can only come from choosing a
        // provider.
        app->edit = {};
        const std::uint64_t generation = app->previews.preview_generation;
        ui.click(at(ui, "settings.page.synthesis.pitch_provider"));
        // The combo's list is drawn once the click has opened it; its items can be probed only
        // after that frame.
        ui.frame();
        ui.click(at(ui, "settings.page.synthesis.pitch_provider.item.1"));
        EXPECT_EQ(app->settings.pitch_provider, settings::InferenceProvider::Cuda);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_TRUE(app->edit.sound_stale);
        EXPECT_EQ(app->previews.preview_generation, generation + 1);
    }
}

}  // namespace
}  // namespace velmora::app
