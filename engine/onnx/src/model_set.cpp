/*
 * Loads the models of one singer folder into sessions and checks them against the contract tables.
 * Both folder-level loaders follow the same order: start the native runtime, resolve the model
 * paths, create the sessions, then check the contracts. The first failure is returned at once, so
 * a caller gets either a complete result or an error.
 */
#include "quorvantel/onnx/model_set.hpp"

#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;
namespace log = velmora::base;

namespace {

constexpr std::string_view kTarget = "quorvantel::onnx";

std::expected<Session, error::Error> stage_session(std::string_view stage, const fs::path& path,
                                                   const LoadOptions& options) {
    return load_session_with_options(stage, path, options.threads, options.provider_for(stage),
                                     options.openvino_cache_dir, options.on_caller);
}

std::expected<void, error::Error> check(const ModelContractTable& table, const Session& session) {
    return validate_contract(table.stage, session, table.inputs, table.outputs);
}

}  // namespace

// Takes the load result itself, so a loader's return value can be passed straight in. A load error
// comes out unchanged, and a session that breaks its contract is dropped in favour of the contract
// error.
std::expected<Session, error::Error> checked_session(const ModelContractTable& table,
                                                     std::expected<Session, error::Error> session) {
    if (!session) {
        return session;
    }
    if (auto checked = check(table, *session); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return session;
}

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

std::expected<void, error::Error> load_runtime(const fs::path& model_dir,
                                               const LoadOptions& options) {
    // One native runtime serves all the stages, so it is chosen by `runtime_provider()` and not by
    // the provider of a single stage.
    auto runtime = resolve_runtime(options.ort_lib, options.runtime_provider());
    if (!runtime) {
        // No library path has been resolved at this point, so the error names the configured
        // library or, without one, the model folder. The next error can name the resolved path.
        return std::unexpected(error::Error(error::NativeRuntimeLoad{
            options.ort_lib.value_or(model_dir), runtime.error().display()}));
    }
    if (auto initialised = initialize_runtime(runtime->path); !initialised) {
        return std::unexpected(
            error::Error(error::NativeRuntimeLoad{runtime->path, initialised.error().display()}));
    }
    return {};
}

std::expected<ModelSet, error::Error> ModelSet::load(const fs::path& folder,
                                                     const LoadOptions& options) {
    log::log_event(log::LogLevel::Info, kTarget, "load singer model bundle",
                   {{"model_dir", velmora::base::path_text(folder)},
                    {"load_timing_model", options.load_timing_model},
                    {"intra_threads", options.threads},
                    {"timing_provider", diagnostic_name(options.provider_for("timing"))},
                    {"pitch_provider", diagnostic_name(options.provider_for("pitch"))},
                    {"melspec_provider", diagnostic_name(options.provider_for("melspec"))},
                    {"vocoder_provider", diagnostic_name(options.provider_for("vocoder"))}});

    // Read before the runtime is started, so a folder without a usable range fails before any
    // session work.
    auto range = load_singer_range(folder);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    if (auto runtime = load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }

    // The paths first: OpenVINO copies are written before any session.
    auto pitch_path = model_path(folder, "pitch", "p.bin", options.provider_for("pitch"));
    if (!pitch_path) {
        return std::unexpected(std::move(pitch_path.error()));
    }
    auto melspec_path = model_path(folder, "melspec", "s.bin", options.provider_for("melspec"));
    if (!melspec_path) {
        return std::unexpected(std::move(melspec_path.error()));
    }
    auto vocoder_path = model_path(folder, "vocoder", "v.bin", options.provider_for("vocoder"));
    if (!vocoder_path) {
        return std::unexpected(std::move(vocoder_path.error()));
    }

    ModelSet set;
    set.singer_range = *range;
    // `set.timing` stays empty when the timing model is not requested, so users of the set must
    // test it, as the contract check below does.
    if (options.load_timing_model) {
        auto timing = stage_session("timing", folder / "t.bin", options);
        if (!timing) {
            return std::unexpected(std::move(timing.error()));
        }
        set.timing = std::move(*timing);
    }
    // The test is for the presence of a seed, not its value, so a seed of 0 still selects the
    // seeded loader. Both branches give a session that must meet the same pitch contract below, so
    // the seeded one has to keep the declared inputs and outputs.
    auto pitch = options.pitch_seed
                     ? load_seeded_pitch_session(*pitch_path, *options.pitch_seed, options)
                     : stage_session("pitch", *pitch_path, options);
    if (!pitch) {
        return std::unexpected(std::move(pitch.error()));
    }
    set.pitch = std::move(*pitch);
    auto melspec = stage_session("melspec", *melspec_path, options);
    if (!melspec) {
        return std::unexpected(std::move(melspec.error()));
    }
    set.melspec = std::move(*melspec);
    auto vocoder = stage_session("vocoder", *vocoder_path, options);
    if (!vocoder) {
        return std::unexpected(std::move(vocoder.error()));
    }
    set.vocoder = std::move(*vocoder);

    // Contracts are checked once all the sessions exist, so a model that fails to load is reported
    // ahead of a contract mismatch in an earlier stage.
    if (set.timing) {
        if (auto checked = check(timing_contract(), *set.timing); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    // The pairs hold pointers, so the sessions are checked in place inside `set` and not copied or
    // moved. Their order decides which mismatch is reported when several models are wrong.
    for (auto [table, session] :
         {std::pair{&pitch_contract(), &set.pitch}, std::pair{&melspec_contract(), &set.melspec},
          std::pair{&vocoder_contract(), &set.vocoder}}) {
        if (auto checked = check(*table, *session); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }

    log::log_event(log::LogLevel::Info, kTarget, "singer model bundle ready",
                   {{"model_dir", velmora::base::path_text(folder)}});
    return set;
}

}  // namespace quorvantel::onnx
