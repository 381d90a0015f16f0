/*
 * Turns the state of the import dialog into an ImportScore request and resolves cast ids to
 * catalog models. One lookup serves both uses: the text shown for a chosen cast and the cast name
 * sent with the request.
 */
#include "velmora/main_window/import_request.hpp"

#include <fmt/format.h>

#include "velmora/base/text.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::main_window {

// The catalog stores model ids, so each is converted to a cast id before the comparison, and the
// first match wins. The result points into the catalog and is null when nothing matches.
const models::ModelMetadata* model_of_cast(std::string_view cast_id,
                                           const models::ModelCatalog& catalog) {
    for (const models::ModelMetadata& model : catalog.models) {
        if (score::voices::cast_id_from_model_id(model.id) == cast_id) {
            return &model;
        }
    }
    return nullptr;
}

std::string cast_closed_text(std::string_view cast_id, const models::ModelCatalog& catalog,
                             settings::ModelNameMode mode) {
    if (const models::ModelMetadata* model = model_of_cast(cast_id, catalog)) {
        return models::model_display_text(*model, mode);
    }
    // Reached only when no model matches, so an id such as "abc" reads "abc (custom)".
    if (base::is_blank(cast_id)) {
        return "(unassigned)";
    }
    return fmt::format("{} (custom)", cast_id);
}

workers::ImportScore build_import_request(const app_state::ImportDialogState& state,
                                          const models::ModelCatalog& catalog,
                                          settings::ModelNameMode name_mode) {
    im_export::ImportOptions options{
        .language = std::nullopt,
        .cast_id = std::nullopt,
        .cast_name = std::nullopt,
        .hint = state.format,
        .source_channel = state.source_channel,
        .target_channel = std::nullopt,
        .auto_slur_melisma = state.auto_slur,
        .filter_unvoiced_notes = state.filter_unvoiced,
        .unroll_lyrics = state.unroll_lyrics,
    };
    // An id that matches no model is still sent, but then cast_name stays unset. An empty id
    // leaves cast_id unset.
    if (!state.cast_id.empty()) {
        options.cast_id = state.cast_id;
    }
    if (const models::ModelMetadata* model = model_of_cast(state.cast_id, catalog)) {
        options.cast_name = models::model_display_text(*model, name_mode);
    }
    // The destination counts only together with a source channel; without one, the value held by
    // the dialog is not sent.
    if (state.source_channel) {
        options.target_channel = state.destination_channel;
    }
    return workers::ImportScore{
        .path = state.path,
        .formats = {},
        .options = std::move(options),
        .bytes = state.bytes,
    };
}

}  // namespace velmora::main_window
