/*
 * Turns a track's vocal definition into what the stages need: a checked definition, a score, model
 * load options, pitch hook settings and the fingerprint of its voice folder. A definition stored
 * for a preview is decoded first, then its phone plan is repaired, its model path resolved and the
 * whole validated, in that order. The functions keep no state of their own; they work on the
 * definition passed in, and prepare_definition changes it in place. Failures from the store, the
 * engine and the checks here all come back as StudioFailure.
 */
#include "quorvantel/studio/definitions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "quorvantel/paths/model_dir.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/store/render_cache.hpp"

namespace quorvantel::studio {

namespace fs = std::filesystem;
namespace vb = velmora::base;
using velmora::studio::FailureCode;
using velmora::track::VocalTrackDefinition;

namespace {

StudioFailure invalid_project(std::string message) {
    return {FailureCode::InvalidProject, std::move(message), false};
}

}  // namespace

// Gives nothing when the definition has no phone plan. Otherwise it returns and logs a repair
// record even when no phone needed a change, so a returned value does not mean that something was
// altered.
std::optional<PhonePlanRepair> repair_legacy_phone_plan(VocalTrackDefinition& definition,
                                                        std::string_view source) {
    if (!definition.phone_plan.has_value()) {
        return std::nullopt;
    }
    auto& plan = *definition.phone_plan;
    PhonePlanRepair repair;
    repair.planned_phones = plan.phones.size();
    // Counted before the repair, which may change the very counts being tested. An index must lie
    // below its count: index 1 of 2 is valid, while index 2 of 2 or index 0 of 0 is counted as
    // invalid.
    repair.invalid_source_counts = static_cast<std::uint64_t>(
        std::ranges::count_if(plan.phones, [](const velmora::language::PlannedPhone& phone) {
            return phone.source_index >= phone.source_count;
        }));
    repair.repaired_phones = plan.repair_legacy_source_counts();
    log_phone_plan_repair(repair, source);
    return repair;
}

void log_phone_plan_repair(const PhonePlanRepair& repair, std::string_view source) {
    vb::log_event(vb::LogLevel::Debug, kStudioLogTarget, "persisted phone plan normalized",
                  {{"source", source},
                   {"planned_phones", repair.planned_phones},
                   {"invalid_source_counts", repair.invalid_source_counts},
                   {"repaired_phones", repair.repaired_phones}});
}

// Turns the path as written in a definition into the folder that the model directory lookup gives
// for it, as text again.
std::string resolved_model_path(std::string_view written) {
    return vb::path_text(paths::resolve_model_dir(fs::path(written)));
}

void resolve_definition_model_path(VocalTrackDefinition& definition) {
    definition.model_path = resolved_model_path(definition.model_path);
}

// Repair and path resolution come before validation, so the check sees the definition in the form
// the stages will use. On failure the definition has already been changed, and the caller should
// not go on with it.
std::expected<std::optional<PhonePlanRepair>, StudioFailure> prepare_definition(
    VocalTrackDefinition& definition, std::string_view source) {
    std::optional<PhonePlanRepair> repair = repair_legacy_phone_plan(definition, source);
    resolve_definition_model_path(definition);
    if (auto valid = definition.validate(); !valid) {
        return std::unexpected(
            StudioFailure::from_store(velmora::store::StoreError::from_track(valid.error())));
    }
    return repair;
}

// Picks the richest source the definition offers. With no engine score it parses the label text;
// with an engine score but no phone plan or no authored track it uses the engine score alone; with
// all three it builds the structured score.
std::expected<score::Score, StudioFailure> score_for_definition(
    const VocalTrackDefinition& definition) {
    // Labels made only of blanks count as none, so they give this message and not a parse error.
    // With an engine score present, blank labels do no harm.
    if (!definition.engine_score.has_value() && vb::is_blank(definition.labels)) {
        return std::unexpected(
            invalid_project("track definition contains neither engine rows nor legacy labels"));
    }
    auto made = [&definition] {
        if (!definition.engine_score.has_value()) {
            return score::Score::parse_lab_from(definition.labels, "input");
        }
        // Both the plan and the authored track are needed for the structured form; having just one
        // of them falls back to the engine score alone.
        if (!definition.phone_plan.has_value() || !definition.authored_track.has_value()) {
            return score::Score::from_engine_score(*definition.engine_score);
        }
        return score::Score::from_structured(*definition.engine_score, *definition.phone_plan,
                                             *definition.authored_track);
    }();
    if (!made) {
        return std::unexpected(StudioFailure::from_engine(made.error()));
    }
    return std::move(*made);
}

// The match is exact, case included: "cuda" is found, but "CUDA" or "cuda " is reported as
// unknown.
std::expected<onnx::ComputeProvider, StudioFailure> parse_provider(std::string_view text) {
    using onnx::ComputeProvider;
    static constexpr std::array<std::pair<std::string_view, ComputeProvider>, 6> kProviders{{
        {"cpu", ComputeProvider::Cpu},
        {"cuda", ComputeProvider::Cuda},
        {"openvino_cpu", ComputeProvider::OpenVinoCpu},
        {"openvino_gpu", ComputeProvider::OpenVinoGpu},
        {"openvino_npu", ComputeProvider::OpenVinoNpu},
        {"openvino_auto", ComputeProvider::OpenVinoAuto},
    }};
    for (const auto& [name, provider] : kProviders) {
        if (name == text) {
            return provider;
        }
    }
    return std::unexpected(invalid_project(fmt::format("unknown provider `{}`", text)));
}

// A stored thread count of 0 becomes 1; any other count is used as it is.
std::uint64_t session_threads(const VocalTrackDefinition& definition) {
    return definition.threads == 0 ? 1 : definition.threads;
}

// Every provider name and the thread count are checked before any options are returned, so a bad
// name in one override fails the whole call even if that stage would not run.
std::expected<onnx::LoadOptions, StudioFailure> load_options(
    const VocalTrackDefinition& definition) {
    auto provider = parse_provider(definition.provider);
    if (!provider) {
        return std::unexpected(std::move(provider.error()));
    }
    if (definition.threads > onnx::kMaxThreads) {
        return std::unexpected(invalid_project(
            fmt::format("track definition asks for {} threads; at most {} are supported",
                        definition.threads, onnx::kMaxThreads)));
    }
    onnx::LoadOptions options(session_threads(definition), *provider);
    options.load_timing_model = true;

    // Pairs each optional override with the option it fills. The pointers lead into the definition
    // and the local options, so the table is only good inside this function.
    const std::array<
        std::pair<const std::optional<std::string>*, std::optional<onnx::ComputeProvider>*>, 4>
        overrides{{{&definition.timing_provider, &options.timing_provider},
                   {&definition.pitch_provider, &options.pitch_provider},
                   {&definition.melspec_provider, &options.melspec_provider},
                   {&definition.vocoder_provider, &options.vocoder_provider}}};
    for (const auto& [text, slot] : overrides) {
        // A stage without its own provider takes the general one. With provider "cuda" and
        // pitch_provider "cpu", pitch gets Cpu and timing, mel and vocoder get Cuda.
        auto parsed = parse_provider(text->has_value() ? **text : definition.provider);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        *slot = *parsed;
    }

    return options;
}

// The load options are built only to see whether they are valid and are then dropped, so a
// definition with an unknown provider or too many threads fails here too, before its hooks are
// read.
std::expected<hooks::PostPitchConfig, StudioFailure> post_pitch_config(
    const VocalTrackDefinition& definition) {
    if (auto options = load_options(definition); !options) {
        return std::unexpected(std::move(options.error()));
    }
    return hooks::PostPitchConfig::from_definition(definition);
}

// Reads a definition stored as an artifact and returns it prepared. The noun goes into the
// messages and the log source: with "preview", a bad payload is reported as "preview definition is
// not UTF-8".
std::expected<VocalTrackDefinition, StudioFailure> stored_definition(
    const velmora::store::ProjectStore& store, std::string_view artifact_id,
    std::string_view track_id, std::string_view noun) {
    auto artifact = store.cache_by_id(artifact_id);
    if (!artifact) {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    auto invalid = [](std::string message) {
        return std::unexpected(invalid_project(std::move(message)));
    };
    // An id alone does not show what it points to, so owner, stage and codec must all match. This
    // keeps one track's request from running over another track's definition, or over an artifact
    // of another kind.
    if (artifact->track_id != track_id ||
        artifact->stage != velmora::track::stage::kPreviewDefinition ||
        artifact->codec != velmora::track::codec::kRon) {
        return invalid(
            fmt::format("{} definition artifact has the wrong owner, stage, or codec", noun));
    }
    // A view over the payload bytes, valid only while the artifact lives, which is to the end of
    // this function.
    const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                artifact->payload.size());
    if (!vb::is_valid_utf8(text)) {
        return invalid(fmt::format("{} definition is not UTF-8", noun));
    }
    auto definition = VocalTrackDefinition::from_ron_str(text);
    if (!definition) {
        return invalid(fmt::format("{} definition RON: {}", noun, definition.error().to_string()));
    }
    if (auto prepared = prepare_definition(*definition, fmt::format("{} definition", noun));
        !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return std::move(*definition);
}

// Needs both the folder and a regular info.toml inside it. With the error code passed in, a path
// that cannot be examined counts as absent and gives the same failure instead of an exception.
std::expected<void, StudioFailure> require_voice_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || !fs::is_regular_file(folder / "info.toml", ec)) {
        return std::unexpected(invalid_project(
            fmt::format("voice-model folder `{}` has no info.toml", vb::path_text(folder))));
    }
    return {};
}

// Uses the model path as it stands in the definition and does not resolve it, so the definition
// should have been through prepare_definition first.
std::expected<std::string, StudioFailure> singer_fingerprint(
    const velmora::store::ProjectStore& store, const VocalTrackDefinition& definition) {
    const fs::path folder(definition.model_path);
    // Checked before the store is asked, so a wrong folder gives a message that names it and no
    // fingerprint is made for it.
    if (auto guarded = require_voice_folder(folder); !guarded) {
        return std::unexpected(std::move(guarded.error()));
    }
    auto fingerprint = store.fingerprint_singer_bundle(folder);
    if (!fingerprint) {
        return std::unexpected(StudioFailure::from_store(fingerprint.error()));
    }
    return std::move(*fingerprint);
}

}  // namespace quorvantel::studio
