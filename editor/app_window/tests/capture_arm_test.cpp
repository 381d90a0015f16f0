/*
 * Checks what arming a capture changes in a started application, and that a new window has no
 * capture armed. Arming closes the setup window in both scenarios, while the capture document,
 * selection, lyrics, status and editor mode come in only when a mode is given. Each scenario makes
 * its own window, so the changes of one can't reach the next.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app_fixture.hpp"
#include "velmora/app_window/app_window.hpp"
#include "velmora/score/document.hpp"

namespace velmora::app_window {
namespace {

using CaptureArm = app::testing::AppFixture;

TEST_F(CaptureArm, InstallsTheFixtureOnlyWithAMode) {
    {
        SCOPED_TRACE("a path and the Timing mode");
        AppWindow window(start(), std::cerr);
        // The setup window has to be open at first, or finding it closed after arming would prove
        // nothing.
        ASSERT_TRUE(window.app().panels.show_setup);
        window.arm_capture(data / "shot.png", foundation::EditorMode::Timing);
        const app::VelmoraApp& app = window.app();
        EXPECT_TRUE(window.capture().armed());
        EXPECT_FALSE(app.panels.show_setup);
        const score::ScoreDocument& doc = *app.document;
        EXPECT_EQ(doc.name, "Slur 60-64-67");
        ASSERT_EQ(doc.notes.size(), 3u);
        EXPECT_EQ(app.selection, std::set<score::NoteId>{doc.notes[0].id});
        EXPECT_EQ(app.lyrics_text, "là");
        EXPECT_EQ(app.status, "Debug capture — authored 60 → 64 → 67 slur");
        EXPECT_EQ(app.editor_mode, foundation::EditorMode::Timing);
        EXPECT_EQ(app.previous_editor_mode, foundation::EditorMode::Timing);
    }
    {
        SCOPED_TRACE("a path only");
        AppWindow window(start(), std::cerr);
        // Read before arming, so the comparison holds whatever the start-up status says.
        const std::string before = window.app().status;
        window.arm_capture(data / "shot.png", std::nullopt);
        const app::VelmoraApp& app = window.app();
        EXPECT_TRUE(window.capture().armed());
        EXPECT_FALSE(app.panels.show_setup);
        EXPECT_EQ(app.document->name, "dem_sao");
        EXPECT_EQ(app.status, before);
        EXPECT_EQ(app.editor_mode, foundation::EditorMode::Plan);
    }
}

TEST_F(CaptureArm, NoCaptureWithoutAPath) {
    AppWindow window(start(), std::cerr);
    EXPECT_FALSE(window.capture().armed());
    EXPECT_TRUE(window.app().panels.show_setup);
}

}  // namespace
}  // namespace velmora::app_window
