/*
 * Checks from a table that sanitized_path replaces a leading home folder with $HOME, and only
 * where whole path components match. With the home /home/u, /home/u/m becomes $HOME/m but
 * /home/user2/x stays as it is. An unset, empty, relative or root home hides nothing, and an
 * invalid UTF-8 byte becomes U+FFFD whether or not the home matched.
 */
#include "velmora/cli/sanitized_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

TEST(SanitizedPath, HidesTheHomeFolderByWholeComponents) {
    struct Case {
        std::optional<std::string> home;
        std::string path;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"/home/u", "/home/u", "$HOME/"},
        {"/home/u", "/home/u/", "$HOME/"},
        {"/home/u", "/home/u/m", "$HOME/m"},
        {"/home/u", "/home/u/models/my-voice", "$HOME/models/my-voice"},
        {"/home/u", "/home/user2/x", "/home/user2/x"},
        {"/home/u", "/opt/velmora", "/opt/velmora"},
        {"/home/u", "home/u/m", "home/u/m"},
        {"/home/u/", "/home/u", "$HOME/"},
        {"/home/u/", "/home/u/m", "$HOME/m"},
        {"/home/u/", "/home/user2/x", "/home/user2/x"},
        {std::nullopt, "/home/u/m", "/home/u/m"},
        {"", "/home/u/m", "/home/u/m"},
        {"/", "/home/u/m", "/home/u/m"},
        {"//", "/home/u/m", "/home/u/m"},
        {"home/u", "home/u/m", "home/u/m"},
        {"/home/u", "/home/u/bad\xff", "$HOME/bad\xEF\xBF\xBD"},
        {"/home/u", "/srv/bad\xff", "/srv/bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The view points into the case's own string, which outlives the call; an unset home stays
        // distinct from an empty one.
        const std::optional<std::string_view> home =
            c.home ? std::optional<std::string_view>(*c.home) : std::nullopt;
        EXPECT_EQ(sanitized_path(c.path, home), c.shown)
            << c.home.value_or("(unset)") << " " << c.path;
    }
}

}  // namespace
}  // namespace velmora::cli
