/*
 * Checks how AppPaths::discover derives the executable, data and config folders and the portable
 * flag, first from a table of injected sources, then from the process itself. Each row plants its
 * marker under a scratch folder, and three callbacks answer for the environment, the executable's
 * path and the file check. Of these only the file check maps paths into the scratch folder, so
 * results compare against plain paths such as "/opt/v/data". The process test overrides the
 * executable path and one environment variable, and puts the variable back before its checks.
 */
#include "velmora/paths/app_paths.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::paths {
namespace {

namespace fs = std::filesystem;

// What lies at the marker's place beside the exe (or in the working folder).
enum class Marker { None, File, Folder, DanglingLink, LinkToFile, WorkingFolderOnly };

struct DiscoverCase {
    const char* name;
    std::map<std::string, std::string> env;
    Marker marker = Marker::None;
    std::optional<fs::path> exe;  // none: unreadable
    // The expected results. Paths are compared as written, not resolved, so "./data" and "data"
    // are different expectations.
    const char* exe_dir;
    const char* data;
    const char* config;
    bool portable;
};

// The rows pin an order of precedence: a non-empty VELMORA_PORTABLE_DIR, then a marker that is a
// regular file or a link to one, then absolute XDG folders, then HOME, then "data" beside the
// executable. That last fallback has the same folders as a marker file but is not portable. With
// XDG_DATA_HOME alone, config goes below the data folder: "/x/velmora/config".
const DiscoverCase discover_cases[] = {
    {"variable",
     {{"VELMORA_PORTABLE_DIR", "/p"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/p",
     "/p/config",
     true},
    {"variable beats marker",
     {{"VELMORA_PORTABLE_DIR", "/p"}, {"HOME", "/h"}},
     Marker::File,
     "/opt/v/velmora",
     "/opt/v",
     "/p",
     "/p/config",
     true},
    {"relative variable",
     {{"VELMORA_PORTABLE_DIR", "rel"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "rel",
     "rel/config",
     true},
    {"variable with spaces kept",
     {{"VELMORA_PORTABLE_DIR", " /p "}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     " /p ",
     " /p /config",
     true},
    {"empty variable",
     {{"VELMORA_PORTABLE_DIR", ""}, {"HOME", "/h"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"marker file",
     {{"HOME", "/h"}},
     Marker::File,
     "/opt/v/velmora",
     "/opt/v",
     "/opt/v/data",
     "/opt/v/data/config",
     true},
    {"empty variable and marker",
     {{"VELMORA_PORTABLE_DIR", ""}},
     Marker::File,
     "/opt/v/velmora",
     "/opt/v",
     "/opt/v/data",
     "/opt/v/data/config",
     true},
    {"marker folder",
     {{"HOME", "/h"}},
     Marker::Folder,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"marker dangling link",
     {{"HOME", "/h"}},
     Marker::DanglingLink,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"marker in working folder",
     {{"HOME", "/h"}},
     Marker::WorkingFolderOnly,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"marker link to file",
     {{"HOME", "/h"}},
     Marker::LinkToFile,
     "/opt/v/velmora",
     "/opt/v",
     "/opt/v/data",
     "/opt/v/data/config",
     true},
    {"xdg",
     {{"XDG_DATA_HOME", "/x"}, {"XDG_CONFIG_HOME", "/y"}, {"HOME", "/h"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/x/velmora",
     "/y/velmora",
     false},
    {"xdg without home",
     {{"XDG_DATA_HOME", "/x"}, {"XDG_CONFIG_HOME", "/y"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/x/velmora",
     "/y/velmora",
     false},
    {"xdg data only, no home",
     {{"XDG_DATA_HOME", "/x"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/x/velmora",
     "/x/velmora/config",
     false},
    {"relative xdg",
     {{"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"empty xdg",
     {{"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/h/.local/share/velmora",
     "/h/.config/velmora",
     false},
    {"empty home",
     {{"HOME", ""}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/opt/v/data",
     "/opt/v/data/config",
     false},
    {"appdata ignored",
     {{"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}},
     Marker::None,
     "/opt/v/velmora",
     "/opt/v",
     "/opt/v/data",
     "/opt/v/data/config",
     false},
    {"exe unreadable", {}, Marker::None, std::nullopt, ".", "./data", "./data/config", false},
    {"exe is a bare name", {}, Marker::None, "velmora", "", "data", "data/config", false},
    {"exe is the root", {}, Marker::None, "/", ".", "./data", "./data/config", false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DiscoverCase; failures then show the row's name instead of a dump of its bytes.
void PrintTo(const DiscoverCase& c, std::ostream* os) {
    *os << c.name;
}

class AppPathsDiscover : public testing::TestWithParam<DiscoverCase> {};

// The rows' absolute paths lie under `root`, relative ones under root/work,
// so the marker kinds are real files while the expectations read as plain
// paths.
fs::path place(const fs::path& root, const fs::path& path) {
    // The root is stripped first because joining an absolute path with operator/ would discard
    // `root`. "/opt/v/velmora" becomes root/opt/v/velmora, and "data" becomes root/work/data.
    return path.is_absolute() ? root / path.relative_path() : root / "work" / path;
}

TEST_P(AppPathsDiscover, Layout) {
    const DiscoverCase& c = GetParam();
    test_support::ScratchFolder root;
    const fs::path beside = place(root.path(), "/opt/v/velmora-portable.txt");
    fs::create_directories(beside.parent_path());
    fs::create_directories(root / "work");
    switch (c.marker) {
        case Marker::None:
            break;
        case Marker::File:
            // The path handed over is relative to the scratch folder: opt/v/velmora-portable.txt.
            root.file(beside.lexically_relative(root.path()), "");
            break;
        case Marker::Folder:
            fs::create_directory(beside);
            break;
        case Marker::DanglingLink:
            // The target is never created, so the file check, which follows links, answers false.
            fs::create_symlink(root / "missing.txt", beside);
            break;
        case Marker::LinkToFile:
            fs::create_symlink(root.file("target.txt", "x"), beside);
            break;
        case Marker::WorkingFolderOnly:
            // A lookup of the bare file name would be mapped to root/work and find this file,
            // turning the row portable, which it expects not to be.
            root.file("work/velmora-portable.txt", "");
            break;
    }

    // The callbacks capture `c` and `root` by reference, so both must outlive the discover call
    // below.
    DiscoverySources sources{
        .environment = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            // An absent name gives nullopt while a variable set to "" gives an empty string; the
            // rows with empty variables depend on that difference.
            if (it == c.env.end()) {
                return std::nullopt;
            }
            return it->second;
        },
        .executable = [&]() -> std::expected<fs::path, base::FsError> {
            // A row without an executable reports a failed link read, and discovery is expected to
            // go on with "." as the executable's folder.
            if (!c.exe) {
                return std::unexpected(base::FsError{base::FsOp::ReadLink,
                                                     "/proc/self/exe",
                                                     {},
                                                     std::make_error_code(std::errc::io_error)});
            }
            return *c.exe;
        },
        .is_regular_file =
            [&](const fs::path& path) {
                // With the error_code overload a file system error gives false instead of throwing
                // out of the callback.
                std::error_code ec;
                return fs::is_regular_file(place(root.path(), path), ec);
            },
    };
    const AppPaths paths = AppPaths::discover(sources);

    EXPECT_EQ(paths.exe_dir, fs::path(c.exe_dir));
    EXPECT_EQ(paths.data_dir, fs::path(c.data));
    EXPECT_EQ(paths.config_dir, fs::path(c.config));
    EXPECT_EQ(paths.is_portable, c.portable);

    // Settings hang off the config folder and the other paths off the data folder, which may be
    // separate trees: the "xdg" row has /y/velmora/settings.ron but /x/velmora/models.
    const fs::path data(c.data);
    EXPECT_EQ(paths.settings_path(), fs::path(c.config) / "settings.ron");
    EXPECT_EQ(paths.models_dir(), data / "models");
    EXPECT_EQ(paths.plugins_dir(), data / "plugins");
    EXPECT_EQ(paths.runtimes_dir(), data / "runtimes");
    EXPECT_EQ(paths.default_f0fxp_path(), data / "profiles" / "default.f0fxp.ron");
    EXPECT_EQ(paths.ipm_diagnostics_path(), data / "diagnostics" / "ipm.csv.zst");
    EXPECT_EQ(paths.workspace_project_path(), data / "autosave" / "live.velmora");
}

INSTANTIATE_TEST_SUITE_P(Table, AppPathsDiscover, testing::ValuesIn(discover_cases),
                         [](const testing::TestParamInfo<DiscoverCase>& info) {
                             // Test names may not hold spaces or punctuation, so "xdg data only,
                             // no home" becomes "xdg_data_only__no_home". Names must also be
                             // unique, so two rows may not differ in punctuation alone.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values other than EOF.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// The process's own sources: the executable's path comes from
// base::executable_path, the variable from the real environment.
TEST(AppPathsProcess, DiscoverReadsTheProcess) {
    test_support::ScratchFolder portable;
    base::ScopedExecutablePath exe("/opt/w/bin/velmora");
    const char* before = std::getenv("VELMORA_PORTABLE_DIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("VELMORA_PORTABLE_DIR", portable.path().c_str(), 1), 0);

    const AppPaths paths = AppPaths::discover();

    // A variable that was unset is removed again rather than left empty, so later tests in this
    // process see the environment as it was.
    if (saved) {
        ::setenv("VELMORA_PORTABLE_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("VELMORA_PORTABLE_DIR");
    }
    EXPECT_EQ(paths, AppPaths::portable("/opt/w/bin", portable.path()));
    // Spelled out on its own, since the line above compares with a value that AppPaths::portable
    // computes itself.
    EXPECT_EQ(paths.config_dir, portable / "config");
}

}  // namespace
}  // namespace velmora::paths
