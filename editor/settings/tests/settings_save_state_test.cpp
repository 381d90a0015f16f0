/*
 * Exercises the save bookkeeping of the settings record without a disk, a thread or a sleep: the
 * tests play the frame loop and the save job by hand. A frame calls decide with the current record
 * and a time; a returned copy is submitted, then confirmed with accepted and a task id, or given
 * up with refused. The job's result comes back through saved or failed, followed by task_ended
 * with the same id. Each test builds its own state, so none depends on another.
 */
#include "velmora/settings/settings_save_state.hpp"

#include <gtest/gtest.h>

namespace velmora::settings {
namespace {

using namespace std::chrono_literals;
using Clock = SettingsSaveState::Clock;

const paths::AppPaths test_paths = paths::AppPaths::portable("/opt/v", "/velmora-test/data");
// Every time is an offset from this fixed point and is passed in, so waits of many seconds are
// checked instantly and to the millisecond.
const Clock::time_point t0{};

// Records built here differ only in audio_host, so two with the same host compare equal and two
// with different hosts count as a change.
AppSettings with_host(std::string host) {
    AppSettings s = defaults_for(test_paths, 8);
    s.audio_host = std::move(host);
    return s;
}

TEST(SettingsSave, AutosaveWritesEachChangeOnce) {
    const AppSettings a = with_host("A");
    SettingsSaveState state(a);
    EXPECT_EQ(state.decide(a, t0), std::nullopt);

    const AppSettings b = with_host("B");
    auto copy = state.decide(b, t0);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, b);
    state.accepted(1, *copy);
    EXPECT_EQ(state.decide(b, t0), std::nullopt);  // the pending job writes it already

    // The first argument is the record the job wrote, the second the record as it is now; equal
    // ones leave nothing more to save.
    EXPECT_EQ(state.saved(b, b), std::nullopt);
    state.task_ended(1, true);
    EXPECT_EQ(state.saved_copy(), b);
    EXPECT_FALSE(state.pending().has_value());
    EXPECT_FALSE(state.requested());
    EXPECT_EQ(state.decide(b, t0), std::nullopt);
}

TEST(SettingsSave, AutosaveOffWaitsForARequest) {
    AppSettings a = with_host("A");
    a.autosave = false;
    SettingsSaveState state(a);
    AppSettings b = a;
    b.audio_host = "B";
    EXPECT_EQ(state.decide(b, t0), std::nullopt);
    // Asked twice so that a first refusal to save is shown not to turn into a save on the next
    // frame.
    EXPECT_EQ(state.decide(b, t0), std::nullopt);
    state.request_save();
    auto copy = state.decide(b, t0);
    ASSERT_TRUE(copy.has_value());
    state.accepted(7, *copy);
    EXPECT_FALSE(state.requested());
    EXPECT_EQ(state.decide(b, t0), std::nullopt);

    // A request while the record equals the saved copy is simply dropped.
    SettingsSaveState idle(a);
    idle.request_save();
    EXPECT_EQ(idle.decide(a, t0), std::nullopt);
    EXPECT_FALSE(idle.requested());
}

TEST(SettingsSave, RefusedSubmissionIsRetriedNextFrame) {
    SettingsSaveState state(with_host("A"));
    const AppSettings b = with_host("B");
    ASSERT_TRUE(state.decide(b, t0).has_value());
    state.refused();
    // One 16 ms frame later is enough: a refusal starts no back-off, unlike a failed write, which
    // waits at least 1 s.
    EXPECT_TRUE(state.decide(b, t0 + 16ms).has_value());
}

// A, then B saved, then back to A before B's save reports: B is in the file,
// so A must be written again.
TEST(SettingsSave, UndoneChangeIsWrittenAgain) {
    const AppSettings a = with_host("A");
    const AppSettings b = with_host("B");
    SettingsSaveState state(a);
    state.accepted(1, *state.decide(b, t0));
    EXPECT_EQ(state.decide(a, t0), std::nullopt);  // equal to the saved copy, for now

    // The file now holds B while the current record is A, so this call itself must raise the
    // request that the next decide answers.
    EXPECT_EQ(state.saved(b, a), std::nullopt);
    state.task_ended(1, true);
    EXPECT_EQ(state.saved_copy(), b);
    EXPECT_TRUE(state.requested());
    auto copy = state.decide(a, t0);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, a);
}

