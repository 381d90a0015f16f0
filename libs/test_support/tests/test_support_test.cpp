/*
 * Checks the scratch folder and the process log against the real file system and logger. The log
 * tests share one logger per process, so both ask for kFilter first and work in either order. Each
 * one also drains the capture before it ends, leaving nothing for the next.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::test_support {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScratchFolder, FreshFoldersGoWithTheirContents) {
    // Held in an optional so that reset() can end this folder while the other lives on.
    std::optional<ScratchFolder> one(std::in_place);
    const ScratchFolder two;
    ASSERT_TRUE(fs::is_directory(one->path()));
    EXPECT_TRUE(fs::is_empty(one->path()));
    EXPECT_NE(one->path(), two.path());
    EXPECT_EQ(one->path().parent_path(), fs::temp_directory_path());

    // The explicit length keeps the zero byte inside the string, which shows that contents are
    // written by size and not up to a terminator.
    const fs::path file = one->file("deep/er/bytes.bin", std::string("a\0b", 3));
    EXPECT_EQ(file, *one / "deep/er/bytes.bin");
    EXPECT_EQ(read(file), std::string("a\0b", 3));
    // A second write to the same name replaces the three bytes instead of adding to them.
    EXPECT_EQ(read(one->file("deep/er/bytes.bin", "c")), "c");

    const fs::path gone = one->path();
    one.reset();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(two.path()));
}

const base::LogFilter kFilter(base::LevelFilter::Off, {{"velmora::test", base::LevelFilter::Info}});

TEST(ProcessLog, OneCaptureReadAsJsonInOrder) {
    base::LogCapture& capture = process_log(kFilter);
    EXPECT_EQ(&process_log(kFilter), &capture);
    // Of the four events two get through: the Debug one is below Info, and the other target falls
    // under the default level, Off.
    base::log_event(base::LogLevel::Info, "velmora::test", "first", {{"n", 1}});
    base::log_event(base::LogLevel::Debug, "velmora::test", "below the filter");
    base::log_event(base::LogLevel::Error, "velmora::other", "another target");
    base::log_event(base::LogLevel::Warn, "velmora::test", "second");

    const std::vector<json::Value> lines = take_json_lines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(*lines[0].find("fields")->find("message")->as_string(), "first");
    EXPECT_EQ(*lines[1].find("fields")->find("message")->as_string(), "second");
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(take_json_lines(capture).empty());
}

TEST(ProcessLog, MismatchesAndUnreadableLinesFail) {
    // Makes sure kFilter is the installed filter even when this test runs alone; otherwise the
    // Pretty call below would be the first and would not mismatch.
    base::LogCapture& capture = process_log(kFilter);
    EXPECT_NONFATAL_FAILURE(process_log(kFilter, base::LogLineFormat::Pretty), "another filter");
    EXPECT_NONFATAL_FAILURE(process_log(base::LogFilter(base::LevelFilter::Trace, {})),
                            "another filter");

    base::log_event(base::LogLevel::Info, "velmora::test", "kept");
    // Written straight to the capture, past the logger, which would have formatted it as JSON.
    capture.writer()("not a JSON line\n");
    std::vector<json::Value> lines;
    EXPECT_NONFATAL_FAILURE(lines = take_json_lines(capture),
                            "unreadable log line not a JSON line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].find("fields")->find("message")->as_string(), "kept");
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace velmora::test_support
