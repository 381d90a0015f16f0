#pragma once

// The project unit: `.velmora` project files opened (a pending migration saved at once; a file the
// user named only when it exists, `open_existing`) and saved,
// a save into the user's file checked against the identity it was read or committed at
// (`ProjectIdentity`, `KnownIdentity`), legacy RON and JSON documents converted beside them (this
// header); the document staged into one
// manual snapshot with each voice's definition and its "phone_plan" and "engine_score" cache rows
// (staging.hpp: the voices prepared side by side, `StagingOptions`), planning only the voices
// whose inputs changed since the process's earlier saves
// (`RenderSourceMemo`, render_source_memo.hpp); one channel prepared for rendering through its
// language module: the definition, the model folder (`canonical_model_path`, a cast's
// `cast_model_folder`), the pitch-expression payload, the post-pitch layers and the timed phone
// events (render_source.hpp, render_phone_events.hpp); the render settings
// (`VocalRenderSettings`, render_settings.hpp) and their error (`ProjectError`, error.hpp), with
// the text of a failed open (`open_failure_text`).
//
// The editor's one road between files and the score. A project file is the
// SQLite project container with the extension "velmora" (any ASCII case);
// every other file is a legacy single-file document (RON or JSON), converted
// into a new project file beside it when opened. Each call opens its own
// store and closes it before returning.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::project {

// Which project a file holds, and the committed snapshot it was at when it
// was read or committed: what a later save into the user's file checks.
struct ProjectIdentity {
    std::string project_id;  // the store's "project_id", made with the file
    std::optional<std::int64_t> committed_snapshot_id;

    bool operator==(const ProjectIdentity&) const = default;
};

struct OpenedProject {
    // The project file: the path opened, or the one a legacy document was
    // converted into.
    std::filesystem::path path;
    score::ScoreDocument document;
    // The file's identity as this open left it (after a migration save or a
    // conversion, that save's commit).
    ProjectIdentity identity;
    // Read from a folder that cannot be written: saves there fail, naming
    // the folder, and a pending migration waits.
    bool read_only = false;

    bool operator==(const OpenedProject&) const = default;
};

struct SavedProject {
    std::uint64_t revision = 0;  // the committed snapshot's edit revision
    ProjectIdentity identity;    // the file's, after the commit
};

// The identity of the user's project file as this editor last read or
// committed it, shared by the UI thread (which sets it when a project
// opens) and the jobs that write that file (which check against it and
// record their commits).
class KnownIdentity {
  public:
    KnownIdentity() = default;
    explicit KnownIdentity(std::optional<ProjectIdentity> identity)
        : identity_(std::move(identity)) {}

    std::optional<ProjectIdentity> get() const {
        const std::scoped_lock lock(mutex_);
        return identity_;
    }
    void set(ProjectIdentity identity) {
        const std::scoped_lock lock(mutex_);
        identity_ = std::move(identity);
    }

  private:
    mutable std::mutex mutex_;
    std::optional<ProjectIdentity> identity_;
};

// What the editor says beside a project read from a folder that cannot be
// written: "the folder {} is read-only: edits cannot be saved there".
std::string read_only_note(const std::filesystem::path& project);

// What the editor says when `path` would not open: "Open {path} failed:
// {error}", naming the file however it was chosen.
std::string open_failure_text(const std::filesystem::path& path, const ProjectError& error);

// Whether the path names a project file: the text after the last dot of its
// file name is "velmora" ignoring ASCII case. A name whose only dot leads it
// (".velmora") and a final ".." have no extension.
bool is_project_path(const std::filesystem::path& path);

