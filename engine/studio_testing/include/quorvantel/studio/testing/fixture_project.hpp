#pragma once

// Project files for the studio's tests and the reviewers' tools: a `.velmora`
// in a fresh temporary folder whose committed voice definitions point at a
// generated test voice by absolute path, each carrying the authored track,
// phone plan and engine score of the two-note song in `two_notes.lab`, so
// that every stage from the phone plan to the stem can run on it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio::testing {

// Why a fixture could not be made.
struct FixtureError {
    std::string message;
    std::string display() const { return message; }
};

// The folder of the generated test voices, and its complete voice "basic".
std::filesystem::path test_voice_root();
std::filesystem::path basic_voice();

// The engine's shared two-note song: a pause, "m a" on A4 (300 to 1400 ms),
// "s a" on E5 (1400 to 2500 ms), a pause to 2800 ms.
std::filesystem::path two_notes_lab_path();
std::string two_notes_lab();
// Its frame count (10 ms frames) and a plausible F0 over it: 0 in the
// pauses, each note's frequency under it.
inline constexpr std::uint64_t kTwoNotesFrames = 280;
std::vector<float> two_notes_f0();

// Its records, for a track id: 100 bpm at 600 ticks per quarter, so one
// tick is one millisecond. The engine score's rows have the label file's
// phonemes, times and notes, and the three records validate together.
velmora::language::AuthoredTrack two_notes_track(std::string_view track_id);
velmora::language::PhonePlan two_notes_plan(std::string_view track_id);
velmora::language::EngineScore two_notes_engine_score(std::string_view track_id);

// A current definition of the song for `voice` (made absolute), one thread,
// provider "cpu", seed 0, the three records and the label text as legacy
// labels.
velmora::track::VocalTrackDefinition two_notes_definition(std::string_view track_id,
                                                          const std::filesystem::path& voice);

// A long song for the benchmarks: the song's phrase repeated `repeats` times
// (2.8 s each), its phones, rows and owners renamed per repeat ("-{r}") and
// shifted in time, for the basic voice. No authored track or legacy labels,
// so the label score is the engine score's own.
inline constexpr std::int64_t kTwoNotesPhrase100ns = 28'000'000;
velmora::track::VocalTrackDefinition repeated_two_notes_definition(std::string_view track_id,
                                                                   int repeats);

// The score document stored under "__score__" beside the voices: the song's
// two notes on channel 1, whose cast names `voice`.
inline constexpr std::string_view kScoreTrackId = "__score__";
std::expected<std::string, FixtureError> fixture_score_ron(const std::filesystem::path& voice);

struct FixtureTrack {
    std::string track_id;
    velmora::track::VocalTrackDefinition definition;
};

struct FixtureOptions {
    // Committed in this order after "__score__", whose cast names the first
    // track's voice; "voice-1" on the basic voice when left empty.
    std::vector<FixtureTrack> tracks;
    // Stored as the first track's "preview_definition" artifact (stored RON
    // layout); by default that track's definition with seed 7.
    std::optional<velmora::track::VocalTrackDefinition> preview;
    // Also pin a selected F0 (two_notes_f0) for the first track and name it
    // in that track's committed definition (`selected_f0_artifact`).
    bool pin_selected_f0 = true;
};

// The project file in its folder; both are removed with the fixture.
class FixtureProject {
  public:
    static std::expected<FixtureProject, FixtureError> create(FixtureOptions options = {});

    FixtureProject(FixtureProject&& other) noexcept;
    FixtureProject& operator=(FixtureProject&&) = delete;
    FixtureProject(const FixtureProject&) = delete;
    FixtureProject& operator=(const FixtureProject&) = delete;
    ~FixtureProject();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path project_path() const { return folder_ / "fixture.velmora"; }
    // The tracks as committed (the first one naming the pinned F0 when pinned).
    const std::vector<FixtureTrack>& tracks() const { return tracks_; }
    const std::string& preview_definition_id() const { return preview_definition_id_; }
    // Empty when no F0 was pinned.
    const std::string& pinned_f0_id() const { return pinned_f0_id_; }

    // A new connection to the project file.
    velmora::store::StoreResult<velmora::store::ProjectStore> open() const;

  private:
    explicit FixtureProject(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
    std::vector<FixtureTrack> tracks_;
    std::string preview_definition_id_;
    std::string pinned_f0_id_;
};

}  // namespace quorvantel::studio::testing
