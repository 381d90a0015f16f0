// The shell's gallery in a real window on $DISPLAY: run under
// scripts/with-xvfb. Pixels are read where the windows' probes put their
// items.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/rgba.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/shell/about_layout.hpp"
#include "velmora/shell/dev_tools.hpp"
#include "velmora/shell/plugins.hpp"
#include "velmora/shell/render_log.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "velmora/shell/settings_pages.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::shell {
namespace {

using foundation::Rgba;

// Runs one gallery scene as a process of its own, which is told to write its screenshot and its
// probes into the scratch folder. The two file names are fixed, so a second capture in the same
// folder would write to the same files; each test here makes its own folder.
ui_testing::SceneRun capture(const test_support::ScratchFolder& dir, const std::string& scene) {
    return ui_testing::run_scene(VELMORA_SHELL_GALLERY, scene, dir.path(),
                                 {"--debug-capture-screen=" + (dir / "shot.png").string(),
                                  "--probe-out=" + (dir / "probes.jsonl").string()});
}

// Compares red, green and blue separately and ignores alpha. At a tolerance of 12, a channel of
// 100 matches 112 but not 113, and one channel that is off fails the whole pixel however close the
// other two are.
bool near(Rgba got, Rgba want, int tolerance) {
    const auto off = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); };
    return off(got.r, want.r) <= tolerance && off(got.g, want.g) <= tolerance &&
           off(got.b, want.b) <= tolerance;
}

TEST(ShellGalleryE2e, TheAboutIconIsDrawnInItsColour) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.about");
    // The exit status comes first because its message carries the process's stderr, which tells
    // more than an absent picture would. These are ASSERTs, since the lines below dereference the
    // picture and the probes.
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "about.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->w, kAboutWidth);
    const ui_testing::ProbeRecord* icon = ui_testing::find_probe(*run.probes, "about.icon");
    ASSERT_NE(icon, nullptr);
    int matching = 0;
    // Probed rectangles are in floats and are cut to whole pixels, with the far edge left out: an
    // item at 10.5 that is 4 wide covers the columns 10 to 13.
    for (int y = static_cast<int>(icon->y); y < static_cast<int>(icon->y + icon->h); ++y) {
        for (int x = static_cast<int>(icon->x); x < static_cast<int>(icon->x + icon->w); ++x) {
            matching +=
                near(ui_testing::pixel_at(*run.picture, x, y), kBuiltWithIconColour, 12) ? 1 : 0;
        }
    }
    // One pixel is enough: a glyph fills only part of its rectangle, and its antialiased edges
    // blend with the background, so no larger share can be counted on.
    EXPECT_GE(matching, 1);
}

// The pixels of `record`'s rectangle within `tolerance` of `colour`.
int matching_pixels(const image::RgbaImage& picture, const ui_testing::ProbeRecord& record,
                    Rgba colour, int tolerance) {
    // An item without width or height gives 0. That fails a check for at least one pixel but would
    // pass a check for none, so a check for absence needs one for presence on the same rectangle
    // beside it.
    int matching = 0;
    for (int y = static_cast<int>(record.y); y < static_cast<int>(record.y + record.h); ++y) {
        for (int x = static_cast<int>(record.x); x < static_cast<int>(record.x + record.w); ++x) {
            matching += near(ui_testing::pixel_at(picture, x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return matching;
}

TEST(ShellGalleryE2e, TheLogsLevelCellsTakeTheirColours) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.render_log.levels");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window =
        ui_testing::find_probe(*run.probes, "render_log.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->w, kLogWindowWidth);
    EXPECT_EQ(window->h, kLogWindowHeight);
    // The 13-point monospace strokes are about a pixel wide and never reach
    // full coverage under the atlas's oversampling: their cores come within
    // 15 to 26 of the colour. 28 still tells every level colour from the
    // others and from the muted and text colours.
    constexpr int kStrokeTolerance = 28;
    using settings::RenderLogLevel;
    for (const RenderLogLevel level :
         {RenderLogLevel::Error, RenderLogLevel::Done, RenderLogLevel::Progress}) {
        // The name is built from the level's short text, so the cell is found only if the window
        // records it under that same text.
        const std::string name = "render_log.level." + std::string(settings::short_text(level));
        const ui_testing::ProbeRecord* cell = ui_testing::find_probe(*run.probes, name);
        ASSERT_NE(cell, nullptr) << name;
        EXPECT_GE(matching_pixels(*run.picture, *cell, level_colour(level), kStrokeTolerance), 1)
            << name;
        // The level's colour has to replace the muted one, not merely appear beside it. The check
        // above makes this zero meaningful, as it shows that the rectangle does hold drawn text.
        EXPECT_EQ(matching_pixels(*run.picture, *cell, kLogMuted, kStrokeTolerance), 0) << name;
    }
}

TEST(ShellGalleryE2e, TheDeveloperToolsSitAtTheirCorner) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.dev_tools");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    // The picture is not asserted here because the test reads only positions and texts from the
    // probes, no pixels.
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "dev_tools.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->x, dev_tools::kWindowX);
    EXPECT_EQ(window->y, dev_tools::kWindowY);
    EXPECT_EQ(window->w, dev_tools::kWindowWidth);
    // The text is optional, so it is asserted before the lines below dereference it.
    ASSERT_TRUE(window->text);
    // Only the start is compared, as the rest of the timing line consists of figures for frame
    // durations.
    EXPECT_TRUE(window->text->starts_with("ImGui ")) << *window->text;
    const ui_testing::ProbeRecord* pending =
        ui_testing::find_probe(*run.probes, "dev_tools.pending");
    ASSERT_NE(pending, nullptr);
    // Compared as an optional: a probe without text is unequal to the string and fails here
    // without being dereferenced.
    EXPECT_EQ(pending->text, "1 pending · 1 collapsed");
}

TEST(ShellGalleryE2e, TheLicenceWindowOpensAtItsFirstSize) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.licenses");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "licences.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->w, kLicensesWidth);
    EXPECT_EQ(window->h, kLicensesHeight);
    // Presence is all that is asked of these two, so the test does not depend on how many crates
    // are listed or what they are called. Rows count from 0, so the second check needs at least
    // one row.
    EXPECT_NE(ui_testing::find_probe(*run.probes, "licences.count"), nullptr);
    EXPECT_NE(ui_testing::find_probe(*run.probes, "licences.row.0.arrow"), nullptr);
}

// Pixels within `tolerance` of `want` inside a probed item.
int pixels_near(const ui_testing::SceneRun& run, const ui_testing::ProbeRecord& item, Rgba want,
                int tolerance) {
    // Reads the picture out of the run without checking it, so a caller must have asserted that
    // the picture has a value.
    int matching = 0;
    for (int y = static_cast<int>(item.y); y < static_cast<int>(item.y + item.h); ++y) {
        for (int x = static_cast<int>(item.x); x < static_cast<int>(item.x + item.w); ++x) {
            matching += near(ui_testing::pixel_at(*run.picture, x, y), want, tolerance) ? 1 : 0;
        }
    }
    return matching;
}

TEST(ShellGalleryE2e, PluginDiagnosticsHeadingAndDetailsInTheirColours) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.plugins.fixture");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "plugins.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->w, kPluginsWidth);
    EXPECT_EQ(window->h, kPluginsHeight);
    const ui_testing::ProbeRecord* heading =
        ui_testing::find_probe(*run.probes, "plugins.diagnostics");
    ASSERT_NE(heading, nullptr);
    EXPECT_GE(pixels_near(run, *heading, kDiagnosticsHeadingColour, 12), 1);
    // Both rows are looked up by their full probe names, and the name is added to each message
    // because the same two checks run for each of them.
    for (const char* name :
         {"plugins.row.pitch.smooth.details", "plugins.row.pitch.wobble.details"}) {
        const ui_testing::ProbeRecord* details = ui_testing::find_probe(*run.probes, name);
        ASSERT_NE(details, nullptr) << name;
        EXPECT_GE(pixels_near(run, *details, kPluginsMuted, 12), 1) << name;
    }
}

