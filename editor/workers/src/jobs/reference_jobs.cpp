// The Filesystem lane's reference voices: a recording stored as the
// reference clip of a channel's track in the saved project, the one file
// every reader takes it from (the workspace holds none), and a voice
// deleted. A deleted voice's recording stays in the project, for an Undo to
// sing again; the first save that no undo step casts it in deletes it
// (document_jobs.cpp). Each step opens its own store and closes it before a
// document is saved, which opens its own.

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/kind_handlers.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/note.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/records.hpp"
#include "velmora/workers/dialog_pick.hpp"

namespace velmora::workers::jobs {

namespace {

using store::AudioRole;
using store::ProjectStore;

const score::ScoreDocument& document_of(const DocumentSnapshot& snapshot) {
    static const score::ScoreDocument empty;
    return snapshot ? *snapshot : empty;
}

std::string track_of(std::uint8_t channel) {
    return score::voice_track_id(score::MidiChannel{channel});
}

// The recording's file stem when it is UTF-8 and not blank, trimmed.
std::string voice_name(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    if (base::is_valid_utf8(stem)) {
        const std::string_view trimmed = base::trim(stem);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return "Reference";
}

// Stores the recording as the track's only reference clip: the application
// imports only onto a channel that neither the document nor an undo step
// casts as a recording, so a clip found there is one no voice sings any
// more. Answers the new clip's id.
store::StoreResult<std::string> replace_reference(const ProjectStore& store,
                                                  std::string_view track_id,
                                                  const std::filesystem::path& file,
                                                  std::string_view metadata) {
    if (auto removed = store.remove_audio_for_track(track_id, AudioRole::Reference); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return store.import_reference(track_id, file, metadata);
}

// Removes the clip this import added from the project when it exists,
// ignoring every failure: the cleaning after a failed save.
void forget_reference(const std::filesystem::path& path, std::string_view audio_id) {
    if (auto store = ProjectStore::open_existing(path)) {
        (void)store->remove_audio(audio_id);
        (void)store->checkpoint();
    }
}

// Saves the document into the project file, checked against and recorded in
// the editor's identity of it when the job has one.
std::expected<std::uint64_t, project::ProjectError> save_known(const ReferenceVoiceInput& job,
                                                               const score::ScoreDocument& doc) {
    if (!job.known) {
        return project::save_with_settings(job.project, doc, job.settings);
    }
    return project::save_known_project_file(job.project, doc, job.settings, *job.known);
}

}  // namespace

IoResult import_reference(const ImportReference& job, const JobRun& run) {
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return Failed{"Import reference: no file dialogs in this process"};
    }
    const auto file = host->pick_file(DialogPick::fixed(FixedDialog::ImportReference));
    if (!file || run.cancel_requested()) {
        return Cancelled{};
    }
    const std::string track_id = track_of(job.channel);
    std::string audio_id;
    {
        // The project file must still be the one the editor opened before a
        // clip goes into it.
        const std::optional<project::ProjectIdentity> expected =
            job.known ? job.known->get() : std::nullopt;
        auto project = project::open_project_to_write(job.project, expected);
        if (!project) {
            return Failed{fmt::format("{}: {}", expected ? "Import reference" : "Open project",
                                      project.error().display())};
        }
        track::ReferenceSettings reference;
        reference.source_path = base::path_text(*file);
        auto metadata = reference.to_ron_string();
        if (!metadata) {
            return Failed{fmt::format("Reference metadata: {}", metadata.error().to_string())};
        }
        auto stored = replace_reference(*project, track_id, *file, *metadata);
        if (!stored) {
            return Failed{fmt::format("Import reference: {}", stored.error().display())};
        }
        audio_id = std::move(*stored);
    }

    auto document = std::make_shared<score::ScoreDocument>(document_of(job.document));
    document->cast_mut(score::MidiChannel{job.channel}) =
        score::VocalCast::reference_audio(voice_name(*file));
    if (auto saved = save_known(job, *document); !saved) {
        forget_reference(job.project, audio_id);
        return Failed{fmt::format("Save imported reference voice: {}", saved.error().display())};
    }
    // The workspace the engine renders from takes the document alone; a
    // failure here leaves the clip and the saved project as they are.
    if (auto synced = project::save_with_settings(job.workspace, *document, job.settings);
        !synced) {
        return Failed{
            fmt::format("Sync imported reference workspace: {}", synced.error().display())};
    }
    return ReferenceImported{*file, std::move(document), job.channel};
}

IoResult delete_reference_voice(DeleteReferenceVoice job, const JobRun& /*run*/) {
    DocumentSnapshot document =
        job.document ? std::move(job.document) : std::make_shared<const score::ScoreDocument>();
    if (auto saved = save_known(job, *document); !saved) {
        return Failed{fmt::format("Save deleted reference voice: {}", saved.error().display())};
    }
    return ReferenceDeleted{std::move(document), job.channel};
}

}  // namespace velmora::workers::jobs
