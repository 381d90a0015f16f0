/*
 * Runs one item of a pitch study: it loads a pitch model under the item's seed, picks the frames
 * for the item's timing and infers one F0 track.
 */
#include <utility>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"

namespace quorvantel::study {

std::expected<std::vector<float>, error::Error> pitch_trial(const StudyItem& item,
                                                            const TrialContext& context) {
    // The context is const, so the seed goes into a clone.
    onnx::LoadOptions options = context.options.clone();
    if (item.randomness == StudyRandomness::Seeded) {
        options.pitch_seed = item.seed;
    }
    auto model = synthesis::PitchModel::load_with(context.model_dir, std::move(options));
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    // Only the frames follow the timing; the acoustic labels come from context.score either way.
    const score::Score& frames = item.timing == StudyTiming::Timed ? context.timed : context.score;
    progress::NoopObserver observer;
    return synthesis::infer_pitch_track(model->session, model->singer_range.bottom_key,
                                        model->singer_range.top_key, context.score.acoustic_labels,
                                        frames, observer, context.focus_frame);
}

}  // namespace quorvantel::study
