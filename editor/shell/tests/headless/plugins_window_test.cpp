/*
 * Runs the plugins window in headless frames against a scratch data folder, a fake update service
 * and a fake launcher, and checks what it paints, what it stores and what it reports to its host.
 * A Fixture owns the state that the window reads and writes, and its draw appends each frame's
 * outcome to a list. The start function hands that draw to the UI, after which clicks and further
 * frames run it again. The scopes of a test share one HeadlessUi but build their own Fixture, so
 * each must call start before its first frame to replace the callback of the scope before. Scopes
 * that bring their own records set the loaded flag first, since an unloaded state makes the first
 * drawing fetch a registry from the service.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/plugins_dialog/testing/plugins_fixture.hpp"
#include "velmora/shell/plugins.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using plugins_dialog::HookTimings;
using plugins_dialog::PluginsFrame;
using plugins_dialog::testing::FakeUpdateService;
using plugins_dialog::testing::record;
using test_support::ScratchFolder;
using ui_testing::HeadlessUi;

// The window over a scratch data folder, with every frame's outcome kept.
struct Fixture {
    ScratchFolder scratch;
    // Built from the scratch folder, so it must stay declared after it: members are initialised in
    // order of declaration.
    paths::AppPaths paths = paths::AppPaths::portable(scratch.path(), scratch / "data");
    FakeUpdateService service;
    ui_testing::FakeLauncher launcher;
    HookTimings timings;
    app_state::PluginsUiState state;
    bool open = true;
    std::vector<PluginsFrame> frames;

    void draw() {
        // The inputs are put together anew for each frame, so a test may change the paths or
        // timings before it draws.
        const PluginsWindowInputs inputs{paths, timings, service, launcher};
        frames.push_back(show_plugins_window(open, state, inputs));
    }
    // Counts over all frames kept so far, not just the last. A click can run past the frame that
    // raised the flag, and a total also shows when a flag was raised twice.
    int count(bool PluginsFrame::*flag) const {
        int n = 0;
        for (const PluginsFrame& f : frames) {
            n += (f.*flag) ? 1 : 0;
        }
        return n;
    }
};

void start(HeadlessUi& ui, Fixture& f) {
    ui.set_host_window(false);
    // The callback refers to the fixture, so the fixture has to outlive the frames drawn with it.
    ui.frame([&f] { f.draw(); });
}

const foundation::ProbedItem& probe(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    // The expectation above does not stop the test, so a missing item still needs something to
    // refer to. The static one stays valid after the return.
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

std::optional<foundation::Text> text_op(const HeadlessUi& ui, std::string_view text) {
    // Only an exact match counts, and the first in paint order wins. The result is a copy, so it
    // can be kept while later frames repaint.
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

TEST(PluginsWindow, LoadingReloadFolderAndReopening) {
    HeadlessUi ui;
    {
        SCOPED_TRACE("the first opening loads once; an empty folder");
        Fixture f;
        start(ui, f);
        ui.frame();
        // Two frames have been drawn by now, yet there is one load: the first sets the state's
        // loaded flag and the second finds it set.
        EXPECT_EQ(f.service.loads, 1);
        EXPECT_EQ(f.state.status, "Reloaded.");
        EXPECT_NE(ui.probe("plugins.window"), nullptr);
        EXPECT_NE(ui.probe("plugins.empty"), nullptr);
        EXPECT_EQ(ui.probe("plugins.diagnostics"), nullptr);
        f.open = false;
        ui.frame();
        EXPECT_EQ(ui.probe("plugins.window"), nullptr);
        // The draw function still runs while the window is closed and still appends an outcome,
        // which must ask the host for nothing.
        EXPECT_FALSE(f.frames.back().reload_requested || f.frames.back().plugins_changed);
        f.open = true;
        ui.frame();
        // The loaded flag lives in the state and not in the open window, so reopening does not
        // load again.
        EXPECT_EQ(f.service.loads, 1);
    }
    {
        SCOPED_TRACE("each Reload press asks for one rescan and shows Reloading…");
        Fixture f;
        // Marked as loaded so that the automatic first load cannot add to the counts below.
        f.state.loaded = true;
        f.state.status = "Reloaded.";
        start(ui, f);
        ui.frame();
        ui.click(probe(ui, "plugins.reload").rect.centre());
        EXPECT_EQ(f.state.status, "Reloading…");
        // The window only reports the request; the rescan is left to its host. Nothing answers it
        // here, so the load count stays at 0 and the status stays at Reloading….
        EXPECT_EQ(f.count(&PluginsFrame::reload_requested), 1);
        EXPECT_TRUE(text_op(ui, "Reloading…").has_value());
        ui.frame();
        ui.click(probe(ui, "plugins.reload").rect.centre());
        EXPECT_EQ(f.count(&PluginsFrame::reload_requested), 2);
        EXPECT_EQ(f.count(&PluginsFrame::plugins_changed), 0);
        EXPECT_EQ(f.service.loads, 0);
    }
    {
        SCOPED_TRACE("Open folder makes the folder and hands over its absolute path");
        Fixture f;
        f.state.loaded = true;
        // The paths are made relative to the working directory on purpose. With the absolute
        // scratch path, handing it over unchanged would pass as well.
        f.paths = paths::AppPaths::portable(".", fs::relative(f.scratch / "data"));
        start(ui, f);
        ui.frame();
        ui.click(probe(ui, "plugins.open_folder").rect.centre());
        const fs::path dir = fs::absolute(f.paths.plugins_dir());
        EXPECT_EQ(f.launcher.opened, std::vector<std::string>{dir.string()});
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(dir.is_absolute());
    }
    {
        SCOPED_TRACE("closing and reopening keeps the status, the notes and the registry");
        Fixture f;
        f.state.loaded = true;
        f.state.registry.records = {record("current", true, "ready")};
        // The answer gives the plugin's id, a version and whether an update is on offer. With
        // false, the check counts 0 updates and notes the plugin as up to date.
        f.service.answer("current", "1.0.0", false);
        start(ui, f);
        ui.frame();
        ui.click(probe(ui, "plugins.check_updates").rect.centre());
        EXPECT_EQ(f.state.status, "Checked. 0 update(s) available.");
        f.open = false;
        ui.frame();
        f.open = true;
        ui.frame();
        ui.frame();
        EXPECT_EQ(f.state.status, "Checked. 0 update(s) available.");
        EXPECT_EQ(f.state.update_notes.at("current"), "up to date");
        EXPECT_EQ(f.state.registry.records.size(), 1U);
        EXPECT_EQ(f.service.loads, 0);
        EXPECT_NE(ui.probe("plugins.row.current.note"), nullptr);
        EXPECT_TRUE(text_op(ui, "up to date").has_value());
    }
}

TEST(PluginsWindow, RowsToggleShowTimesDiagnosticsAndUpdates) {
    HeadlessUi ui;
    {
        SCOPED_TRACE("a toggle restyles the row from the next frame and refreshes once");
        Fixture f;
        f.state.loaded = true;
        f.state.registry.records = {
            record("a.hook", true, "ready"),
            record("b.plain", false, "disabled", plugin::PackageRole::Hook, false)};
        // Both plugins have a time, but only the enabled one shows it: 12.3456 is painted as
        // 12.3ms, while 4.0ms must not appear for the disabled row.
        f.timings = {{"a.hook", 12.3456}, {"b.plain", 4.0}};
        start(ui, f);
        ui.frame();
        const std::string title_a = "Name a.hook  ·  a.hook";
        ASSERT_TRUE(text_op(ui, title_a));
        EXPECT_EQ(text_op(ui, title_a)->style, kBoldTextStyle);
        EXPECT_EQ(text_op(ui, "Name b.plain  ·  b.plain")->colour, kPluginsMuted);
        EXPECT_TRUE(text_op(ui, "12.3ms").has_value());
        EXPECT_FALSE(text_op(ui, "4.0ms").has_value());
        EXPECT_NE(ui.probe("plugins.row.a.hook.check"), nullptr);
        EXPECT_NE(ui.probe("plugins.row.a.hook.update"), nullptr);
        EXPECT_EQ(ui.probe("plugins.row.b.plain.check"), nullptr);
        // The time sits at the right, left of the buttons.
        EXPECT_LT(probe(ui, "plugins.row.a.hook.time").rect.max.x,
                  probe(ui, "plugins.row.a.hook.check").rect.min.x);
        EXPECT_LT(probe(ui, "plugins.row.a.hook.check").rect.max.x,
                  probe(ui, "plugins.row.a.hook.update").rect.min.x);

        // The position is taken before the click, while the row still has its enabled look.
        const ImVec2 box = probe(ui, "plugins.row.a.hook.enabled").rect.centre();
        ui.click(box);
        // The click's frame still drew the row as it began.
        EXPECT_FALSE(f.state.registry.records[0].enabled);
        EXPECT_EQ(text_op(ui, title_a)->style, kBoldTextStyle);
        // One click must report one change. The same total is checked again after another frame,
        // so a flag that stayed raised would be caught.
        EXPECT_EQ(f.count(&PluginsFrame::plugins_changed), 1);
        ui.frame();
        EXPECT_EQ(text_op(ui, title_a)->colour, kPluginsMuted);
        EXPECT_FALSE(text_op(ui, "12.3ms").has_value());
        // The record began as ready, so the toggle has rewritten the status text along with the
        // enabled flag.
        EXPECT_TRUE(text_op(ui, "v1.0.0  ·  hook  ·  disabled").has_value());
        EXPECT_EQ(f.count(&PluginsFrame::plugins_changed), 1);
    }
    {
        SCOPED_TRACE("diagnostics below the rows");
        Fixture f;
        f.state.loaded = true;
        f.state.registry.records = {record("a.hook", true, "ready")};
        f.state.registry.diagnostics.resize(2);
        f.state.registry.diagnostics[0].message = "hash mismatch for plugin `x` at /p/x";
        f.state.registry.diagnostics[1].message = "read plugin directory /p: denied";
        start(ui, f);
        ui.frame();
        const auto heading = text_op(ui, "Plugin load diagnostics");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->colour, kDiagnosticsHeadingColour);
        EXPECT_EQ(heading->style, kBoldTextStyle);
        const auto line = text_op(ui, "read plugin directory /p: denied");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->colour, kPluginsMuted);
        EXPECT_EQ(line->style, foundation::kSmallTextStyle);
        // Compared with the row's details, the lowest part of the row checked here, so the section
        // cannot overlap the list.
        EXPECT_GT(heading->rect.min.y, probe(ui, "plugins.row.a.hook.details").rect.max.y);
    }
    {
        SCOPED_TRACE("an update that shrinks the registry ends the row loop");
        Fixture f;
        f.state.loaded = true;
        f.state.registry.records = {record("a", true, "ready"), record("b", true, "ready"),
                                    record("c", true, "ready")};
        f.service.answer("b", "1.1.0", true);
        // This is the registry the service hands back on the reload that follows the update: one
        // record in place of three.
        f.service.next_registry.records = {record("z", true, "ready")};
        start(ui, f);
        ui.frame();
        ui.click(probe(ui, "plugins.row.b.update").rect.centre());
        EXPECT_EQ(f.service.loads, 1);
        // Row a was painted before the button of row b ran the update, so it is still in this
        // frame. The registry then holds 1 record, and the old index 2 of row c has nothing left
        // to draw.
        EXPECT_NE(ui.probe("plugins.row.a.title"), nullptr);
        EXPECT_EQ(ui.probe("plugins.row.c.title"), nullptr);
        // Notes are kept by plugin id, apart from the records, so the note for b remains although
        // the new registry has no such plugin.
        EXPECT_EQ(f.state.update_notes.at("b"), "updated to 1.1.0");
        EXPECT_EQ(f.count(&PluginsFrame::plugins_changed), 1);
        ui.frame();
        EXPECT_NE(ui.probe("plugins.row.z.title"), nullptr);
        EXPECT_EQ(ui.probe("plugins.row.a.title"), nullptr);
        EXPECT_EQ(ui.probe("plugins.row.b.title"), nullptr);
    }
}

}  // namespace
}  // namespace velmora::shell
