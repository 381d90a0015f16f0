/*
 * Checks how a diagnostic file gets its name from the UTC day and the thread, that records are
 * added to that day's file, and that an unusable data folder is reported as a failure.
 */
#include "velmora/diagnostics/thread_diagnostic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::diagnostics {
namespace {

using namespace std::chrono;

TEST(ThreadDiagnostic, FileNameFromUtcDayAndSanitisedThread) {
    struct Case {
        system_clock::time_point when;
        std::string thread;
        std::string name;
    };
    const auto march_14 = sys_days{year{2025} / 3 / 14};
    // 23:59 still belongs to the 14th, and a day before 1970 is written as 19700101. The three
    // UTF-8 bytes of one character become a single underscore, not three.
    const std::vector<Case> cases = {
        {march_14 + hours{23} + minutes{59}, "velmora-engine", "p20250314_velmora-engine_.log"},
        {march_14 + days{1}, "velmora-engine", "p20250315_velmora-engine_.log"},
        {march_14, "job lane.1", "p20250314_job_lane_1_.log"},
        {march_14, "lu\xE1\xBB\x93ng", "p20250314_lu_ng_.log"},
        {sys_days{year{1969} / 12 / 31}, "main", "p19700101_main_.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnostic_file_name(c.thread, c.when), c.name) << c.thread;
    }
}

TEST(ThreadDiagnostic, RecordsAppendToTodaysFile) {
    test_support::ScratchFolder data;
    ASSERT_TRUE(append_thread_diagnostic(data.path(), "velmora-fs", "error", "one\n"));
    // A different kind goes to the same file, since only the thread and the day choose it.
    ASSERT_TRUE(append_thread_diagnostic(data.path(), "velmora-fs", "panic", "two\n"));
    std::ifstream in(panics_folder(data.path()) /
                     diagnostic_file_name("velmora-fs", system_clock::now()));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "--- error ---\none\n--- panic ---\ntwo\n");
}

TEST(ThreadDiagnostic, UnwritableDataFolderIsAnError) {
    test_support::ScratchFolder data;
    // A plain file given as the data folder leaves nowhere to create the panics folder.
    const auto file = data.file("plain", "not a folder");
    EXPECT_FALSE(append_thread_diagnostic(file, "velmora-fs", "error", "x\n"));
}

}  // namespace
}  // namespace velmora::diagnostics
