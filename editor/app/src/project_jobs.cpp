// The jobs that write the document out: the project save, the label export
// and the score exports.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/menu_texts.hpp"

namespace velmora::app {

// True means the save job was accepted, not that the file is written; answer_pending_action waits
// on this answer.
bool VelmoraApp::save_project(bool save_as) {
    // Metadata only: no undo step, and the unsaved mark stays as it is.
    score::ScoreDocument& doc = make_document_unique();
    // The lyrics text is kept outside the document, so it is copied in before the snapshot goes to
    // the job.
    doc.meta.batch_lyrics = lyrics_text;
    // A name already there is kept, whichever program wrote it.
    if (doc.meta.created_with.empty()) {
        doc.meta.created_with = "velmora";
    }
    // Without a project path a plain save is also labelled as "Save as…"; the job still gets
    // save_as unchanged, along with the empty path.
    const char* label = save_as || !project_path ? "Save as…" : "Saving…";
    return submit_io(
               workers::SaveProject{doc.name + ".velmora", vocal_render_settings(), project_path,
                                    document, save_as, project_identity, kept_reference_channels()},
               label)
        .has_value();
}

void VelmoraApp::export_labels() {
    render_progress.set_progress(0.1F, "plan engine", services_.platform.clock.steady_now());
    // The job counts voices from one: active channel 0 is exported as voice 1, channel 15 as voice
    // 16.
    const auto voice = static_cast<std::uint8_t>(document->active_channel.value + 1);
    submit_io(workers::ExportLabels{document->name, document, voice, project_path},
              "Exporting labels…");
}

void VelmoraApp::export_score(im_export::FormatHint hint, std::string label,
                              std::string extension) {
    // The proposed name and the progress text are built first, because the job then takes the
    // extensions and the label by move.
    std::vector<std::string> extensions = {std::move(extension)};
    std::string file_name = main_window::proposed_export_name(document->name, extensions);
    const std::string progress = fmt::format("Exporting {}…", label);
    (void)submit_io(workers::ExportPluginFormat{.hint = std::move(hint),
                                                .label = std::move(label),
                                                .extensions = std::move(extensions),
                                                .file_name = std::move(file_name),
                                                .formats = plugin_io_formats,
                                                .document = document,
                                                .project_path = project_path},
                    progress);
}

}  // namespace velmora::app