TEST(ShellGalleryE2e, TheSettingsDialogAtFirstUse) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.settings.frame");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* window = ui_testing::find_probe(*run.probes, "settings.dialog");
    ASSERT_NE(window, nullptr);
    // The size is written out here, unlike the navigation width below, which follows its constant.
    // A change to the dialog's first size has to be made here as well.
    EXPECT_EQ(window->w, 520.0f);
    EXPECT_EQ(window->h, 380.0f);
    const ui_testing::ProbeRecord* nav = ui_testing::find_probe(*run.probes, "settings.nav");
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->w, kSettingsNavWidth);
    EXPECT_NE(ui_testing::find_probe(*run.probes, "settings.page.frame.run_mode"), nullptr);
    const ui_testing::ProbeRecord* autosave =
        ui_testing::find_probe(*run.probes, "settings.footer.autosave_on");
    ASSERT_NE(autosave, nullptr);
    // Counting only inside the probed item keeps the same colour elsewhere in the dialog from
    // satisfying the check.
    EXPECT_GE(pixels_near(run, *autosave, kAutosaveOnColour, 12), 1);
}

TEST(ShellGalleryE2e, TheRestartNoticeAndTheVsyncNote) {
    test_support::ScratchFolder dir;
    const ui_testing::SceneRun run = capture(dir, "shell.settings.graphics_changed");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const ui_testing::ProbeRecord* notice =
        ui_testing::find_probe(*run.probes, "settings.restart_notice");
    // The pointer is null when nothing was recorded under the name, so this also checks that the
    // notice is shown at all.
    ASSERT_NE(notice, nullptr);
    EXPECT_GE(pixels_near(run, *notice, kRestartNoticeColour, 12), 1);
    const ui_testing::ProbeRecord* note =
        ui_testing::find_probe(*run.probes, "settings.page.graphics.vsync_note");
    ASSERT_NE(note, nullptr);
    EXPECT_GE(pixels_near(run, *note, kSettingsNoteColour, 12), 1);
    // A row's label sits on the line of its field's text.
    ASSERT_TRUE(run.texts.has_value()) << run.texts.error();
    // Label and value are looked up by the text drawn, not by a probe name, so both strings must
    // match what the scene shows, including the field's value of 2.
    const foundation::DrawnText* label =
        ui_testing::find_drawn(*run.texts, "Desired max frame latency");
    const foundation::DrawnText* value = ui_testing::find_drawn(*run.texts, "2");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(value, nullptr);
    // The tops must be equal exactly. ImGui sets a framed field's text lower than the row's top by
    // the frame padding, so a label drawn without that offset would lie higher than the value.
    EXPECT_EQ(label->extent.min.y, value->extent.min.y);
}

}  // namespace
}  // namespace velmora::shell
