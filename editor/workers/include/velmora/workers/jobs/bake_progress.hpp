#pragma once

// The progress of a stem bake: each engine event becomes one short status
// text, and the render stages of every track, weighed by how long they
// usually take, become one overall fraction that never falls and stays below
// 1 until the job's result arrives. One focus track's pitch is followed so
// that the UI can show its predicted F0 while it is being computed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/studio/records.hpp"
#include "velmora/workers/task_coordinator.hpp"
#include "velmora/workers/types/io_progress.hpp"

namespace velmora::workers::jobs {

// The first share of a bake's progress range, taken by its save while the
// voices are prepared; the engine's stages take the rest.
inline constexpr float kBakeSaveShare = 0.1F;

// An engine-stage fraction (0 to 0.99, as BakeProgress reports it) placed in
// the bake's range after its save: kBakeSaveShare + (1 - kBakeSaveShare) ×
// fraction, so that it never falls below what the save reported and stays
// below 1.
[[nodiscard]] float after_bake_save(float fraction);

// How much of a track's render time the stage usually takes; the weights of
// the stages add up to 1 (Mix weighs 0).
[[nodiscard]] float stage_weight(studio::Stage stage);
// The stage's name in status texts ("phone plan", "vocoder", …).
[[nodiscard]] std::string_view stage_label(studio::Stage stage);

// What one observed event reports: an IoProgress without its task id and
// without a log line.
struct BakeUpdate {
    std::string message;
    float fraction = 0.0F;
    std::optional<F0Progress> f0_progress;
    std::optional<CacheProgress> cache;

    [[nodiscard]] IoProgress progress(TaskId task_id) const;

    bool operator==(const BakeUpdate&) const = default;
};

class BakeProgress {
  public:
    // Best fraction seen per track and stage, ordered by track id (bytewise),
    // then by stage.
    using StageFractions = std::map<std::pair<std::string, studio::Stage>, float>;

    // `focus_track` empty: none. `total_tracks` divides the aggregate.
    BakeProgress(std::string focus_track, std::uint64_t total_tracks);

    // The update an event gives, if any, after updating the record. Every
    // update's fraction is its candidate clamped to 0…0.99 and never below
    // the fraction reported before (a NaN candidate leaves it).
    [[nodiscard]] std::optional<BakeUpdate> observe(const studio::Event& event);

    // The weighted sum of the stage fractions in map order, divided by
    // max(total tracks, 1) and clamped to 0…0.99.
    [[nodiscard]] float aggregate_fraction() const;

    [[nodiscard]] const std::string& focus_track() const { return focus_track_; }
    [[nodiscard]] std::uint64_t total_tracks() const { return total_tracks_; }
    [[nodiscard]] std::uint64_t focus_total_frames() const { return focus_total_frames_; }
    [[nodiscard]] const StageFractions& stage_fractions() const { return stage_fractions_; }
    [[nodiscard]] float fraction() const { return fraction_; }

  private:
    // Whether the track is the focus track; never without one.
    [[nodiscard]] bool is_focus(std::string_view track_id) const {
        return !focus_track_.empty() && track_id == focus_track_;
    }
    // Inserts the value, or keeps the larger of the stored one and it; a NaN
    // changes nothing.
    void raise(const std::string& track_id, studio::Stage stage, float value);
    // The update carrying `message` with the candidate applied.
    BakeUpdate update(std::string message, float candidate);

    std::string focus_track_;
    std::uint64_t total_tracks_ = 1;
    std::uint64_t focus_total_frames_ = 0;
    StageFractions stage_fractions_;
    float fraction_ = 0.0F;
};

}  // namespace velmora::workers::jobs
