/*
 * Checks the command line's help output by parsing word lists in-process and comparing the
 * resulting text with golden pages from the test data folder. `printed` turns a word list into the
 * page it produces, `golden` loads the expected page, and the tests match the two for the top
 * level and for the names that `command_names()` returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quorvantel/cli/grammar.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::cli {
namespace {

// What a command line prints on standard output; it must end with exit 0
// and nothing on standard error.
std::string printed(std::vector<std::string> words) {
    words.insert(words.begin(), "quorvantel");
    const CommandLine got = parse_command_line(words);
    const auto* exit = std::get_if<CommandLineExit>(&got);
    // A null pointer means the words parsed into something other than an exit. The failure is
    // non-fatal, so the caller still compares against an empty page.
    if (exit == nullptr) {
        ADD_FAILURE() << "parsed into records";
        return {};
    }
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(exit->err, "");
    return exit->out;
}

std::string golden(const std::string& name) {
    auto text =
        velmora::base::read_file(std::string(VELMORA_TEST_DATA_DIR) + "/help/" + name + ".txt");
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

TEST(cli_help, TopLevelPage) {
    const std::string page = golden("quorvantel");
    EXPECT_EQ(printed({"--help"}), page);
    EXPECT_EQ(printed({"-h"}), page);
    EXPECT_EQ(printed({"help"}), page);
    // Help ends the reading at once, whatever follows.
    EXPECT_EQ(printed({"a.lab", "--help", "--bogus"}), page);
    // Searches the stored page itself, so a regenerated golden file that lost a default still
    // fails here.
    for (const char* shown : {"[default: 0]", "[default: cpu]", "[default: MODELS/default-voice]",
                              "[default: output]", "[possible values: pretty, json]"}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
}

TEST(cli_help, SubcommandPages) {
    // A newly listed command fails here until its own golden text file exists.
    for (std::string_view name : command_names()) {
        const std::string command(name);
        const std::string page = golden(command);
        EXPECT_EQ(printed({command, "--help"}), page) << command;
        EXPECT_EQ(printed({"help", command}), page) << command;
        EXPECT_EQ(printed({"--log-format", "json", command, "-h"}), page) << command;
    }
    // Missing required arguments do not stop a help request.
    EXPECT_EQ(printed({"timing", "--help"}), golden("timing"));
    EXPECT_EQ(printed({"help", "pitch-study"}), printed({"pitch-study", "--help"}));
}

}  // namespace
}  // namespace quorvantel::cli
