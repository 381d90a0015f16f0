#pragma once

// Other makers' programs that read our exports (xmllint, mscore3,
// musicxml2ly with lilypond), run by the interop tests. Those tests are
// registered by hand with the label `interop` and SKIP_RETURN_CODE 77.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmora::im_export::testing {

// The exit status ctest reads as "skipped" (SKIP_RETURN_CODE).
inline constexpr int kSkipped = 77;

inline std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return {};
}

// The path of each program, in order. When one is missing the test program
// ends: with 1 (failed) on CI, where the bootstrap installs them all (.ci/run
// sets CI=true), else with 77 (skipped), saying why.
inline std::vector<std::string> needed_programs(std::initializer_list<const char*> names) {
    std::vector<std::string> paths;
    for (const char* name : names) {
        paths.push_back(program_on_path(name));
        if (paths.back().empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string_view(ci) == "true") {
                std::fprintf(stderr, "%s is not installed; on CI scripts/bootstrap installs it\n",
                             name);
                std::exit(1);
            }
            std::fprintf(stderr, "%s is not installed: skipped\n", name);
            std::exit(kSkipped);
        }
    }
    return paths;
}

// Runs the program with the arguments, in `directory` when one is given, its
// output and errors into `output`; its exit status, -1 when it could not
// start or did not exit.
inline int run(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& output, const std::filesystem::path& directory = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmora::im_export::testing
