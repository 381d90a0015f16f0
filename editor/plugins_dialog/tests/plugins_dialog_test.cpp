/*
 * Runs the plugins window's logic on hand-filled PluginsUiState records, without drawing and
 * without a network. Checks and installs go to a FakeUpdateService, which returns prepared answers
 * and logs its calls, so a test can tell a refused action from one that was attempted. Results are
 * read from three places: the notes and status in the state, the `plugins_changed` flag and
 * warnings in the PluginsFrame, and the service's log. The toggle tests also read the enable state
 * back from a scratch folder.
 */
#include "velmora/plugins_dialog/plugins_dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/plugins/store/plugin_state_file.hpp"
#include "velmora/plugins_dialog/testing/plugins_fixture.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::plugins_dialog {
namespace {

namespace fs = std::filesystem;
using app_state::PluginsUiState;
using plugins::update::UpdateError;
using test_support::ScratchFolder;
using testing::FakeUpdateService;
using testing::record;

// Puts the data folder at `data` below the scratch folder. Tests rely on this when they name
// `data/plugins` directly.
paths::AppPaths scratch_paths(const ScratchFolder& scratch) {
    return paths::AppPaths::portable(scratch.path(), scratch / "data");
}

// A toggle must change the record, the registry's enable map and the file on disk together.
TEST(PluginsToggle, WritesTheEnableStateAndTheStatus) {
    ScratchFolder scratch;
    const paths::AppPaths paths = scratch_paths(scratch);
    PluginsUiState state;
    state.registry.records = {record("a.hook", true, "ready"),
                              record("b.lang", false, "disabled", plugin::PackageRole::Language)};
    // The describe id is the key, even where the manifest's differs.
    state.registry.records[1].describe.id = "b.lang.describe";

    PluginsFrame frame;
    toggle(state, 0, false, paths, frame);
    EXPECT_TRUE(frame.plugins_changed);
    EXPECT_EQ(state.registry.records[0].status, "disabled");
    EXPECT_FALSE(state.registry.records[0].enabled);
    // A second frame, because `plugins_changed` is already true in the first and would prove
    // nothing about this call.
    PluginsFrame second;
    toggle(state, 1, true, paths, second);
    EXPECT_TRUE(second.plugins_changed);
    // A language module toggled on reads "ready" until the next load.
    EXPECT_EQ(state.registry.records[1].status, "ready");

    // Loaded afresh from disk, so the comparison does not depend on what the toggles left in
    // memory.
    const plugins::store::PluginStateFile file =
        plugins::store::PluginStateFile::load(paths.plugins_dir());
    const std::map<std::string, bool> expected{{"a.hook", false}, {"b.lang.describe", true}};
    EXPECT_EQ(file.enabled, expected);
    EXPECT_EQ(state.registry.state.enabled, expected);

    // Written also when the value equals the manifest's default.
    state.registry.records[0].manifest.enabled_by_default = true;
    // The first toggle switched this record off. Switching it on again matches the manifest
    // default, yet the entry must be stored as true and not dropped.
    toggle(state, 0, true, paths, frame);
    EXPECT_EQ(plugins::store::PluginStateFile::load(paths.plugins_dir()).enabled.at("a.hook"),
              true);
}

TEST(PluginsToggle, AHashMismatchKeepsItsStatusAndAFailedWriteIsSilent) {
    ScratchFolder scratch;
    const paths::AppPaths paths = scratch_paths(scratch);
    PluginsUiState state;
    // The status, not the enable flag, is what keeps this record from running.
    state.registry.records = {record("tampered", false, "hash mismatch")};
    PluginsFrame frame;
    toggle(state, 0, true, paths, frame);
    // The user's choice is recorded in memory and on disk, but it must not turn the mismatch into
    // "ready". `runnable()` therefore stays false while `enabled` becomes true.
    EXPECT_EQ(state.registry.records[0].status, "hash mismatch");
    EXPECT_FALSE(state.registry.records[0].runnable());
    EXPECT_TRUE(state.registry.records[0].enabled);
    EXPECT_EQ(plugins::store::PluginStateFile::load(paths.plugins_dir()).enabled.at("tampered"),
              true);

    // The plugins folder is a file: nothing can be written, and the memory
    // change stands without a message.
    ScratchFolder blocked;
    (void)blocked.file("data/plugins", "not a folder");
    const paths::AppPaths blocked_paths = scratch_paths(blocked);
    PluginsUiState other;
    other.registry.records = {record("a.hook", true, "ready")};
    // Preset so that a status written by the failed toggle would be noticed.
    other.status = "Reloaded.";
    PluginsFrame changed;
    toggle(other, 0, false, blocked_paths, changed);
    EXPECT_EQ(other.registry.records[0].status, "disabled");
    EXPECT_EQ(other.registry.state.enabled.at("a.hook"), false);
    EXPECT_EQ(other.status, "Reloaded.");
    EXPECT_TRUE(changed.warnings.empty());
    // The file standing in the folder's place must be neither removed nor replaced.
    EXPECT_TRUE(fs::is_regular_file(blocked / "data/plugins"));
}

TEST(PluginsChecks, CheckAllCountsTheUpdatesAndLeavesNotes) {
    FakeUpdateService service;
    service.answer("current", "1.0.0", false);
    service.answer("newer", "1.1.0", true);
    // Inserted directly because `answer` builds successful checks only.
    service.checks.insert_or_assign(
        "broken", std::unexpected(UpdateError(
                      UpdateError::Http{"http://127.0.0.1:9/m.toml", "HTTP status 500"})));
    PluginsUiState state;
    // The failing package comes first, so the test also shows that an error does not end the
    // round. `plain` has no [update] block at all.
    state.registry.records = {record("broken", true, "ready"), record("current", true, "ready"),
                              record("newer", true, "ready"),
                              record("plain", true, "ready", plugin::PackageRole::Hook, false)};
    state.registry.records.push_back(record("off", true, "ready"));
    // Has an [update] block that is switched off, the other way to be left out of a check.
    state.registry.records.back().manifest.update->enabled = false;

    check_all(state, service);
    // Five records, three of them checked, and one update: the current package and the failed
    // check do not count.
    EXPECT_EQ(state.status, "Checked. 1 update(s) available.");
    // Calls follow the order of the records; `plain` and `off` never reach the service.
    EXPECT_EQ(service.checked, (std::vector<std::string>{"broken", "current", "newer"}));
    EXPECT_EQ(state.update_notes.at("current"), "up to date");
    EXPECT_EQ(state.update_notes.at("newer"), "update available: 1.0.0 → 1.1.0");
    EXPECT_EQ(state.update_notes.at("broken"), "HTTP http://127.0.0.1:9/m.toml: HTTP status 500");
    EXPECT_EQ(note_hover_text(state, "newer"), "sha256 " + std::string(64, 'c'));
    // The answer for `current` carries a digest as well, so the hover text depends on an update
    // being available and not on the digest alone.
    EXPECT_EQ(note_hover_text(state, "current"), std::nullopt);
    EXPECT_FALSE(state.update_notes.contains("plain"));
    // Checking must not install, even though `newer` has an update waiting.
    EXPECT_TRUE(service.applied.empty());
}

TEST(PluginsChecks, NothingToCheckCountsZeroWithoutCalls) {
    struct Case {
        const char* name;
        std::vector<plugins::store::PluginRecord> records;
    };
    std::vector<Case> cases;
    cases.push_back({"empty registry", {}});
    cases.push_back({"no [update] blocks",
                     {record("a", true, "ready", plugin::PackageRole::Hook, false),
                      record("b", false, "disabled", plugin::PackageRole::Hook, false)}});
    cases.push_back({"updates disabled", {record("a", true, "ready")}});
    // `record` creates its [update] block enabled, so the case just added is switched off
    // afterwards.
    cases.back().records[0].manifest.update->enabled = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateService service;
        PluginsUiState state;
        state.registry.records = c.records;
        check_all(state, service);
        EXPECT_EQ(state.status, "Checked. 0 update(s) available.");
        // The count of zero must come from skipping the records, not from asking the service and
        // finding nothing.
        EXPECT_TRUE(service.checked.empty());
    }
}

