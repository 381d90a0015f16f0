/*
 * Plans a voice and writes the result as label text, one line per engine row. plan_active_voice
 * finds a module for the active channel's cast, gives it the parameters stored for it and calls
 * export_labels, which compiles the score and formats each row twice, once with the bare phoneme
 * and once with its full context. An error at any step is returned in place of partial labels.
 */
#include "velmora/surface/label_export.hpp"

#include <fmt/format.h>

#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/surface/authored_track.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::surface {

namespace {

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::expected<LabelExport, PlanError> SorvaneNozzle::export_labels(
    const score::ScoreDocument& doc, score::MidiChannel channel) const {
    VELMORA_TRY(const CompiledTrack compiled, compile_score(doc, channel));
    LabelExport out;
    const std::vector<language::EngineRow>& rows = compiled.engine_score.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const language::EngineRow& row = rows[i];
        const std::string context = row.contexts.serialize();
        // A break inside a field would split one row over two lines, so the whole export fails
        // instead.
        if (has_line_break(row.phoneme) || has_line_break(context)) {
            return std::unexpected(
                PlanError::other(fmt::format("label export: engine row {} holds a line break", i)));
        }
        out.monophone_labels +=
            fmt::format("{} {} {}\n", row.start_100ns, row.end_100ns, row.phoneme);
        out.full_context_labels +=
            fmt::format("{} {} {}\n", row.start_100ns, row.end_100ns, context);
    }
    // Diagnostics of a successful compile travel with the labels and don't fail the export.
    for (const language::Diagnostic& diagnostic : compiled.engine_score.diagnostics) {
        out.diagnostic_messages.push_back(diagnostic.message);
    }
    out.row_count = rows.size();
    return out;
}

std::expected<LabelExport, PlanError> plan_active_voice(const std::filesystem::path& plugins_dir,
                                                        const score::ScoreDocument& doc) {
    const score::MidiChannel channel = doc.active_channel;
    const score::VocalCast& cast = channel_cast(doc, channel);
    // An id that is blank after trimming counts as unset, and the cast's language chooses the
    // module.
    VELMORA_TRY(SorvaneNozzle nozzle,
                base::trim(cast.language_plugin_id).empty()
                    ? SorvaneNozzle::discover_for_language(plugins_dir, cast.language)
                    : SorvaneNozzle::discover_for_plugin(plugins_dir, cast.language_plugin_id));
    // Looked up by the id of the module found, since the cast's own may be blank. This must come
    // before export_labels, which plans with them.
    if (const auto stored = cast.plugin_parameters.find(nozzle.plugin_id);
        stored != cast.plugin_parameters.end()) {
        nozzle.parameters = stored->second;
    }
    return nozzle.export_labels(doc, channel);
}

std::expected<LabelExport, PlanError> plan_active_voice(const score::ScoreDocument& doc) {
    return plan_active_voice(paths::AppPaths::discover().plugins_dir(), doc);
}

}  // namespace velmora::surface
