/*
 * Checks the order in which measures are played once repeats, endings and jumps are followed, and
 * where that expansion is cut off. The table cases glue XML snippets into measures and compare the
 * text from plan_of, so a plan and an error message fit the same column. The limit tests call the
 * planner or the whole importer directly. The event cap is tried in a second process: one test
 * forks and re-executes this binary to run a normally disabled test, which answers through its
 * exit status.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "musicxml_documents.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/playback_plan.hpp"

namespace velmora::im_export::musicxml {
namespace {

using testing_documents::bytes_of;
using testing_documents::measure;
using testing_documents::note;
using testing_documents::partwise;

constexpr std::string_view kForward =
    R"(<barline location="left"><repeat direction="forward"/></barline>)";
constexpr std::string_view kBackward = R"(<barline><repeat direction="backward"/></barline>)";

std::string ending(std::string_view type, std::string_view number) {
    return "<barline><ending type=\"" + std::string(type) + "\" number=\"" + std::string(number) +
           "\"/></barline>";
}

std::string backward(std::string_view times) {
    return R"(<barline><repeat direction="backward" times=")" + std::string(times) +
           "\"/></barline>";
}

// Attributes are pasted in unescaped, which lets a case show that a reference stays undecoded:
// &#121;es is not taken for yes.
std::string sound(std::string_view attributes) {
    return "<sound " + std::string(attributes) + "/>";
}

// The plan of a one-part document as "measure:pass" words, or the error.
std::string plan_of(const std::vector<std::string>& measures) {
    std::string part;
    for (const std::string& m : measures) {
        part += measure(m);
    }
    const auto plan = musicxml_playback_plan(partwise({part}));
    if (!plan) {
        return plan.error().message;
    }
    std::string out;
    for (const PlanEntry& e : *plan) {
        out += (out.empty() ? "" : " ") + std::to_string(e.measure) + ":" + std::to_string(e.pass);
    }
    return out;
}

struct RepeatCase {
    const char* name;
    std::vector<std::string> measures;
    std::string plan;
};

class musicxml_repeats : public testing::TestWithParam<RepeatCase> {};

TEST_P(musicxml_repeats, Plan) {
    EXPECT_EQ(plan_of(GetParam().measures), GetParam().plan);
}

// A first ending and its repeat in one measure. In FirstAndSecondEnding pass 1 plays measures 0
// and 1, the repeat goes back, and pass 2 skips measure 1 because its ending lists only 1: 0:1 1:1
// 0:2 2:2. These strings are built at run time in order of definition, so they must stay above
// kCases, which copies them.
const std::string kVolta1 = ending("start", "1") + std::string(kBackward) + ending("stop", "1");
const std::string kVolta2 = ending("start", "2") + ending("discontinue", "2");

// A fine or tocoda has no effect until a jump was taken. In DalSegnoAlCoda measures 0 to 3 play
// straight through, dalsegno leads back to measure 1, and tocoda in measure 2 now leads to the
// coda in measure 4. The jump is taken once, or DaCapoTakenOnce would never reach measure 2. In
// UnreadablePieceIgnored the list x,3 leaves just 3, so pass 1 skips measure 1 together with the
// repeat it holds, and no second pass happens.
const RepeatCase kCases[] = {
    {"NoMarks", {"", "", ""}, "0:1 1:1 2:1"},
    {"NoMeasures", {}, ""},
    {"PlainRepeat", {std::string(kForward), std::string(kBackward)}, "0:1 1:1 0:2 1:2"},
    {"RepeatWithoutForwardGoesToTheStart", {"", std::string(kBackward), ""}, "0:1 1:1 0:2 1:2 2:1"},
    {"FirstAndSecondEnding", {std::string(kForward), kVolta1, kVolta2}, "0:1 1:1 0:2 2:2"},
    {"EndingListedForTwoPasses",
     {std::string(kForward), ending("start", "1, 2") + backward("3") + ending("stop", "1, 2"),
      ending("start", "3") + ending("stop", "3")},
     "0:1 1:1 0:2 1:2 0:3 2:3"},
    {"UnreadablePieceIgnored",
     {std::string(kForward), ending("start", "x,3") + std::string(kBackward) + ending("stop", "3"),
      ""},
     "0:1 2:1"},
    {"EmptyNumberIgnored",
     {std::string(kForward), ending("start", "") + std::string(kBackward)},
     "0:1 1:1 0:2 1:2"},
    {"LastStartEndingWins",
     {std::string(kForward),
      ending("start", "2") + ending("start", "1") + std::string(kBackward) + ending("stop", "1"),
      ""},
     "0:1 1:1 0:2 2:1"},
    {"TimesThree", {std::string(kForward), backward("3")}, "0:1 1:1 0:2 1:2 0:3 1:3"},
    {"TimesZero", {backward("0")}, "0:1"},
    {"TimesOne", {backward("1")}, "0:1"},
    {"TimesNotANumber", {backward("x")}, "0:1 0:2"},
    {"DaCapoAlFine",
     {"", sound("fine=\"yes\""), sound("dacapo=\"yes\""), ""},
     "0:1 1:1 2:1 0:1 1:1"},
    {"DaCapoTakenOnce", {"", sound("dacapo=\"yes\""), ""}, "0:1 1:1 0:1 1:1 2:1"},
    {"DaCapoCapitalYes", {"", sound("dacapo=\"Yes\"")}, "0:1 1:1"},
    {"DaCapoReferenceStaysRaw", {"", sound("dacapo=\"&#121;es\"")}, "0:1 1:1"},
    {"DalSegnoAlCoda",
     {"", sound("segno=\"s\""), sound("tocoda=\"c\""), sound("dalsegno=\"s\""),
      sound("coda=\"c\"")},
     "0:1 1:1 2:1 3:1 1:1 2:1 4:1"},
    {"SegnoNamesStayRawAndMatch",
     {sound("segno=\"a&amp;b\""), sound("dalsegno=\"a&amp;b\""), ""},
     "0:1 1:1 0:1 1:1 2:1"},
    {"SegnoUsedTwiceKeepsTheLater",
     {sound("segno=\"s\""), sound("segno=\"s\""), sound("dalsegno=\"s\"")},
     "0:1 1:1 2:1 1:1 2:1"},
    {"SegnoMissing", {sound("dalsegno=\"nowhere\"")}, "MusicXML segno `nowhere` was not found"},
    {"CodaMissing", {sound("dacapo=\"yes\" tocoda=\"x\"")}, "MusicXML coda `x` was not found"},
    {"DaCapoBeforeDalSegno",
     {sound("segno=\"s\""), sound("dacapo=\"yes\" dalsegno=\"s\""), ""},
     "0:1 1:1 0:1 1:1 2:1"},
    // After a repeated section, the second one starts again at pass 1.
    {"TwoVoltaSections",
     {std::string(kForward), kVolta1, kVolta2, std::string(kForward), kVolta1, kVolta2},
     "0:1 1:1 0:2 2:2 3:1 4:1 3:2 5:2"},
    {"PassBackToOneAfterARepeat",
     {std::string(kForward), std::string(kBackward), ending("start", "1") + ending("stop", "1"),
      ending("start", "2") + ending("stop", "2")},
     "0:1 1:1 0:2 1:2 2:1"},
    // After the jump, only the last ending of a volta group plays.
    {"VoltaThenDaCapo",
     {std::string(kForward), kVolta1, kVolta2 + sound("dacapo=\"yes\""), ""},
     "0:1 1:1 0:2 2:2 0:2 2:2 3:2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, musicxml_repeats, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One measure repeated n times makes n plan entries, which tries the cap on both sides: 100000 is
// accepted in full, 100001 fails instead of being cut short.
TEST(musicxml_repeats_limits, PlanCap) {
    EXPECT_EQ(plan_of({backward("100001")}),
              "MusicXML navigation expansion exceeded 100000 measures");
    const auto full = musicxml_playback_plan(partwise({measure(backward("100000"))}));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), kMaxPlanEntries);
    EXPECT_EQ(full->back(), (PlanEntry{0, 100000}));
    // A to-coda leading back to a coda before it makes the walk circle.
    EXPECT_EQ(plan_of({sound("coda=\"c\""), sound("tocoda=\"c\" dacapo=\"yes\"")}),
              "MusicXML navigation expansion exceeded 100000 measures");
}

TEST(musicxml_repeats_limits, MarksOfLaterPartsAndTimewise) {
    // The second part's repeat plays no part; its measures follow the plan.
    const std::string doc = partwise({measure(note('C', 4, 480)) + measure(note('D', 4, 480)),
                                      measure(std::string(kForward) + note('E', 4, 480)) +
                                          measure(std::string(kBackward) + note('F', 4, 480))});
    const auto plan = musicxml_playback_plan(doc);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(*plan, (std::vector<PlanEntry>{{0, 1}, {1, 1}}));

    const auto timewise = import_musicxml(bytes_of(
        "<score-timewise><measure number=\"1\"><part id=\"P1\"/></measure></score-timewise>"));
    ASSERT_FALSE(timewise.has_value());
    EXPECT_EQ(timewise.error(), IoError::failed("MusicXML timewise scores are not supported"));
}

// The first part sets the plan, here 0:1 1:1 0:2 1:2. The second part has no measure 1 to play,
// and the import fails as a whole instead of filling the gap.
TEST(musicxml_repeats_limits, MissingMeasureOfALaterPart) {
    const std::string doc =
        partwise({measure(std::string(kForward)) + measure(std::string(kBackward)),
                  measure(note('C', 4, 480))});
    const auto imported = import_musicxml(bytes_of(doc));
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(),
              IoError::failed("MusicXML navigation references a missing measure"));
}

// The plan refers to measures by index, so a self-closed measure must count in the planner and the
// importer alike, or index 2 would miss the E. It takes no time: C starts at 0, E at 480, and the
// second pass repeats both from 960.
TEST(musicxml_repeats_limits, EmptyMeasureKeepsPlanAndMeasuresAligned) {
    const std::string doc =
        partwise({measure(std::string(kForward) + note('C', 4, 480)) + "<measure number=\"2\"/>" +
                  measure(note('E', 4, 480) + std::string(kBackward))});
    const auto plan = musicxml_playback_plan(doc);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->size(), 6U);
    const auto imported = import_musicxml(bytes_of(doc));
    ASSERT_TRUE(imported.has_value());
    std::vector<std::pair<std::uint32_t, int>> notes;
    for (const score::Note& n : imported->document.notes) {
        notes.emplace_back(n.start_tick, n.midi);
    }
    EXPECT_EQ(notes, (std::vector<std::pair<std::uint32_t, int>>{
                         {0, 60}, {480, 64}, {960, 60}, {1440, 64}}));
}

// A 10 KB measure under times="99999" stops at the event cap, inside a
// child process whose memory is capped at 512 MiB.
constexpr std::size_t kChildMemoryMiB = 512;
// The child's exit status when its checks passed: a filter that matched no
// test would exit with 0.
constexpr int kChildPassed = 42;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(musicxml_repeats_limits, DISABLED_ChildEventCap) {
    // AddressSanitizer reserves far more address space than 512 MiB for its shadow memory, so
    // RLIMIT_AS would break it; in such a build the parent limits resident memory through
    // ASAN_OPTIONS instead.
    if (!kSanitized) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = kChildMemoryMiB * 1024 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    std::string content = note('C', 4, 480, "<lyric><text>la</text></lyric>");
    while (content.size() < std::size_t{10} * 1024) {
        content += "<direction><direction-type><words>words</words></direction-type></direction>";
    }
    // 99999 passes stay below the cap of 100000 measures, so the event cap must be what stops the
    // import. That takes at least 51 events per pass: 50 x 99999 is 4999950, still under 5000000.
    const std::string doc =
        partwise({measure(std::string(kForward) + content + backward("99999"))});
    const auto imported = import_musicxml(bytes_of(doc));
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(),
              IoError::failed("MusicXML navigation expansion exceeded 5000000 events"));
    // A failed ASSERT has returned before this line, so kChildPassed is reported only when the
    // checks above all ran and held.
    _exit(HasFailure() ? 1 : kChildPassed);
}

TEST(musicxml_repeats_limits, EventCapInAMemoryCappedChild) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must not leave this block, or two processes would go on running the remaining
    // tests. execl returns only on failure, and _exit(127) then ends the child with a failing
    // status.
    if (child == 0) {
        if (kSanitized) {
            const std::string options =
                "hard_rss_limit_mb=" + std::to_string(kChildMemoryMiB) + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
              "--gtest_filter=musicxml_repeats_limits.DISABLED_ChildEventCap", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is checked first
    // and reported as such.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kChildPassed);
}

}  // namespace
}  // namespace velmora::im_export::musicxml
