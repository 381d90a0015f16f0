#pragma once

// A dialog host that answers from a script, in order, and records every call.
// Safe to call from a lane thread while the test thread reads the calls.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/workers/worker_host.hpp"

namespace velmora::workers::testing {

// One scripted answer: a dialog takes `path` (none: dismissed), the
// OK/Cancel box takes `ok`. Calls beyond the script are dismissed.
struct FakeAnswer {
    std::optional<std::filesystem::path> path;
    bool ok = false;

    static FakeAnswer chosen(std::filesystem::path p) { return {std::move(p), true}; }
    static FakeAnswer dismissed() { return {std::nullopt, false}; }
    static FakeAnswer confirmed(bool ok) { return {std::nullopt, ok}; }
};

struct HostCall {
    enum class Kind { PickFile, SaveFile, PickFolder, Confirm };

    Kind kind = Kind::PickFile;
    DialogPick pick;       // PickFile, SaveFile
    std::string proposed;  // SaveFile
    std::string title;     // Confirm
    std::string text;      // Confirm

    bool operator==(const HostCall&) const = default;
};

class FakeWorkerHost final : public WorkerHost {
  public:
    explicit FakeWorkerHost(std::vector<FakeAnswer> script = {});

    std::optional<std::filesystem::path> pick_file(const DialogPick& pick) override;
    std::optional<std::filesystem::path> save_file(const DialogPick& pick,
                                                   std::string_view proposed) override;
    std::optional<std::filesystem::path> pick_folder() override;
    bool confirm(std::string_view title, std::string_view text) override;

    [[nodiscard]] std::vector<HostCall> calls() const;

  private:
    FakeAnswer answer(HostCall call);

    mutable std::mutex mutex_;
    std::vector<FakeAnswer> script_;
    std::size_t next_ = 0;
    std::vector<HostCall> calls_;
};

}  // namespace velmora::workers::testing
