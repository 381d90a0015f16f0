#pragma once

// When the live settings must be written again: the application core keeps
// one SettingsSaveState, asks decide() once per frame and hands it what
// becomes of the "Save settings" jobs it submits.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/settings/app_settings.hpp"

namespace velmora::settings {

using SaveTaskId = std::uint64_t;

struct PendingSettingsSave {
    SaveTaskId task = 0;
    AppSettings copy;  // what that job writes
};

// What to report after a failed save.
struct SaveFailureReport {
    // The first of a run of identical failures: shown and logged as any job
    // failure. The repeats are only counted.
    bool report = false;
    // A run of identical failures that this one ended: the Warn line
    // "{text} (repeated {n} times)", when it had repeats.
    std::optional<std::string> repeated;
};

class SettingsSaveState {
  public:
    using Clock = std::chrono::steady_clock;

    // The loaded settings, which the file is taken to hold.
    explicit SettingsSaveState(AppSettings saved);

    // Once per frame:
    // 1. live equal to the saved copy: the request is cleared; nothing to do;
    // 2. autosave off and no request: nothing;
    // 3. a pending job writing an equal copy: nothing;
    // 4. waiting after a failure (until retry_at()): nothing;
    // 5. otherwise a copy of live to submit.
    [[nodiscard]] std::optional<AppSettings> decide(const AppSettings& live, Clock::time_point now);

    // The submission of that copy was accepted as `task`: it is the pending
    // save, and the request is served.
    void accepted(SaveTaskId task, AppSettings copy);
    // It was refused: nothing changes, so the next frame tries again.
    void refused() {}

    // A settings-saved result: the written copy is what the file holds now,
    // and when the live settings differ from it (a change, or a change undone
    // while it was written) a save is requested. A success ends a run of
    // failures (the returned Warn line, when it had repeats) and the wait.
    [[nodiscard]] std::optional<std::string> saved(const AppSettings& written,
                                                   const AppSettings& live);

    // A task ended, in any way. The pending save's task clears it, and when it
    // did not end with a settings-saved result a save is requested. Other
    // tasks (an older one the lane replaced) change nothing.
    void task_ended(SaveTaskId task, bool with_saved_result);

    // A failure result with its text: the next attempt waits 1 s, doubling
    // with every further consecutive failure up to 30 s.
    [[nodiscard]] SaveFailureReport failed(std::string_view text, Clock::time_point now);
    [[nodiscard]] SaveFailureReport failed(std::string_view text) {
        return failed(text, Clock::now());
    }

    // The dialog's Save, Close and Reset: write even with autosave off, and
    // without waiting for an earlier failure's back-off.
    void request_save();

    const AppSettings& saved_copy() const { return saved_; }
    const std::optional<PendingSettingsSave>& pending() const { return pending_; }
    bool requested() const { return requested_; }
    std::optional<Clock::time_point> retry_at() const { return retry_at_; }

  private:
    std::optional<std::string> end_failure_run();

    AppSettings saved_;
    std::optional<PendingSettingsSave> pending_;
    bool requested_ = false;

    std::optional<Clock::time_point> retry_at_;
    unsigned consecutive_failures_ = 0;
    std::optional<std::string> last_failure_;  // the text of the current run
    std::uint64_t repeats_ = 0;
};

}  // namespace velmora::settings
