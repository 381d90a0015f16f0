#pragma once

// The file dialogs and the OK/Cancel box that jobs open from their own lane
// thread: the job blocks until the user answers while the window goes on.
// The dialogs have no owner window, no title (but the box) and no start
// folder. A dismissed dialog gives nothing; there is no other failure.

#include <filesystem>
#include <optional>
#include <string_view>

#include "velmora/workers/dialog_pick.hpp"

namespace velmora::workers {

class WorkerHost {
  public:
    virtual ~WorkerHost() = default;

    // The open-file dialog with the filters in list order.
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_file(
        const DialogPick& pick) = 0;

    // The save-file dialog, its name box holding `proposed`.
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_file(
        const DialogPick& pick, std::string_view proposed) = 0;

    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder() = 0;

    // True only when the user chose OK.
    [[nodiscard]] virtual bool confirm(std::string_view title, std::string_view text) = 0;
};

}  // namespace velmora::workers