// Each block has its own service and state, so notes, logs and load counts start empty.
TEST(PluginsUpdate, OutcomesOfCheckAndUpdate) {
    ScratchFolder scratch;
    const paths::AppPaths paths = scratch_paths(scratch);

    // "Check", then "Update", of a current package.
    {
        FakeUpdateService service;
        service.answer("current", "1.0.0", false);
        PluginsUiState state;
        state.registry.records = {record("current", true, "ready")};
        PluginsFrame frame;
        EXPECT_FALSE(run_check(state, "current", service));
        EXPECT_FALSE(frame.plugins_changed);
        EXPECT_EQ(state.update_notes.at("current"), "up to date");
        run_update(state, "current", paths, service, frame);
        // The update replaces the check's "up to date" with its own wording, which shows that the
        // note was rewritten.
        EXPECT_EQ(state.update_notes.at("current"), "already up to date");
        EXPECT_TRUE(frame.plugins_changed);
        EXPECT_TRUE(service.applied.empty());
    }
    // A successful update reloads the registry; the note survives it.
    {
        FakeUpdateService service;
        service.answer("newer", "1.1.0", true);
        // What the fake returns from `load_registry`, that is, the registry the state should hold
        // after the install.
        service.next_registry.records = {record("newer", true, "ready")};
        // Two blank diagnostics make the new registry distinguishable from the old one and give
        // the status a count to report.
        service.next_registry.diagnostics.resize(2);
        PluginsUiState state;
        state.registry.records = {record("newer", true, "ready")};
        state.registry.records[0].dir = scratch / "data/plugins/some-other-folder";
        PluginsFrame frame;
        // No check was run beforehand: `run_update` asks the service itself and passes that answer
        // on to the install.
        run_update(state, "newer", paths, service, frame);
        EXPECT_EQ(state.update_notes.at("newer"), "updated to 1.1.0");
        EXPECT_EQ(service.loads, 1);
        EXPECT_TRUE(state.loaded);
        EXPECT_EQ(state.status, app_state::loader_status(2));
        EXPECT_EQ(state.registry.diagnostics.size(), 2U);
        EXPECT_TRUE(frame.plugins_changed);
        // Into the folder named after the id, not the record's own.
        ASSERT_EQ(service.applied.size(), 1U);
        EXPECT_EQ(service.applied[0].first, paths.plugins_dir() / "newer");
        EXPECT_TRUE(frame.warnings.empty());
    }
    // A failed install leaves the error text and the registry.
    {
        FakeUpdateService service;
        service.answer("newer", "1.1.0", true);
        // The check succeeds and the install fails, so the error below can come only from
        // `apply_update`.
        service.apply_result = std::unexpected(UpdateError(UpdateError::MissingDigest{}));
        PluginsUiState state;
        state.registry.records = {record("newer", true, "ready")};
        PluginsFrame frame;
        run_update(state, "newer", paths, service, frame);
        EXPECT_EQ(state.update_notes.at("newer"),
                  "remote manifest has no sha256; refusing an unverified download");
        // Without an install there is nothing new on disk, so the registry must not be loaded
        // again.
        EXPECT_EQ(service.loads, 0);
        EXPECT_TRUE(frame.plugins_changed);
    }
    // An id with no record only reports the change.
    {
        FakeUpdateService service;
        PluginsUiState state;
        state.registry.records = {record("other", true, "ready")};
        PluginsFrame frame;
        // The record may be missing by the time the update runs; this must neither call the
        // service nor create a note for the unknown id.
        run_update(state, "gone", paths, service, frame);
        EXPECT_TRUE(frame.plugins_changed);
        EXPECT_TRUE(service.checked.empty());
        EXPECT_TRUE(state.update_notes.empty());
        EXPECT_FALSE(run_check(state, "gone", service));
        EXPECT_TRUE(state.update_notes.empty());
    }
}

