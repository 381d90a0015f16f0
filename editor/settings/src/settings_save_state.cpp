/*
 * Decides when the live settings need writing and follows each write from hand-off to result.
 * decide() only proposes a copy; the caller reports back through accepted(), saved(), failed() and
 * task_ended(), and those calls set the state that the next decide() reads. A failure delays the
 * next proposal, and equal failure texts in a row are folded into one counted line.
 */
#include "velmora/settings/settings_save_state.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace velmora::settings {

namespace {

constexpr std::chrono::seconds first_wait{1};
constexpr std::chrono::seconds longest_wait{30};

}  // namespace

SettingsSaveState::SettingsSaveState(AppSettings saved) : saved_(std::move(saved)) {}

std::optional<AppSettings> SettingsSaveState::decide(const AppSettings& live,
                                                     Clock::time_point now) {
    if (live == saved_) {
        requested_ = false;
        return std::nullopt;
    }
    if (!live.autosave && !requested_) {
        return std::nullopt;
    }
    if (pending_ && pending_->copy == live) {
        return std::nullopt;
    }
    if (retry_at_ && now < *retry_at_) {
        return std::nullopt;
    }
    return live;
}

void SettingsSaveState::accepted(SaveTaskId task, AppSettings copy) {
    pending_ = PendingSettingsSave{task, std::move(copy)};
    requested_ = false;
}

std::optional<std::string> SettingsSaveState::saved(const AppSettings& written,
                                                    const AppSettings& live) {
    saved_ = written;
    // An edit made during the write leaves live ahead of the file, so it is requested again even
    // with autosave off.
    if (!(written == live)) {
        requested_ = true;
    }
    retry_at_.reset();
    consecutive_failures_ = 0;
    return end_failure_run();
}

void SettingsSaveState::task_ended(SaveTaskId task, bool with_saved_result) {
    // The late end of a superseded task must not clear the newer pending copy.
    if (!pending_ || pending_->task != task) {
        return;
    }
    pending_.reset();
    if (!with_saved_result) {
        requested_ = true;
    }
}

SaveFailureReport SettingsSaveState::failed(std::string_view text, Clock::time_point now) {
    SaveFailureReport report;
    if (last_failure_ && text == *last_failure_) {
        ++repeats_;
    } else {
        report.repeated = end_failure_run();
        last_failure_ = std::string(text);
        report.report = true;
    }
    // The shift uses the count before this failure, so the waits run 1, 2, 4, 8 and 16 s, then 32
    // s cut to 30. Capping the exponent at 5 keeps the shift defined however long the failures
    // last.
    const auto wait = std::min<std::chrono::seconds>(
        longest_wait, first_wait * (std::uint64_t{1} << std::min(consecutive_failures_, 5u)));
    ++consecutive_failures_;
    retry_at_ = now + wait;
    return report;
}

void SettingsSaveState::request_save() {
    requested_ = true;
    retry_at_.reset();
    consecutive_failures_ = 0;
}

std::optional<std::string> SettingsSaveState::end_failure_run() {
    std::optional<std::string> line;
    if (last_failure_ && repeats_ > 0) {
        line = fmt::format("{} (repeated {} times)", *last_failure_, repeats_);
    }
    last_failure_.reset();
    repeats_ = 0;
    return line;
}

}  // namespace velmora::settings
