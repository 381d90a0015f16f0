#include "velmora/paths/workspace_claim.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::paths {
namespace {

namespace fs = std::filesystem;

class WorkspaceClaimTest : public ::testing::Test {
  protected:
    test_support::ScratchFolder scratch;
    AppPaths paths = AppPaths::portable(scratch / "exe", scratch / "data");
    fs::path autosave = scratch / "data" / "autosave";
};

// The first editor on a data folder works in its shared workspace; each
// further one while it runs keeps a private workspace of its own, removed
// with its claim; the shared one's files are never touched.
TEST_F(WorkspaceClaimTest, TheFirstEditorHoldsTheSharedWorkspaceAndLaterOnesKeepTheirOwn) {
    WorkspaceClaim first = WorkspaceClaim::claim(paths);
    EXPECT_EQ(first.project_path(), paths.workspace_project_path());
    EXPECT_FALSE(first.is_private());
    scratch.file("data/autosave/live.velmora", "the first editor's");

    std::optional<WorkspaceClaim> second(WorkspaceClaim::claim(paths));
    const WorkspaceClaim third = WorkspaceClaim::claim(paths);
    for (const WorkspaceClaim* claim : {static_cast<const WorkspaceClaim*>(&*second), &third}) {
        EXPECT_TRUE(claim->is_private());
        EXPECT_EQ(claim->project_path().filename(), "live.velmora");
        EXPECT_EQ(claim->project_path().parent_path().parent_path(), autosave);
        EXPECT_TRUE(fs::is_directory(claim->project_path().parent_path()));
    }
    EXPECT_NE(second->project_path(), third.project_path());

    const fs::path second_folder = second->project_path().parent_path();
    scratch.file(second->project_path().lexically_relative(scratch.path()), "the second's");
    second.reset();
    EXPECT_FALSE(fs::exists(second_folder));
    EXPECT_FALSE(fs::exists(second_folder.string() + ".lock"));
    EXPECT_TRUE(fs::is_directory(third.project_path().parent_path()));
    EXPECT_TRUE(fs::is_regular_file(paths.workspace_project_path()));
}

// A claim removes the private workspaces no process holds: those of an
// editor that was killed, and a folder whose lock file is gone; the ones in
// use and everything else in the folder stay.
TEST_F(WorkspaceClaimTest, AClaimRemovesThePrivateWorkspacesOfEditorsThatEnded) {
    const WorkspaceClaim first = WorkspaceClaim::claim(paths);
    const WorkspaceClaim running = WorkspaceClaim::claim(paths);
    ASSERT_TRUE(running.is_private());

    // An editor killed while it held a private workspace.
    std::array<int, 2> pipe_fds{};
    ASSERT_EQ(::pipe(pipe_fds.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        WorkspaceClaim killed = WorkspaceClaim::claim(paths);
        const std::string folder = killed.project_path().parent_path().string();
        (void)!::write(pipe_fds[1], folder.data(), folder.size());
        ::close(pipe_fds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::array<char, 4096> buffer{};
    const ssize_t read = ::read(pipe_fds[0], buffer.data(), buffer.size());
    ::close(pipe_fds[0]);
    ASSERT_GT(read, 0);
    const fs::path killed_folder(std::string(buffer.data(), static_cast<std::size_t>(read)));
    ASSERT_TRUE(fs::is_directory(killed_folder));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(fs::is_directory(killed_folder)) << "nothing removes it but a claim";

    scratch.file("data/autosave/private-orphan/live.velmora", "no lock file");
    scratch.file("data/autosave/notes.txt", "kept");

    const WorkspaceClaim next = WorkspaceClaim::claim(paths);
    EXPECT_TRUE(next.is_private());
    EXPECT_FALSE(fs::exists(killed_folder));
    EXPECT_FALSE(fs::exists(killed_folder.string() + ".lock"));
    EXPECT_FALSE(fs::exists(autosave / "private-orphan"));
    EXPECT_TRUE(fs::is_directory(running.project_path().parent_path()));
    EXPECT_TRUE(fs::is_regular_file(autosave / "notes.txt"));
    EXPECT_TRUE(fs::is_regular_file(autosave / workspace_lock_name));
}

// An editor that quits lets the next one have the shared workspace.
TEST_F(WorkspaceClaimTest, TheSharedWorkspaceIsFreeAgainOnceItsEditorEnds) {
    { const WorkspaceClaim first = WorkspaceClaim::claim(paths); }
    const WorkspaceClaim again = WorkspaceClaim::claim(paths);
    EXPECT_FALSE(again.is_private());
    EXPECT_EQ(again.project_path(), paths.workspace_project_path());
}

// A data folder where no lock file can be made is used as it is: a folder
// the editor may not write into, or one whose lock name is taken by
// something that cannot be opened for writing (the case the superuser, who
// writes into read-only folders, meets too).
TEST_F(WorkspaceClaimTest, AFolderWithoutLocksUsesTheSharedWorkspace) {
    struct Case {
        const char* name;
        std::function<void()> make_unlockable;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"read-only folder",
         [&] { fs::permissions(autosave, fs::perms::owner_read | fs::perms::owner_exec); },
         [&] { fs::permissions(autosave, fs::perms::owner_all); }},
        {"a folder at the lock's name",
         [&] { fs::create_directories(autosave / workspace_lock_name); },
         [&] { fs::remove_all(autosave / workspace_lock_name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "read-only folder" && ::geteuid() == 0) {
            continue;
        }
        fs::create_directories(autosave);
        c.make_unlockable();
        const WorkspaceClaim first = WorkspaceClaim::claim(paths);
        const WorkspaceClaim second = WorkspaceClaim::claim(paths);
        c.undo();
        for (const WorkspaceClaim* claim : {&first, &second}) {
            EXPECT_FALSE(claim->is_private());
            EXPECT_TRUE(claim->takes_no_locks());
            EXPECT_EQ(claim->project_path(), paths.workspace_project_path());
        }
    }
}

// The lock call of a file system that takes no locks: every lock is
// refused with `Errno` (ENOLCK, ENOSYS, EOPNOTSUPP).
template <int Errno>
int refuse_lock(int /*fd*/, int /*operation*/) {
    errno = Errno;
    return -1;
}

// A data folder whose file system takes no locks: each editor uses the
// shared workspace, is told so, tries no private one and leaves no lock
// file behind, however often it starts.
TEST_F(WorkspaceClaimTest, AFolderThatTakesNoLocksLeavesNoLockFiles) {
    struct Case {
        const char* name;
        LockCall lock;
    };
    const std::vector<Case> cases = {
        {"ENOLCK", &refuse_lock<ENOLCK>},
        {"ENOSYS", &refuse_lock<ENOSYS>},
        {"EOPNOTSUPP", &refuse_lock<EOPNOTSUPP>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int start = 0; start < 2; ++start) {
            const WorkspaceClaim first = WorkspaceClaim::claim(paths, c.lock);
            const WorkspaceClaim second = WorkspaceClaim::claim(paths, c.lock);
            for (const WorkspaceClaim* claim : {&first, &second}) {
                EXPECT_FALSE(claim->is_private());
                EXPECT_TRUE(claim->takes_no_locks());
                EXPECT_EQ(claim->project_path(), paths.workspace_project_path());
            }
        }
        std::vector<std::string> left;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(autosave, ec)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_TRUE(left.empty()) << left.front();
    }

    // A lock file left by an editor of a folder that took locks stays: it
    // is not this claim's to remove.
    { const WorkspaceClaim locked = WorkspaceClaim::claim(paths); }
    const WorkspaceClaim unlocked = WorkspaceClaim::claim(paths, &refuse_lock<ENOLCK>);
    EXPECT_TRUE(unlocked.takes_no_locks());
    EXPECT_TRUE(fs::is_regular_file(autosave / workspace_lock_name));
}

// Where locks work, no claim says the folder takes none; a lock held by
// another editor is no refusal either.
TEST_F(WorkspaceClaimTest, AFolderThatTakesLocksSaysNothing) {
    const WorkspaceClaim first = WorkspaceClaim::claim(paths);
    const WorkspaceClaim second = WorkspaceClaim::claim(paths);
    EXPECT_FALSE(first.takes_no_locks());
    EXPECT_FALSE(second.takes_no_locks());
    EXPECT_TRUE(second.is_private());
}

}  // namespace
}  // namespace velmora::paths