TEST(PluginsUpdate, IdsThatCannotNameAFolderWriteNothing) {
    // Covers the empty name, the two dot names, both path separators, a colon and control
    // characters. The last literal is split because a hex escape takes every hex digit that
    // follows, so `\x7fb` would be read as one character.
    for (const std::string& id :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"),
          std::string("a\\b"), std::string("a:b"), std::string("a\nb"),
          std::string("a\x7f"
                      "b")}) {
        SCOPED_TRACE(id);
        ScratchFolder scratch;
        const paths::AppPaths paths = scratch_paths(scratch);
        EXPECT_FALSE(plain_folder_name(id));
        FakeUpdateService service;
        // An update is on offer, so nothing but the folder name can stop the install.
        service.answer(id, "1.1.0", true);
        PluginsUiState state;
        state.registry.records = {record(id, true, "ready")};
        PluginsFrame frame;
        run_update(state, id, paths, service, frame);
        EXPECT_EQ(state.update_notes.at(id),
                  "package id `" + id + "` cannot name a folder; nothing was written");
        EXPECT_TRUE(service.applied.empty());
        EXPECT_TRUE(frame.plugins_changed);
        // The refusal comes before any folder is created, including the data folder itself.
        EXPECT_FALSE(fs::exists(scratch / "data"));
    }
    // Dots are refused only as the whole name `.` or `..`; within a longer name, or at its start,
    // they are allowed.
    for (const char* id : {"lang.vi.test", "a..b", ".hidden", "x-y_z"}) {
        EXPECT_TRUE(plain_folder_name(id)) << id;
    }
}

