/*
 * Turns the studio events of a bake into status messages and a progress fraction that never falls.
 * Stage and phrase reports are stored per track and stage, weighted, and averaged over the tracks;
 * other events offer a fixed estimate or the current fraction. Either way the candidate goes
 * through update, which keeps the highest fraction so far. Because observe also changes the track
 * total and the focus track's frame count, events must be fed in the order they happened. An event
 * with nothing to show yields no update.
 */
#include "velmora/workers/jobs/bake_progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "velmora/studio/debug_text.hpp"

namespace velmora::workers::jobs {

namespace {

namespace ek = studio::event_kind;

// The cap keeps the bar short of full even when the stages add up to 1.
constexpr float kMaxFraction = 0.99F;

// std::clamp hands NaN back unchanged, so callers must screen it out first.
float clamp_fraction(float value) {
    return std::clamp(value, 0.0F, kMaxFraction);
}

}  // namespace

// Fits a bake fraction into the part of the bar left after the save: 0 gives kBakeSaveShare and 1
// gives 1.
float after_bake_save(float fraction) {
    return kBakeSaveShare + (1.0F - kBakeSaveShare) * fraction;
}

// The weights add up to 1, so a track with each weighted stage at 1 counts as exactly one whole
// track in aggregate_fraction. Raising one weight means lowering another. Mix weighs nothing, so
// reports for it never move the aggregate.
float stage_weight(studio::Stage stage) {
    switch (stage) {
        case studio::Stage::PhonePlan:
            return 0.02F;
        case studio::Stage::EngineScore:
            return 0.03F;
        case studio::Stage::Timing:
            return 0.10F;
        case studio::Stage::PredictedF0:
            return 0.15F;
        case studio::Stage::SelectedF0:
            return 0.05F;
        case studio::Stage::Mel:
            return 0.30F;
        case studio::Stage::Stem:
            return 0.35F;
        case studio::Stage::Mix:
            return 0.0F;
    }
    return 0.0F;
}

std::string_view stage_label(studio::Stage stage) {
    switch (stage) {
        case studio::Stage::PhonePlan:
            return "phone plan";
        case studio::Stage::EngineScore:
            return "engine score";
        case studio::Stage::Timing:
            return "timing";
        case studio::Stage::PredictedF0:
            return "predicted pitch";
        case studio::Stage::SelectedF0:
            return "F0 take";
        case studio::Stage::Mel:
            return "mel";
        case studio::Stage::Stem:
            return "vocoder";
        case studio::Stage::Mix:
            return "mix";
    }
    return "";
}

IoProgress BakeUpdate::progress(TaskId task_id) const {
    return IoProgress{message, f0_progress, cache, std::nullopt, task_id, fraction};
}

BakeProgress::BakeProgress(std::string focus_track, std::uint64_t total_tracks)
    : focus_track_(std::move(focus_track)), total_tracks_(total_tracks) {}

// Stages not yet reported count as 0. With two tracks and a single report, Mel at 0.5, the sum is
// 0.5 * 0.30 = 0.15 and the result 0.15 / 2 = 0.075.
float BakeProgress::aggregate_fraction() const {
    float sum = 0.0F;
    for (const auto& [key, value] : stage_fractions_) {
        sum += value * stage_weight(key.second);
    }
    // A total of 0 divides by 1 instead.
    const float divisor = static_cast<float>(std::max<std::uint64_t>(total_tracks_, 1));
    return clamp_fraction(sum / divisor);
}

// Keeps the highest value seen for this track and stage, so a late or repeated smaller report
// changes nothing. NaN is dropped before it enters the map, where it would spoil every later sum.
void BakeProgress::raise(const std::string& track_id, studio::Stage stage, float value) {
    if (std::isnan(value)) {
        return;
    }
    auto [entry, inserted] = stage_fractions_.try_emplace({track_id, stage}, value);
    if (!inserted) {
        entry->second = std::max(entry->second, value);
    }
}

// The message goes out even when the candidate is lower than the current fraction or NaN; the
// fraction then stays as it was.
BakeUpdate BakeProgress::update(std::string message, float candidate) {
    if (!std::isnan(candidate)) {
        fraction_ = std::max(fraction_, clamp_fraction(candidate));
    }
    return BakeUpdate{std::move(message), fraction_, std::nullopt, std::nullopt};
}

std::optional<BakeUpdate> BakeProgress::observe(const studio::Event& event) {
    // Passing this back to update shows a new message without moving the bar.
    const float current = fraction_;
    return std::visit(
        [&](const auto& kind) -> std::optional<BakeUpdate> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, ek::Cache>) {
                BakeUpdate out =
                    update(fmt::format("{} · {} cache {}", kind.track_id, stage_label(kind.stage),
                                       kind.hit ? "hit" : "miss"),
                           current);
                out.cache = CacheProgress{kind.track_id, kind.cache_key, kind.hit, kind.stage};
                return out;
            } else if constexpr (std::is_same_v<K, ek::SingerLoading>) {
                return update(fmt::format("Loading singer {}", kind.model_path), current);
            } else if constexpr (std::is_same_v<K, ek::TrackProgress>) {
                // This total is also the divisor for later aggregates, replacing the one given at
                // construction.
                total_tracks_ = kind.total;
                // Tracks fill the first 0.9 of the bar: completed 1 of 4 gives 0.225 and reads as
                // track 2/4. A total of 0 goes straight to 0.9, avoiding the division.
                const float candidate = kind.total == 0
                                            ? 0.9F
                                            : 0.9F * static_cast<float>(kind.completed) /
                                                  static_cast<float>(kind.total);
                std::string message = kind.track_id == "__mix__"
                                          ? fmt::format("Mixing {} baked tracks", kind.total)
                                          : fmt::format("Baking {} · track {}/{}", kind.track_id,
                                                        kind.completed + 1, kind.total);
                return update(std::move(message), candidate);
            } else if constexpr (std::is_same_v<K, ek::StageProgress>) {
                raise(kind.track_id, kind.stage, std::clamp(kind.fraction, 0.0F, 1.0F));
                return update(fmt::format("{} · {}", kind.track_id, stage_label(kind.stage)),
                              aggregate_fraction());
            } else if constexpr (std::is_same_v<K, ek::PhraseProgress>) {
                // Frames are the preferred measure: frame_end 300 of 1200 gives 0.25. Without a
                // frame total the phrase index counts, plus 1 since it starts at 0, and with
                // neither the stage is taken as done.
                float value = 1.0F;
                if (kind.total_frames != 0) {
                    value =
                        static_cast<float>(kind.frame_end) / static_cast<float>(kind.total_frames);
                } else if (kind.phrase_count != 0) {
                    value = static_cast<float>(kind.phrase_index + 1) /
                            static_cast<float>(kind.phrase_count);
                }
                raise(kind.track_id, kind.stage, value);
                BakeUpdate out = update(fmt::format("Baking {} · {} · full-track pass",
                                                    kind.track_id, stage_label(kind.stage)),
                                        aggregate_fraction());
                // Only the focus track reports pitch frames. Its total is remembered because the
                // later SelectedF0 event is answered from it.
                if (kind.stage == studio::Stage::PredictedF0 && is_focus(kind.track_id)) {
                    focus_total_frames_ = kind.total_frames;
                    out.f0_progress = F0Progress{kind.track_id, kind.frame_start, kind.frame_end,
                                                 kind.total_frames, studio::Stage::PredictedF0};
                }
                return out;
            } else if constexpr (std::is_same_v<K, ek::ArtifactReady>) {
                if (kind.stage == studio::Stage::Mix) {
                    return update("Finalizing stereo mix", 0.98F);
                }
                // A total of 0 means no predicted-pitch frames were seen for the focus track, so
                // there is no range to report as finished.
                if (kind.stage == studio::Stage::SelectedF0 && is_focus(kind.track_id) &&
                    focus_total_frames_ != 0) {
                    BakeUpdate out = update(fmt::format("{} · F0 baked", kind.track_id), current);
                    out.f0_progress =
                        F0Progress{kind.track_id, focus_total_frames_, focus_total_frames_,
                                   focus_total_frames_, studio::Stage::SelectedF0};
                    return out;
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<K, ek::ModelKeepAlive>) {
                return update(fmt::format("Keeping {} singer model(s) hot", kind.model_keys.size()),
                              current);
            } else if constexpr (std::is_same_v<K, ek::Completed>) {
                // Completion does not force the bar to its end; it only recomputes the aggregate,
                // which stays under the cap.
                return update("Loading audition audio", aggregate_fraction());
            } else if constexpr (std::is_same_v<K, ek::ModelSectionState>) {
                return update(
                    fmt::format("{} · {} · {}", kind.track_id, studio::variant_name(kind.section),
                                studio::variant_name(kind.state)),
                    current);
            } else {
                return std::nullopt;
            }
        },
        event.kind.value);
}

}  // namespace velmora::workers::jobs
