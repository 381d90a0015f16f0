#pragma once

// What the studio makes of a voice track's committed definition: the repair
// of an old phone plan, the resolved voice-model folder, the label score and
// the options its model sections are loaded with.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/provider.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/failure.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

// The log target of studio mode.
inline constexpr std::string_view kStudioLogTarget = "quorvantel::studio";

// What the repair of a phone plan found and changed, as it is logged.
struct PhonePlanRepair {
    std::uint64_t planned_phones = 0;
    std::uint64_t invalid_source_counts = 0;  // source index not below the count
    std::uint64_t repaired_phones = 0;
};

// Normalises the source counts of the definition's phone plan in place and
// logs "persisted phone plan normalized" at debug level with the plan's size,
// the phones whose source index was not below their count and the phones
// changed; `source` names the caller ("track definition", "model
// definition", ...). Logged for every plan, also when nothing changed; a
// definition without a plan is left alone and answers nothing.
std::optional<PhonePlanRepair> repair_legacy_phone_plan(
    velmora::track::VocalTrackDefinition& definition, std::string_view source);
// The log line of a repair, under `source`.
void log_phone_plan_repair(const PhonePlanRepair& repair, std::string_view source);

// The text of the voice-model folder a written `model_path` resolves to;
// bytes of the path that are not UTF-8 become U+FFFD.
std::string resolved_model_path(std::string_view written);
// Replaces `model_path` by resolved_model_path of it.
void resolve_definition_model_path(velmora::track::VocalTrackDefinition& definition);

// The repair (under `source`), the resolved folder and the validation that
// every definition read from the project goes through; a validation failure
// is the store conversion's ("invalid project data: ..."). Answers the repair.
std::expected<std::optional<PhonePlanRepair>, StudioFailure> prepare_definition(
    velmora::track::VocalTrackDefinition& definition, std::string_view source);

// A definition the editor stored in the render cache without committing it,
// named `noun` ("model", "preview") in the failures: the artifact must be the
// track's, of stage "preview_definition" and codec "ron" ("{noun} definition
// artifact has the wrong owner, stage, or codec"), its payload UTF-8 ("{noun}
// definition is not UTF-8") and a definition in RON ("{noun} definition RON:
// " and the reader's error); then prepared as "{noun} definition". All of
// these are InvalidProject; a failed lookup is the store conversion's.
std::expected<velmora::track::VocalTrackDefinition, StudioFailure> stored_definition(
    const velmora::store::ProjectStore& store, std::string_view artifact_id,
    std::string_view track_id, std::string_view noun);

// The label score of a definition: its legacy labels without an engine
// score (blank labels fail), the plain engine-score labels without a phone
// plan or authored track, else the structured score of all three.
std::expected<score::Score, StudioFailure> score_for_definition(
    const velmora::track::VocalTrackDefinition& definition);

// The exact provider texts "cpu", "cuda", "openvino_cpu", "openvino_gpu",
// "openvino_npu" and "openvino_auto"; any other text fails with
// "unknown provider `{}`".
std::expected<onnx::ComputeProvider, StudioFailure> parse_provider(std::string_view text);

// The intra-op threads of a definition's sessions: `threads`, 1 for 0.
std::uint64_t session_threads(const velmora::track::VocalTrackDefinition& definition);

// The options a definition's sections load with: its thread count
// (session_threads) and its providers; no runtime path, no OpenVINO cache
// folder.
std::expected<onnx::LoadOptions, StudioFailure> load_options(
    const velmora::track::VocalTrackDefinition& definition);

// The post-pitch settings the F0 stages run with:
// `hooks::PostPitchConfig::from_definition` (a pitch-influence policy
// replaces the tone weight and shape), after the definition's providers are
// checked as `load_options` checks them (its failure returned).
std::expected<hooks::PostPitchConfig, StudioFailure> post_pitch_config(
    const velmora::track::VocalTrackDefinition& definition);

// The guard before a voice-model folder named by a project is fingerprinted
// or read: it must be a folder holding a regular `info.toml`, else
// "voice-model folder `{}` has no info.toml" (InvalidProject).
std::expected<void, StudioFailure> require_voice_folder(const std::filesystem::path& folder);

// The singer-bundle fingerprint of the definition's (resolved) voice-model
// folder, after the guard above; a store failure is the store conversion's.
std::expected<std::string, StudioFailure> singer_fingerprint(
    const velmora::store::ProjectStore& store,
    const velmora::track::VocalTrackDefinition& definition);

}  // namespace quorvantel::studio
