// The application's whole window in a real window on $DISPLAY: run under
// scripts/with-xvfb. Rectangles and pixels are read where the main window's
// layout puts them, for the heights the probes report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/keymap.hpp"
#include "velmora/shell/title_bar_layout.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
namespace mw = main_window;
using foundation::Rgba;
using ui_testing::near;
using ui_testing::pixel_at;

// Within `tolerance` on each channel, alpha ignored (the capture is opaque).
// The programs read their data folder from VELMORA_PORTABLE_DIR, which
// they inherit; the pointer waits outside the window, so no hover colour
// reaches a capture.
class AppE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // setenv copies the text, so the temporary path may go away after the call. The variable
        // has to be set before a program starts or AppPaths::discover() runs, since both take the
        // data folder from it.
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    // Unset rather than restored: a value from before the test does not come back.
    void TearDown() override { ::unsetenv(paths::portable_variable.data()); }

    // Names the data folder inside the scratch folder; nothing is created here.
    [[nodiscard]] fs::path portable() const { return folder / "portable"; }

    test_support::ScratchFolder folder;
};

// The heights and the inspector width that the gallery reports are fed to the layout function, and
// each panel's reported rectangle must then match what that function returns. Text-dependent
// heights can therefore vary without breaking the test, while a panel in the wrong place fails it.
TEST_F(AppE2e, TheGalleryDrawsThePanelsWhereTheLayoutPutsThem) {
    const fs::path png = folder / "a.png";
    const ui_testing::SceneRun run = ui_testing::run_scene(
        VELMORA_APP_GALLERY, "app", folder.path(),
        {"--debug-capture-screen=" + png.string(), "--probe-out=" + (folder / "a.jsonl").string()});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    // The message must carry the requested path, which shows that the option reached the program
    // and the capture was written there.
    EXPECT_NE(run.stderr_text.find("velmora: debug screen capture written to " + png.string()),
              std::string::npos)
        << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const image::RgbaImage& picture = *run.picture;
    // No window size is passed, so this also checks the default. It is an ASSERT because the
    // layout below is worked out for 1280 by 800 and its pixels would be meaningless at another
    // size.
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 800u);

    // Reports a missing probe and returns an empty rectangle, so one absent panel does not stop
    // the checks on the others.
    const auto probed = [&](const char* name) -> foundation::Rect {
        const ui_testing::ProbeRecord* record = ui_testing::find_probe(*run.probes, name);
        EXPECT_NE(record, nullptr) << name;
        return record != nullptr ? record->rect() : foundation::Rect{};
    };
    const foundation::Rect inspector = probed("panel.inspector");
    // Only the status and lyrics heights and the inspector width come from the probes; the window,
    // title bar and mixer height are fixed inputs.
    const mw::MainWindowLayout want = mw::main_window_layout(
        foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 800.0f)}, shell::kTitleBarHeight,
        mw::MeasuredHeights{probed("panel.status").height(), probed("panel.lyrics").height()},
        inspector.width(), mw::kMixerExpandedHeight);
    const std::pair<const char*, foundation::Rect> panels[] = {
        {"panel.toolbar", want.toolbar},
        {"panel.status", want.status},
        {"panel.lyrics", want.lyrics},
        {"panel.inspector", want.inspector},
        {"panel.voice_mixer_expanded", want.mixer},
        {"panel.render_status", want.render_status},
        {"panel.central", want.central},
    };
    for (const auto& [name, rect] : panels) {
        const foundation::Rect got = probed(name);
        EXPECT_FLOAT_EQ(got.min.x, rect.min.x) << name;
        EXPECT_FLOAT_EQ(got.min.y, rect.min.y) << name;
        EXPECT_FLOAT_EQ(got.max.x, rect.max.x) << name;
        EXPECT_FLOAT_EQ(got.max.y, rect.max.y) << name;
    }
    // The measured width was an input to the expected layout, so the comparison above cannot
    // notice a wrong one. This check pins it to the default.
    EXPECT_FLOAT_EQ(inspector.width(), mw::kInspectorDefaultWidth);

    const auto at = [&](float x, float y) {
        return pixel_at(picture, static_cast<int>(x), static_cast<int>(y));
    };
    const Rgba line = mw::kSeparatorColour;
    const float x = 100.0f;  // left of the inspector, right of every margin
    // The toolbar's line is the last row inside its bottom edge: if it ended at y 90, row 89 would
    // be read. The other panels carry theirs on the first row or column, so their min edge is read
    // unchanged.
    EXPECT_TRUE(near(at(x, want.toolbar.max.y - 1.0f), line)) << "toolbar";
    EXPECT_TRUE(near(at(want.inspector.min.x, want.inspector.centre().y), line)) << "inspector";
    EXPECT_TRUE(near(at(x, want.lyrics.min.y), line)) << "lyrics";
    EXPECT_TRUE(near(at(x, want.status.min.y), line)) << "status";
    EXPECT_TRUE(near(at(x, want.mixer.min.y), line)) << "mixer";
    EXPECT_TRUE(near(at(x, want.render_status.min.y), line)) << "render status";
    // Inside the central panel's margin: its fill, no line.
    EXPECT_TRUE(near(at(want.central.min.x + 4.0f, want.central.min.y + 4.0f), Rgba{255, 255, 255}))
        << "central margin";
}

