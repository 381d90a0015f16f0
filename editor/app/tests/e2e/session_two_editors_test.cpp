// Two editors on one data folder, run under scripts/with-xvfb: the first
// holds the folder's workspace, the second keeps one of its own and says so;
// both bake the demo song side by side and both sing, neither touching the
// other's rows; a killed second editor's workspace is gone once a third
// starts.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/paths/workspace_claim.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::app::session {
namespace {

constexpr std::string_view kPrivateNotice =
    "Another editor uses this data folder; this window keeps its own workspace";

class SessionTwoEditors : public SessionFixture {
  protected:
    // Starts another editor beside `program` in `other`, with a probe file of
    // its own.
    void start_another(std::optional<ui_testing::SessionProgram>& other, std::string_view name) {
        const fs::path probe = folder / (std::string(name) + ".probes.jsonl");
        set("VELMORA_TEST_PROBE_OUT", probe.string());
        other.emplace(VELMORA_PROGRAM, std::vector<std::string>{}, probe,
                      folder / (std::string(name) + ".err.txt"));
        set("VELMORA_TEST_PROBE_OUT", probes().string());
        auto shown = other->wait_window("status.line", kStartLimit);
        ASSERT_TRUE(shown.has_value()) << shown.error();
    }

    // The private workspaces in the data folder.
    [[nodiscard]] std::vector<fs::path> private_workspaces() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(workspace().parent_path(), ec)) {
            if (entry.is_directory() &&
                entry.path().filename().string().starts_with(paths::private_workspace_prefix)) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Bakes in `editor` by its chord, sent to its window.
    static void bake(const ui_testing::SessionProgram& editor) {
        (void)ui_testing::command_output("xdotool windowfocus --sync " + editor.window() +
                                         " 2>/dev/null");
        editor.key(chord_keys(settings::KeyAction::Bake));
    }
};

// Whether the project at `path` holds a stem clip of the demo's voice.
bool holds_stem(const fs::path& path) {
    auto store = store::ProjectStore::open_existing(path);
    if (!store) {
        return false;
    }
    auto stems = store->audio_entries_by_role(store::AudioRole::Stem);
    return stems && std::ranges::any_of(*stems, [](const store::AudioEntry& entry) {
               return entry.track_id == "voice-1";
           });
}

TEST_F(SessionTwoEditors, EachEditorBakesInAWorkspaceOfItsOwn) {
    start();
    expect_status("Loaded demo", 10s);
    EXPECT_EQ(program->wait_text("status.line", kPrivateNotice, 2s).has_value(), false);

    std::optional<ui_testing::SessionProgram> second;
    ASSERT_NO_FATAL_FAILURE(start_another(second, "second"));
    auto notice = second->wait_text("status.line", kPrivateNotice, 10s);
    ASSERT_TRUE(notice.has_value()) << notice.error();
    const std::vector<fs::path> privates = private_workspaces();
    ASSERT_EQ(privates.size(), 1u);
    const fs::path second_workspace = privates.front() / "live.velmora";

    bake(*program);
    bake(*second);
    const auto deadline = std::chrono::steady_clock::now() + kBakeLimit;
    while (!(holds_stem(workspace()) && holds_stem(second_workspace)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    for (const ui_testing::SessionProgram* editor : {&*program, &*second}) {
        auto idle =
            editor->wait_text("render_status.tasks", "0 running \u00b7 0 queued", kBakeLimit);
        EXPECT_TRUE(idle.has_value()) << idle.error();
        const auto line = editor->probe("status.line");
        ASSERT_TRUE(line && line->text);
        EXPECT_EQ(line->text->find("Project changed during render"), std::string::npos)
            << *line->text;
        EXPECT_FALSE(editor->probe("status.failure.0")) << "a failure row";
        EXPECT_FALSE(editor->probe("status.stale")) << *line->text;
    }
    EXPECT_TRUE(holds_stem(workspace()));
    EXPECT_TRUE(holds_stem(second_workspace));

    // The second killed: its workspace stays until the next editor starts.
    ASSERT_EQ(second->signal_and_wait(SIGKILL, kQuitLimit), 128 + SIGKILL);
    second.reset();
    EXPECT_TRUE(fs::is_directory(privates.front()));
    std::optional<ui_testing::SessionProgram> third;
    ASSERT_NO_FATAL_FAILURE(start_another(third, "third"));
    auto third_notice = third->wait_text("status.line", kPrivateNotice, 10s);
    EXPECT_TRUE(third_notice.has_value()) << third_notice.error();
    EXPECT_FALSE(fs::exists(privates.front()));
    const std::vector<fs::path> now = private_workspaces();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), privates.front());
    EXPECT_TRUE(holds_stem(workspace()));
}

}  // namespace
}  // namespace velmora::app::session
