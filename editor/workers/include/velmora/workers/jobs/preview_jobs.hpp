#pragma once

// The timing and pitch previews of the active voice: through the engine
// child (the document saved, the voice's definition stored, the engine's
// artifacts read back) or in the editor's own process with the engine code
// linked into it. Both answer with the preview generation they were given.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/provider.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/job_failure.hpp"
#include "velmora/workers/types/render_results.hpp"

namespace velmora::workers::jobs {

// The result of both preview kinds (the job result type's record).
using PreviewReady = workers::PreviewReady;
using SharedF0 = workers::SharedF0;

// The payload of the in-process preview.
struct PreviewInProcess {
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint64_t generation = 0;
    SharedF0 cached_raw_f0;  // an earlier in-process preview's raw F0
    bool pitch = false;
    std::uint8_t channel = 0;
};

// The payload of the preview through the engine child.
struct PreviewThroughEngine {
    std::filesystem::path project_path;  // the workspace project
    project::VocalRenderSettings settings;
    std::optional<std::filesystem::path> runtime_library;
    std::shared_ptr<const score::ScoreDocument> document;
    std::uint64_t generation = 0;
    bool pitch = false;
    std::uint8_t channel = 0;
};

// What the runner lends the engine preview for both of its requests: the
// job's cancel probe, the receiver of every event (the runner's progress)
// and the log sink.
struct PreviewRequestHooks {
    engine::CancelProbe cancel;
    engine::EventCallback on_event;
    engine::LogSink log_sink;
    // Receives the warning of a metrics append that failed; may be empty.
    std::function<void(std::string)> warn;
};

// A request the job's cancel ended.
struct PreviewCancelled {
    bool operator==(const PreviewCancelled&) const = default;
};
using PreviewStop = std::variant<PreviewCancelled, JobFailure>;

// The artifact id of the last ArtifactReady of the track and stage that is
// not stale, searched from the last event to the first; nothing when none.
[[nodiscard]] std::optional<std::string> current_artifact(std::span<const studio::Event> events,
                                                          std::string_view track_id,
                                                          studio::Stage stage);

// The timing text of a stored timing artifact: it must be the track's, of
// stage "timing" and codec "utf8" ("Timing preview artifact has the wrong
// owner, stage, or codec"), with a UTF-8 payload ("Timing preview artifact is
// not UTF-8").
[[nodiscard]] std::expected<std::string, std::string> timing_artifact_text(
    const store::CacheArtifact& artifact, std::string_view track_id);

// The F0 values of a selected-F0 artifact of the track: "Load selected F0:
// {}" (the store's text), "F0 `{}` does not belong to {}/selected_f0",
// "Decode selected F0: {}".
[[nodiscard]] std::expected<render_data::RenderedF0, std::string> load_rendered_f0(
    const store::ProjectStore& store, std::string_view track_id, std::string_view artifact_id);

// The engine's inference measurements of a request appended to the metrics
// file of the application's folders, when the settings allow diagnostic
// collection (also with no measurement among the events); the warning of a
// failed append, else nothing.
[[nodiscard]] std::optional<std::string> collect_inference_metrics(
    const project::VocalRenderSettings& settings, std::span<const studio::Event> events);

// The preview through the engine child: the document saved to the
// workspace project, the voice's definition stored as a "preview_definition"
// row, the voice kept resident, PreviewTimingPitch answered from the
// engine's timing and selected-F0 artifacts, and the voice's guest layers run
// over the F0 with their result cached as a "SelectedF0GuestFx" row.
[[nodiscard]] std::expected<PreviewReady, PreviewStop> run_preview_through_engine(
    const PreviewThroughEngine& job, EngineSlot& slot, const engine::EngineLaunch& launch,
    const PreviewRequestHooks& hooks);

// The provider a settings name gives in process: "cuda"; "openvino_cpu" or
// "openvino-cpu", and likewise gpu, npu and auto, that OpenVINO device;
// every other name, "cpu" included, the CPU.
[[nodiscard]] quorvantel::onnx::ComputeProvider in_process_provider(std::string_view name);

// The loading options of an in-process preview: the settings' threads (at
// least 1), the CPU by default with the settings' timing and pitch providers,
// the definition's pitch seed and the runtime library when given.
[[nodiscard]] quorvantel::onnx::LoadOptions in_process_load_options(
    const project::VocalRenderSettings& settings, const track::VocalTrackDefinition& definition,
    const std::optional<std::filesystem::path>& runtime_library);

// The in-process preview. Every failure is "In-memory engine preview: {}"
// around the failing step's text. The raw F0 of a pitch preview is a copy of
// the cached one when given (then the pitch model is not loaded), else the
// one the pitch model just inferred.
[[nodiscard]] std::expected<PreviewReady, JobFailure> run_preview_in_process(
    const PreviewInProcess& job);

}  // namespace velmora::workers::jobs
