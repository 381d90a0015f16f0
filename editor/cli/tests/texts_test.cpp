/*
 * Compares the help text byte for byte with the golden file, then checks that the file quotes the
 * engine's default log filter, so a change to that constant alone fails the test.
 */
#include "velmora/cli/texts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "velmora/engine/engine_launch.hpp"

namespace velmora::cli {
namespace {

TEST(Texts, HelpIsTheGoldenText) {
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/help.txt", std::ios::binary);
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(help_text(), golden);
    // Line 15 names the filter the engine child is given.
    EXPECT_NE(golden.find(std::string("(default: ") + std::string(engine::kDefaultChildLogFilter) +
                          ").\n"),
              std::string::npos);
}

}  // namespace
}  // namespace velmora::cli
