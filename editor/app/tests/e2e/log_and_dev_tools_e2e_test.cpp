// The editor program's render status strip, render log and developer tools,
// driven under scripts/with-xvfb with xdotool in a scratch data folder that
// holds the test language module, and read back from its probe file and the
// X clipboard (xclip).

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>

#include "program_e2e.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using ui_testing::poll_until;

class LogAndDevToolsE2e : public testing::ProgramE2e {
  protected:
    void SetUp() override {
        testing::ProgramE2e::SetUp();
        auto installed = testlang::install(app_paths().plugins_dir());
        ASSERT_TRUE(installed) << installed.error().message();
    }
};

// The last line of a text, without its line end.
std::string last_line(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

TEST_F(LogAndDevToolsE2e, AStripClickOpensTheLog) {
    start();
    dismiss_setup();
    ASSERT_TRUE(program->click("render_status.strip").has_value());
    const auto log = program->wait("render_log.window");
    EXPECT_TRUE(log.has_value()) << log.error();
}

TEST_F(LogAndDevToolsE2e, F12ShowsTheToolsAndTheLogCopiesAnEvent) {
    start();
    dismiss_setup();
    program->keys("F12");
    const auto tools = program->wait("dev_tools.window");
    ASSERT_TRUE(tools.has_value()) << tools.error();
    EXPECT_EQ(tools->x, 12.0f);
    EXPECT_EQ(tools->y, 72.0f);
    // Its text is the frame timing line, once a frame was timed.
    std::optional<std::string> timing;
    EXPECT_TRUE(poll_until(
        [&] {
            const auto now = program->wait("dev_tools.window", std::nullopt, 1s);
            timing = now ? now->text : std::nullopt;
            return timing && timing->starts_with("ImGui ");
        },
        10s))
        << timing.value_or("(no text)");

    const std::string event = "hello /home/x/a/b/c/d.txt";
    ASSERT_TRUE(program->click("debug.event").has_value());
    program->type(event);
    const auto typed = program->wait("debug.event", event);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    program->keys("Return");
    EXPECT_TRUE(program->wait("debug.event", "").has_value());

    // The debug window stands over the strip: its own "open log".
    ASSERT_TRUE(program->click("debug.open_log").has_value());
    ASSERT_TRUE(program->wait("render_log.window").has_value());
    ASSERT_TRUE(program->click("render_log.copy_all").has_value());
    const std::regex line(R"(^ *[0-9]+ms info hello /home/x/a/b/c/d\.txt$)");
    std::string copied;
    EXPECT_TRUE(poll_until(
        [&] {
            copied = ui_testing::clipboard_text();
            return std::regex_match(last_line(copied), line);
        },
        5s))
        << "clipboard: " << copied;
}

}  // namespace
}  // namespace velmora::app