// A project file: the store is opened (and made when missing); the score is
// the committed snapshot's "__score__", else the pending autosave's, else the
// committed definition; a brand-new, empty store gives the default document
// named after the file stem (when that is UTF-8 and not blank). A missing
// score in any other store is the store's NotFound. When a stored voice
// definition reads but is not current (another schema, or no engine score),
// the project is saved again at once with CPU settings.
//
// Any other file: read as a legacy document (`Legacy` with the reader's text)
// and saved with CPU settings to the project file beside it ("a.velmora.ron"
// gives "a.velmora", else the extension is replaced by or extended with
// "velmora"). The legacy file is never changed; an existing project file
// there receives the converted score as its new committed snapshot.
//
// In a folder that cannot be written (the store's read_only_folder), an
// existing project file is read without writing and `read_only` is set; a
// missing one fails as the store does.
//
// A score whose `ppq` is 0, with a tempo point whose bpm is not a positive
// finite number, or without tempo points and with a `tempo_bpm` that is not
// one is refused (InvalidScore: "ppq is 0", "tempo_map point at tick 960:
// bpm is 0", "tempo_bpm is 0"), from a project file and a legacy document
// alike; nothing is saved then.
//
// Failures: Store, Ron (the score's text does not read: "line:col: message"),
// InvalidScore, Legacy, and those of saving.
[[nodiscard]] std::expected<OpenedProject, ProjectError> open(const std::filesystem::path& path);

// `open` of a file the user named (on the command line, in a dialog), which
// opens only what is there: a path that names nothing fails as the store
// fails for a missing file (Store: "project I/O error: No such file or
// directory"), and nothing is made, neither the file nor its folders.
[[nodiscard]] std::expected<OpenedProject, ProjectError> open_existing(
    const std::filesystem::path& path);

// save_with_settings with VocalRenderSettings::cpu(threads).
[[nodiscard]] std::expected<std::uint64_t, ProjectError> save(const std::filesystem::path& path,
                                                              const score::ScoreDocument& doc,
                                                              std::size_t threads);

// Stages the document (stage_with_store), commits the snapshot, deletes the
// snapshots it superseded (ProjectStore::prune_snapshots: the committed one,
// its parent and a pending autosave stay; a failure there only warns),
// truncates the write-ahead log and returns the committed revision. When the
// commit or the truncation fails, the save is undone: the superseded
// snapshot is committed again when the commit went through, and the staged
// snapshot is deleted. When the file did not exist before and the save
// fails, its "-wal" and "-shm" siblings and the file itself are removed; an
// existing file is never removed.
[[nodiscard]] std::expected<std::uint64_t, ProjectError> save_with_settings(
    const std::filesystem::path& path, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings);

// The same, staging with `options` (how far the voices are, the memo).
[[nodiscard]] std::expected<std::uint64_t, ProjectError> save_with_settings(
    const std::filesystem::path& path, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const StagingOptions& options);

// save_with_settings into the user's own project file. With `expected`, a
// file that exists must still be that project at that committed head (its
// "project_id" and committed snapshot, read without writing), else nothing
// is written and the save fails with Replaced (another project) or
// SavedElsewhere (the same project at another head). The head is checked
// before the staging and again by the commit, in its transaction: when
// another save committed in between, nothing is committed, the staged
// snapshot is deleted and the save fails with SavedElsewhere. A file that
// no longer exists is made again. Without `expected` (Save As, a first
// save, the workspace) nothing is checked. Answers the revision and the
// identity the file has afterwards.
[[nodiscard]] std::expected<SavedProject, ProjectError> save_project_file(
    const std::filesystem::path& path, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const std::optional<ProjectIdentity>& expected,
    const StagingOptions& options = {});

// Whether the file at `path` still holds `expected`, read without writing:
// nothing when it does or when no file is there, Replaced when it holds
// another project (or is of another schema), SavedElsewhere when it holds
// the project at another committed head, Store when it cannot be read.
[[nodiscard]] std::expected<void, ProjectError> check_project_file(
    const std::filesystem::path& path, const ProjectIdentity& expected);

// A project file opened for a job that writes into it beside the save (a
// compaction, a reference clip). With `expected` (the editor's identity of
// the user's file): the existing file only (`ProjectStore::open_existing`,
// nothing made), checked as check_project_file checks it, on the same
// connection, except that a missing file is Missing. Without: the store
// opened, and made when missing (`ProjectStore::open`; its failure Store).
[[nodiscard]] std::expected<store::ProjectStore, ProjectError> open_project_to_write(
    const std::filesystem::path& path, const std::optional<ProjectIdentity>& expected);

// save_project_file checked against `known` (when it holds an identity),
// recording the identity after a successful commit in it.
[[nodiscard]] std::expected<std::uint64_t, ProjectError> save_known_project_file(
    const std::filesystem::path& path, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, KnownIdentity& known, const StagingOptions& options = {});

}  // namespace velmora::project
