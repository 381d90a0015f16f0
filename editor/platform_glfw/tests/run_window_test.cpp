/*
 * Checks that run_window, with no display to connect to, returns an error text naming DISPLAY and
 * does not get as far as calling the creator.
 */
#include "velmora/platform_glfw/run_window.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace velmora::platform_glfw {
namespace {

TEST(RunWindow, WithoutADisplayFailsWithTheWindowSystemsText) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bool created = false;
    const auto ran = run_window(
        platform::derive_window_options(platform::WindowSettings{}, false),
        [&](CreateContext&) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            // Both the flag and the returned text would give away a call, since window setup must
            // fail first.
            created = true;
            return std::unexpected(std::string("unreachable"));
        });
    ASSERT_FALSE(ran.has_value());
    EXPECT_FALSE(ran.error().empty());
    EXPECT_NE(ran.error().find("DISPLAY"), std::string::npos) << ran.error();
    EXPECT_NE(ran.error(), "unreachable");
    EXPECT_FALSE(created);
}

}  // namespace
}  // namespace velmora::platform_glfw