TEST(SettingsSave, ChangeDuringASaveIsSavedToo) {
    SettingsSaveState state(with_host("A"));
    const AppSettings b = with_host("B");
    const AppSettings c = with_host("C");
    state.accepted(1, *state.decide(b, t0));
    auto copy = state.decide(c, t0);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, c);
    state.accepted(2, *copy);

    // The lane replaced the waiting job 1; its end changes nothing.
    state.task_ended(1, false);
    ASSERT_TRUE(state.pending().has_value());
    EXPECT_EQ(state.pending()->task, 2u);
    EXPECT_FALSE(state.requested());

    EXPECT_EQ(state.saved(c, c), std::nullopt);
    state.task_ended(2, true);
    EXPECT_EQ(state.decide(c, t0), std::nullopt);
}

TEST(SettingsSave, FailuresBackOffAndAreReportedOnce) {
    SettingsSaveState state(with_host("A"));
    const AppSettings b = with_host("B");
    const std::string text = "Save settings: open /c/settings.ron: Permission denied";
    Clock::time_point now = t0;
    SaveTaskId task = 0;
    // The wait doubles per consecutive failure and is capped: 16 s would become 32 s, so it stays
    // at 30 s. The attempts fall at 0, 1, 3, 7, 15, 31 and 61 s, and the loop leaves now at 91 s.
    const std::chrono::seconds waits[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        auto copy = state.decide(b, now);
        ASSERT_TRUE(copy.has_value());
        state.accepted(++task, *copy);
        const SaveFailureReport report = state.failed(text, now);
        EXPECT_EQ(report.report, i == 0);
        EXPECT_EQ(report.repeated, std::nullopt);
        state.task_ended(task, false);
        EXPECT_TRUE(state.requested());
        // One millisecond early still gives nothing; the next pass asks at exactly the end of the
        // wait and must get a copy.
        EXPECT_EQ(state.decide(b, now + waits[i] - 1ms), std::nullopt);
        now += waits[i];
    }
    // A different failure ends the run of identical ones.
    ASSERT_TRUE(state.decide(b, now).has_value());
    state.accepted(++task, b);
    const SaveFailureReport other = state.failed("Save settings: disk full", now);
    EXPECT_TRUE(other.report);
    // Seven identical failures: the first was reported, the other six were only counted, and that
    // count comes out once the text changes.
    EXPECT_EQ(other.repeated, text + " (repeated 6 times)");
    state.task_ended(task, false);

    // A repeat of the new failure, then a success, ends that run as well.
    now += 30s;
    state.accepted(++task, *state.decide(b, now));
    EXPECT_FALSE(state.failed("Save settings: disk full", now).report);
    state.task_ended(task, false);
    now += 30s;
    state.accepted(++task, *state.decide(b, now));
    // A success has no failure report to carry the count, so saved returns the closing line
    // itself.
    EXPECT_EQ(state.saved(b, b), "Save settings: disk full (repeated 1 times)");
    state.task_ended(task, true);
    EXPECT_EQ(state.retry_at(), std::nullopt);

    // After the success the next failure waits 1 s again.
    const AppSettings c = with_host("C");
    state.accepted(++task, *state.decide(c, now));
    EXPECT_TRUE(state.failed(text, now).report);
    state.task_ended(task, false);
    EXPECT_EQ(state.retry_at(), now + 1s);
}

TEST(SettingsSave, ExplicitRequestSkipsTheWait) {
    SettingsSaveState state(with_host("A"));
    const AppSettings b = with_host("B");
    state.accepted(1, *state.decide(b, t0));
    (void)state.failed("Save settings: no space", t0);
    state.task_ended(1, false);
    EXPECT_EQ(state.decide(b, t0 + 100ms), std::nullopt);
    state.request_save();
    // Only 100 ms of the 1 s wait have passed, so the copy can come only from the explicit
    // request.
    EXPECT_TRUE(state.decide(b, t0 + 100ms).has_value());
}

}  // namespace
}  // namespace velmora::settings
