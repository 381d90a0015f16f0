#pragma once

// The dialogs through the zenity program, run from an argument array on the
// calling thread. Exit 0 answers with its standard output, less the final
// line feed; any other exit is a dismissal, and so is a program that cannot
// be started, which also logs a warning.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/workers/worker_host.hpp"

namespace velmora::workers {

class ZenityHost final : public WorkerHost {
  public:
    // `environment`: the helper's whole environment, "NAME=VALUE" entries.
    ZenityHost(std::filesystem::path program, std::vector<std::string> environment);

    // "zenity" on PATH with this process's environment.
    [[nodiscard]] static ZenityHost system();

    std::optional<std::filesystem::path> pick_file(const DialogPick& pick) override;
    std::optional<std::filesystem::path> save_file(const DialogPick& pick,
                                                   std::string_view proposed) override;
    std::optional<std::filesystem::path> pick_folder() override;
    bool confirm(std::string_view title, std::string_view text) override;

  private:
    // The helper's standard output when it exits 0.
    std::optional<std::string> run(const std::vector<std::string>& arguments) const;

    std::filesystem::path program_;
    std::vector<std::string> environment_;
};

}  // namespace velmora::workers