// The View menu as it opens under a click on its title: every row's shortcut,
// a check row's and a plain row's alike, ends at the menu's right edge.
TEST_F(AppE2e, TheViewMenusShortcutsShareTheRightEdge) {
    // The probe file also lists the texts drawn, with their extents. The check works on those and
    // does not read the picture.
    const fs::path probes = folder / "view.jsonl";
    const ui_testing::SceneRun run =
        ui_testing::run_scene(VELMORA_APP_GALLERY, "main_window.menu.view", folder.path(),
                              {"--debug-capture-screen=" + (folder / "view.png").string(),
                               "--probe-out=" + probes.string()});
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    const auto texts = ui_testing::parse_drawn_texts(ui_testing::read_text(probes));
    ASSERT_TRUE(texts.has_value()) << texts.error();
    // Labels are looked up in the default keymap instead of being written out, so changing a
    // default shortcut needs no edit here.
    const settings::Keymap keys = settings::Keymap::defaults();
    // These point into texts, which must stay alive and unchanged until the last loop is done.
    std::vector<const foundation::DrawnText*> shortcuts;
    for (const settings::KeyAction action :
         {settings::KeyAction::ToggleAllVoices, settings::KeyAction::ToggleWarnings,
          settings::KeyAction::ToggleVoiceMixer, settings::KeyAction::DebugToggle,
          settings::KeyAction::Casts, settings::KeyAction::Settings}) {
        const std::string label = keys.label(action);
        // The in_menu test keeps out the same label drawn elsewhere in the window; the first match
        // is taken.
        const auto found = std::find_if(texts->begin(), texts->end(), [&](const auto& t) {
            return t.in_menu && t.text == label;
        });
        // Must come before the dereference below, since a label that was not drawn leaves the end
        // iterator.
        ASSERT_NE(found, texts->end()) << label;
        shortcuts.push_back(&*found);
    }
    // Every shortcut is compared with the first, which trivially matches itself. With the first
    // ending at 300, ends of 299 and 301 both pass.
    for (const foundation::DrawnText* shortcut : shortcuts) {
        // Within the pixel the texts' whole-pixel starts round to.
        EXPECT_NEAR(shortcut->extent.max.x, shortcuts.front()->extent.max.x, 1.0f)
            << shortcut->text << " ends at " << shortcut->extent.max.x << ", "
            << shortcuts.front()->text << " at " << shortcuts.front()->extent.max.x;
    }
}

// Runs the application itself instead of the gallery, with plugins in its data folder, and
// requires that it writes the capture and then exits with 0.
TEST_F(AppE2e, ThePitchCaptureWithPluginsStillQuits) {
    // The test process resolves the same data folder that the program will inherit, so plugins
    // placed here are the ones it finds. They go in before the program is started.
    const paths::AppPaths app_paths = paths::AppPaths::discover();
    auto installed = testlang::install(app_paths.plugins_dir());
    ASSERT_TRUE(installed) << installed.error().message();
    // A recursive copy creates the scale folder but not missing parents, so the plugins folder has
    // to exist by now. This overload throws on failure, which fails the test.
    fs::copy(fs::path(VELMORA_SCALE_PLUGIN_DIR), app_paths.plugins_dir() / "scale",
             fs::copy_options::recursive);
    const fs::path png = folder / "p.png";
    // The program's error output goes to a file, which the failure messages below quote.
    const fs::path err = folder / "err.txt";
    const pid_t pid = ui_testing::start_program(
        VELMORA_PROGRAM, {"--debug-capture-screen=" + png.string(), "--debug-capture-mode=pitch"},
        err);
    // start_program returns while the program is still running, so the wait has to come before the
    // error text and the picture are read.
    ASSERT_EQ(ui_testing::wait_exit(pid), 0) << ui_testing::read_text(err);
    EXPECT_NE(
        ui_testing::read_text(err).find("velmora: debug screen capture written to " + png.string()),
        std::string::npos)
        << ui_testing::read_text(err);
    // Decoding the file proves that it is a complete picture, which the message alone does not.
    const auto picture = ui_testing::read_png(png);
    ASSERT_TRUE(picture.has_value()) << picture.error();
    EXPECT_EQ(picture->width, 1280u);
    EXPECT_EQ(picture->height, 800u);
}

}  // namespace
}  // namespace velmora::app
