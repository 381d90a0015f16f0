// Loading one network alone, for the commands and editor services that run a
// single stage. Each loader takes the same runtime step as the model set, so
// the same options pick the same runtime library.

#include <utility>

#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/f0_selection.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/pitch_model.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"
#include "quorvantel/onnx/timing_model.hpp"
#include "quorvantel/onnx/voice.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;

namespace {

// The session when it loaded and keeps the stage's contract.
std::expected<Session, error::Error> checked_session(const ModelContractTable& table,
                                                     std::expected<Session, error::Error> session) {
    // A failed load passes through with its own error, because the contract check below
    // dereferences the session.
    if (!session) {
        return session;
    }
    if (auto checked = validate_contract(table.stage, *session, table.inputs, table.outputs);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return session;
}

// The singer range and the runtime, the first two steps of the timing and
// pitch loaders.
std::expected<SingerRange, error::Error> range_and_runtime(const fs::path& folder,
                                                           const LoadOptions& options) {
    auto range = load_singer_range(folder);
    if (!range) {
        return range;
    }
    // Only success matters here: the returned runtime value is dropped. Reading the range first
    // means a folder without a usable one fails before any runtime is loaded.
    if (auto runtime = load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    return range;
}

}  // namespace

// The model file is named directly in the folder here, while the pitch and vocoder loaders ask
// `model_path` for it with the chosen provider. The range and runtime step comes first, so its
// error wins over one from the session.
std::expected<TimingModel, error::Error> TimingModel::load(const fs::path& folder,
                                                           const LoadOptions& options) {
    auto range = range_and_runtime(folder, options);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    auto session =
        checked_session(timing_contract(), load_session("timing", folder / "t.bin", options));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return TimingModel{std::move(*session), *range};
}

std::expected<PitchModel, error::Error> PitchModel::load_with(const fs::path& folder,
                                                              LoadOptions options) {
    auto range = range_and_runtime(folder, options);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    // The path depends on the provider picked for this stage, so it is resolved before either way
    // of opening the session.
    auto path = model_path(folder, "pitch", "p.bin", options.provider_for("pitch"));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    // A set `pitch_seed` selects the seeded loader, and a seed of 0 still counts as set if the
    // option holds it. Both branches go through the same contract check, so a seeded session must
    // offer the same inputs and outputs as a plain one.
    auto session = checked_session(
        pitch_contract(), options.pitch_seed
                              ? load_seeded_pitch_session(*path, *options.pitch_seed, options)
                              : load_session("pitch", *path, options));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return PitchModel(std::move(*session), *range);
}

std::expected<std::vector<float>, error::Error> PitchModel::select_f0(
    const hooks::PostPitchRun& post_pitch, const score::Score& score, const score::Score& timed,
    std::span<const float> raw) const {
    // Borrowed from `post_pitch`, and null when there is no expression plan. The pointer goes
    // straight into `settings`, so nothing here copies the plan.
    const hooks::PitchExpressionPlan* plan =
        post_pitch.expression_plan ? &*post_pitch.expression_plan : nullptr;
    // The model contributes only its singer key range; the scores, the raw curve and the hook
    // settings come from the caller.
    return select_f0_with_hooks(score, timed, raw, singer_range.bottom_key, singer_range.top_key,
                                post_pitch.config.settings(plan));
}

// Returns a bare session, since no singer range is read for this stage. The runtime must load
// before the session is opened, as in the other loaders.
std::expected<Session, error::Error> load_vocoder_session(const fs::path& folder,
                                                          const LoadOptions& options) {
    if (auto runtime = load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    auto path = model_path(folder, "vocoder", "v.bin", options.provider_for("vocoder"));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    return checked_session(vocoder_contract(), load_session("vocoder", *path, options));
}

}  // namespace quorvantel::onnx
