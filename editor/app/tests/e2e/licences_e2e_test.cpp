// The editor program's licence list, driven under scripts/with-xvfb with
// xdotool: Help → "Third-Party Licenses…" counts the rows of the licence
// report the build made.

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "program_e2e.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app {
namespace {

// The number of rows of the built report.
std::size_t report_rows() {
    const auto report = json::parse(ui_testing::read_text(VELMORA_ABOUT_JSON));
    EXPECT_TRUE(report.has_value()) << VELMORA_ABOUT_JSON;
    const json::Value* crates = report ? report->find("crates") : nullptr;
    const json::Array* rows = crates != nullptr ? crates->as_array() : nullptr;
    EXPECT_NE(rows, nullptr) << VELMORA_ABOUT_JSON;
    return rows != nullptr ? rows->size() : 0;
}

using LicencesE2e = testing::ProgramE2e;

TEST_F(LicencesE2e, TheHelpMenuListsEveryRowOfTheBuiltReport) {
    const std::size_t rows = report_rows();
    ASSERT_GT(rows, 0u);
    start();
    dismiss_setup();

    ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.help")));
    ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.help.licenses")));
    const auto window = program->wait("licences.window");
    ASSERT_TRUE(window.has_value()) << window.error();
    const auto count = program->wait("licences.count", fmt::format("{} crates", rows));
    EXPECT_TRUE(count.has_value()) << count.error();
}

}  // namespace
}  // namespace velmora::app
