/*
 * Implements the four dialog calls as thin wrappers that describe themselves as a HostCall, pass
 * it to answer(), and take from the reply only the part they need: the path, or the flag for
 * confirm().
 */
#include "velmora/workers/testing/fake_worker_host.hpp"

#include <utility>

namespace velmora::workers::testing {

FakeWorkerHost::FakeWorkerHost(std::vector<FakeAnswer> script) : script_(std::move(script)) {}

// Recording and advancing happen under one lock, so calls_[i] is the call that received
// script_[i]. Calls past the end are still recorded.
FakeAnswer FakeWorkerHost::answer(HostCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (next_ >= script_.size()) {
        return FakeAnswer::dismissed();
    }
    return script_[next_++];
}

std::optional<std::filesystem::path> FakeWorkerHost::pick_file(const DialogPick& pick) {
    return answer({HostCall::Kind::PickFile, pick, {}, {}, {}}).path;
}

std::optional<std::filesystem::path> FakeWorkerHost::save_file(const DialogPick& pick,
                                                               std::string_view proposed) {
    return answer({HostCall::Kind::SaveFile, pick, std::string(proposed), {}, {}}).path;
}

std::optional<std::filesystem::path> FakeWorkerHost::pick_folder() {
    return answer({HostCall::Kind::PickFolder, {}, {}, {}, {}}).path;
}

bool FakeWorkerHost::confirm(std::string_view title, std::string_view text) {
    return answer({HostCall::Kind::Confirm, {}, {}, std::string(title), std::string(text)}).ok;
}

// Returns a copy made under the lock, which later calls cannot change.
std::vector<HostCall> FakeWorkerHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace velmora::workers::testing
