/*
 * Feeds argument lists to the parser and compares both the options it returns and the exact text
 * it reports. All cases go through one table and loop, and a failure prints the case's name. An
 * empty expected report means the input has to be handled silently.
 */
#include "velmora/capture/capture_options.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::capture {
namespace {

using foundation::EditorMode;

TEST(ParseCaptureOptions, Cases) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        CaptureOptions expected;
        std::string report;
    };
    // The byte 0xFF can't occur in valid UTF-8, so this argument is skipped and the path after it
    // is taken.
    const std::string bad_utf8 = "--debug-capture-screen=\xff.png";
    const Case cases[] = {
        {"nothing", {"velmora", "song.velmora"}, {}, ""},
        {"empty path, then a path",
         {"--debug-capture-screen=", "--debug-capture-screen=a.png",
          "--debug-capture-screen=b.png"},
         {"a.png", std::nullopt},
         ""},
        {"path and mode",
         {"--debug-capture-mode=timing", "--debug-capture-screen=/tmp/x y.png"},
         {"/tmp/x y.png", EditorMode::Timing},
         ""},
        {"every mode name", {"--debug-capture-mode=pitch"}, {std::nullopt, EditorMode::Pitch}, ""},
        {"capitalised mode",
         {"--debug-capture-screen=a.png", "--debug-capture-mode=Plan", "--debug-capture-mode=plan"},
         {"a.png", std::nullopt},
         "velmora: unsupported capture mode `Plan`; use plan, timing, or pitch\n"},
        {"mode without a path",
         {"--debug-capture-mode=plan"},
         {std::nullopt, EditorMode::Plan},
         ""},
        {"non-UTF-8 argument",
         {bad_utf8, "--debug-capture-screen=c.png"},
         {"c.png", std::nullopt},
         ""},
    };
    for (const Case& c : cases) {
        // A new stream for each case keeps one case's report out of the next comparison.
        std::ostringstream report;
        EXPECT_EQ(parse_capture_options(c.args, report), c.expected) << c.name;
        EXPECT_EQ(report.str(), c.report) << c.name;
    }
}

}  // namespace
}  // namespace velmora::capture
