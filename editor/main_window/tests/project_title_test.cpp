/*
 * Checks that a project's stored path comes back absolute, and that it is left alone when the
 * current folder cannot be read.
 */
#include "velmora/main_window/project_title.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::main_window {
namespace {

TEST(ProjectTitle, PathsMadeAbsolute) {
    test_support::ScratchFolder scratch;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    const ProjectTitle t = project_title("ballad.velmora", "ballad.velmora", true);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests in the scratch folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(t.path);
    EXPECT_EQ(*t.path, std::filesystem::canonical(scratch.path()) / "ballad.velmora");
    EXPECT_TRUE(t.dirty);
    EXPECT_EQ(t.title, "ballad.velmora");
    EXPECT_EQ(absolute_project_path("/x/ballad.velmora"), "/x/ballad.velmora");
    EXPECT_FALSE(project_title("Untitled", std::nullopt, false).path);

    // A current folder that was removed cannot be read: the path stays as stored.
    const std::filesystem::path gone = std::filesystem::path(scratch.path()) / "gone";
    std::filesystem::create_directory(gone);
    // The current folder belongs to the whole process, so a child gives its own up. It exits with
    // 0 for the right path, 1 for a wrong one and 2 when the setup failed; _exit keeps it from
    // running the parent's exit handlers.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) {
            ::_exit(2);
        }
        ::_exit(absolute_project_path("ballad.velmora") == "ballad.velmora" ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

}  // namespace
}  // namespace velmora::main_window