// The manifest handed to the install must carry the local [update] block, whatever the remote one
// says. Otherwise a publisher could redirect later updates.
TEST(PluginsUpdate, TheLocalUpdateBlockIsKept) {
    ScratchFolder scratch;
    const paths::AppPaths paths = scratch_paths(scratch);
    struct Case {
        const char* name;
        std::optional<plugin::PluginUpdate> remote;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"other addresses",
         plugin::PluginUpdate{"https://elsewhere.invalid/m.toml", "https://elsewhere.invalid/e.js",
                              true},
         1},
        {"no block", std::nullopt, 0},
        {"the same addresses",
         plugin::PluginUpdate{"http://127.0.0.1:1/pkg.toml", std::nullopt, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateService service;
        service.answer("pkg", "1.1.0", true);
        // Changes the prepared answer in place; the arrow reaches into the expected's value, which
        // `answer` has set.
        service.checks.at("pkg")->remote.update = c.remote;
        PluginsUiState state;
        state.registry.records = {record("pkg", true, "ready")};
        PluginsFrame frame;
        run_update(state, "pkg", paths, service, frame);
        ASSERT_EQ(service.applied.size(), 1U);
        ASSERT_TRUE(service.applied[0].second.remote.update.has_value());
        EXPECT_EQ(service.applied[0].second.remote.update->metadata_url,
                  "http://127.0.0.1:1/pkg.toml");
        // The first case offers an entry address of its own, which must not slip in where the
        // local block has none.
        EXPECT_EQ(service.applied[0].second.remote.update->entry_url, std::nullopt);
        ASSERT_EQ(frame.warnings.size(), c.warnings);
        if (c.warnings == 1) {
            EXPECT_EQ(frame.warnings[0],
                      "plugin `pkg`: remote manifest names other update addresses; kept the "
                      "local ones");
        }
    }
}

TEST(PluginsRow, TextsAndTheHookTime) {
    plugins::store::PluginRecord r = record("pitch.fx", true, "ready");
    EXPECT_EQ(row_title(r), "Name pitch.fx  ·  pitch.fx");
    EXPECT_EQ(row_details(r), "v1.0.0  ·  hook  ·  ready");
    // The manifest's role is still hook, so the text below shows that the row takes the role from
    // the describe answer.
    r.describe.role = plugin::PackageRole::Exporter;
    r.status = "disabled";
    EXPECT_EQ(row_details(r), "v1.0.0  ·  exporter  ·  disabled");

    // One value, rounded twice: 12.3456 gives 12.3 in the row and 12.35 in the longer text.
    const HookTimings timings{{"pitch.fx", 12.3456}};
    EXPECT_EQ(hook_time(r, true, timings),
              (HookTimeLabel{"12.3ms", "Pitch hook execution: 12.35ms"}));
    EXPECT_EQ(hook_time(r, false, timings), std::nullopt);
    // No timing for the id means no label, rather than a label of zero.
    EXPECT_EQ(hook_time(r, true, HookTimings{}), std::nullopt);

    // Needs both an [update] block and its enabled flag; the lines below take away first the flag,
    // then the block.
    EXPECT_TRUE(offers_updates(r));
    r.manifest.update->enabled = false;
    EXPECT_FALSE(offers_updates(r));
    r.manifest.update.reset();
    EXPECT_FALSE(offers_updates(r));
}

}  // namespace
}  // namespace velmora::plugins_dialog
