#pragma once

#include <string>
#include <variant>

#include "velmora/app_state/import_dialog_state.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/workers/types/io_job.hpp"

namespace velmora::main_window {

// The score import dialog's outcome of one frame: Cancel, or Import with the
// job that imports the file.
struct ImportCancelled {
    bool operator==(const ImportCancelled&) const = default;
};
using ImportDialogAction = std::variant<ImportCancelled, workers::ImportScore>;

// The first catalogue model whose cast id (voices::cast_id_from_model_id of
// its id) equals `cast_id`; null when none does.
[[nodiscard]] const models::ModelMetadata* model_of_cast(std::string_view cast_id,
                                                         const models::ModelCatalog& catalog);

// The closed text of the import dialog's "Cast" drop-down: the display name
// of the model of `cast_id`, else "(unassigned)" for an empty or white-space
// id, else "{} (custom)" with the id as it is.
[[nodiscard]] std::string cast_closed_text(std::string_view cast_id,
                                           const models::ModelCatalog& catalog,
                                           settings::ModelNameMode mode);

// The "Import score" job of the dialog's state, without the plugin formats:
// the path, the same byte buffer, and the options the state chose. The
// target channel is set only when a single source channel is chosen.
[[nodiscard]] workers::ImportScore build_import_request(const app_state::ImportDialogState& state,
                                                        const models::ModelCatalog& catalog,
                                                        settings::ModelNameMode name_mode);

}  // namespace velmora::main_window
