// The preview through the engine child: the editor saves and plans, the
// engine times and pitches the stored definition, and the editor reads the
// artifacts back and runs the voice's guest layers itself.

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "velmora/base/unicode.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/jobs/component_residency.hpp"
#include "velmora/workers/jobs/guest_post_pitch.hpp"
#include "velmora/workers/jobs/inference_metrics.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"
#include "velmora/workers/jobs/private_acoustic.hpp"

namespace velmora::workers::jobs {

namespace fs = std::filesystem;
namespace stage = track::stage;
namespace codec = track::codec;

namespace {

// Stored as the origin of the preview definition; the guest-processed F0 is written under
// kGuestOrigin instead.
constexpr std::string_view kPreviewOrigin = "velmora_preview";
constexpr std::string_view kGuestOrigin = "velmora";

// Returning std::unexpected lets each step of run_preview_through_engine leave with a plain
// return. The second member of JobFailure stays empty on this path.
std::unexpected<PreviewStop> stop(std::string text) {
    return std::unexpected(PreviewStop(JobFailure{std::move(text), {}}));
}

template <class E>
std::unexpected<PreviewStop> stop(std::string_view step, const E& error) {
    return stop(fmt::format("{}: {}", step, error.display()));
}

// A cancelled request has to stay apart from a failed one, so it becomes PreviewCancelled without
// any text. Other engine errors go through engine_failure together with the context.
std::unexpected<PreviewStop> engine_stop(std::string_view context,
                                         const engine::EngineError& error) {
    if (error.is<engine::EngineError::Cancelled>()) {
        return std::unexpected(PreviewStop(PreviewCancelled{}));
    }
    return std::unexpected(PreviewStop(engine_failure(context, error)));
}

// The span borrows the text's memory, so the string must stay alive and unchanged while the span
// is in use. The serialized definition below meets this because it lives until the run ends.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Searches from the newest event back, so the latest match wins when a stage was reported more
// than once. Stale artifacts are passed over: if Timing `a` is followed by a stale Timing `b`, the
// result is `a`. No match gives nullopt, which the preview treats as a failure even though the
// request itself succeeded.
std::optional<std::string> current_artifact(std::span<const studio::Event> events,
                                            std::string_view track_id, studio::Stage stage) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        const auto* ready = it->kind.get_if<studio::EventKind::ArtifactReady>();
        if (ready != nullptr && !ready->stale && ready->track_id == track_id &&
            ready->stage == stage) {
            return ready->artifact_id;
        }
    }
    return std::nullopt;
}

// Owner, stage and codec are checked before the payload is copied, and UTF-8 before the text is
// handed on, so the lab parser does not receive another track's row or raw bytes.
std::expected<std::string, std::string> timing_artifact_text(const store::CacheArtifact& artifact,
                                                             std::string_view track_id) {
    if (artifact.track_id != track_id || artifact.stage != stage::kTiming ||
        artifact.codec != codec::kUtf8) {
        return std::unexpected(
            std::string("Timing preview artifact has the wrong owner, stage, or codec"));
    }
    std::string text(artifact.payload.begin(), artifact.payload.end());
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(std::string("Timing preview artifact is not UTF-8"));
    }
    return text;
}

// The returned string is a warning for the caller to show, not an error that ends the preview.
// With collection switched off nothing is gathered and the diagnostics path is not even looked up.
std::optional<std::string> collect_inference_metrics(const project::VocalRenderSettings& settings,
                                                     std::span<const studio::Event> events) {
    if (!settings.diagnostic_collection) {
        return std::nullopt;
    }
    const auto rows = inference_metric_rows(
        metrics_engine_text(settings.runtime_id, settings.runtime_version), events);
    return append_inference_metrics(paths::AppPaths::discover().ipm_diagnostics_path(), rows);
}

// Uses the same id twice: first for the row, to check owner and stage, then for the decoded
// floats. RenderedF0::from_hz has the last word and can still refuse values that decoded without
// error.
std::expected<render_data::RenderedF0, std::string> load_rendered_f0(
    const store::ProjectStore& store, std::string_view track_id, std::string_view artifact_id) {
    auto artifact = store.cache_by_id(artifact_id);
    if (!artifact) {
        return std::unexpected(fmt::format("Load selected F0: {}", artifact.error().display()));
    }
    if (artifact->track_id != track_id || artifact->stage != stage::kSelectedF0) {
        return std::unexpected(fmt::format("F0 `{}` does not belong to {}/{}", artifact_id,
                                           track_id, stage::kSelectedF0));
    }
    auto values = store.decode_f32_cache(artifact_id);
    if (!values) {
        return std::unexpected(fmt::format("Decode selected F0: {}", values.error().display()));
    }
    auto f0 = render_data::RenderedF0::from_hz(std::move(*values));
    if (!f0) {
        return std::unexpected(fmt::format("Decode selected F0: {}", f0.error()));
    }
    return std::move(*f0);
}

// Saves, plans, stores the definition, readies the engine, sends two requests and reads the
// results back, in that order, because each step uses what the one before it left behind. The
// first failure returns at once; a project already saved and cache rows already written are not
// rolled back.
std::expected<PreviewReady, PreviewStop> run_preview_through_engine(
    const PreviewThroughEngine& job, EngineSlot& slot, const engine::EngineLaunch& launch,
    const PreviewRequestHooks& hooks) {
    // Declared ahead of the reference so that a job without a document has an empty score to bind
    // to for the whole run.
    const score::ScoreDocument empty;
    const score::ScoreDocument& document = job.document ? *job.document : empty;
    if (job.project_path.has_parent_path()) {
        // The error code is dropped, since the save that follows has its own failure path.
        std::error_code ignored;
        fs::create_directories(job.project_path.parent_path(), ignored);
    }
    if (auto saved = project::save_with_settings(job.project_path, document, job.settings);
        !saved) {
        return stop("Sync workspace before preview", saved.error());
    }
    auto source = project::vocal_render_source_with_settings(
        document, score::MidiChannel{job.channel}, job.settings);
    if (!source) {
        return stop("Plan preview track", source.error());
    }
    const std::string& track_id = source->track_id;
    const track::VocalTrackDefinition& definition = source->definition;
    auto ron = definition.to_ron_string();
    if (!ron) {
        return stop(fmt::format("Preview definition: {}", ron.error().to_string()));
    }
    // Opened only after the save, so the revision read below belongs to the project as just
    // written. That revision then goes to ensure_engine and to both requests.
    auto opened = store::ProjectStore::open(job.project_path);
    if (!opened) {
        return stop("Open preview workspace", opened.error());
    }
    const store::ProjectStore& store = *opened;
    auto revision = store.revision();
    if (!revision) {
        return stop("Read preview revision", revision.error());
    }
    // The key comes from the stage and the serialized text, while the generation goes into the
    // provenance only. The same definition previewed as generation 7 and then 8 therefore has one
    // key, with provenance `(editor_generation:7,)` and then `(editor_generation:8,)`.
    const std::string definition_key = store::content_cache_key(stage::kPreviewDefinition, *ron);
    const std::string provenance = fmt::format("(editor_generation:{},)", job.generation);
    auto stored = store.put_cache(
        store::NewCacheArtifact{track_id, stage::kPreviewDefinition, definition_key, kPreviewOrigin,
                                codec::kRon, provenance, bytes_of(*ron), false});
    if (!stored) {
        return stop("Store preview definition", stored.error());
    }
    // Both engine requests name the definition by the id the store returned, not by the cache key.
    const std::string definition_id = stored->artifact_id;

    // Must succeed before the slot is dereferenced below.
    if (auto ensured =
            ensure_engine(slot, launch, job.project_path, *revision, job.runtime_library);
        !ensured) {
        return std::unexpected(PreviewStop(std::move(ensured.error())));
    }
    engine::EngineChild& child = *slot;

    // Sent ahead of the timing request and just as binding: an error or a cancel here ends the
    // preview before any timing is asked for.
    studio::request_kind::ModelSectionsKeepAlive keep_alive;
    keep_alive.models.push_back(cast_component_residency(track_id, definition_id));
    if (auto kept = child.request_streaming(*revision, studio::RequestKind(std::move(keep_alive)),
                                            hooks.cancel, hooks.on_event, hooks.log_sink);
        !kept) {
        return engine_stop("Keep preview singer hot", kept.error());
    }
    // The artifact lookups below search the returned events, not what hooks.on_event received.
    auto events =
        child.request_streaming(*revision,
                                studio::RequestKind(studio::request_kind::PreviewTimingPitch{
                                    track_id, definition_id, job.pitch}),
                                hooks.cancel, hooks.on_event, hooks.log_sink);
    if (!events) {
        return engine_stop("Preview timing/pitch", events.error());
    }

    // Without a warn hook the warning is dropped, and in neither case does it stop the preview.
    if (auto warning = collect_inference_metrics(job.settings, *events); warning && hooks.warn) {
        hooks.warn(std::move(*warning));
    }

    const auto timing_id = current_artifact(*events, track_id, studio::Stage::Timing);
    if (!timing_id) {
        return stop("Preview completed without a timing artifact");
    }
    // Stays empty for a timing-only job; later this alone decides whether the F0 part runs.
    std::optional<std::string> f0_id;
    if (job.pitch) {
        f0_id = current_artifact(*events, track_id, studio::Stage::SelectedF0);
        if (!f0_id) {
            return stop("Pitch preview completed without an F0 artifact");
        }
    }
    auto timing_row = store.cache_by_id(*timing_id);
    if (!timing_row) {
        return stop("Load timing preview", timing_row.error());
    }
    auto text = timing_artifact_text(*timing_row, track_id);
    if (!text) {
        return stop(std::move(text.error()));
    }
    // The lab text can only be matched to phones with the engine score, so a definition without
    // one cannot be previewed. The reference taken below points into the definition that `source`
    // owns.
    if (!definition.engine_score) {
        return stop("Decode timing preview: definition has no engine score");
    }
    const language::EngineScore& engine_score = *definition.engine_score;
    auto timing = render_data::EngineTimingTrack::from_lab(*text, engine_score);
    if (!timing) {
        return stop(fmt::format("Decode timing preview: {}", timing.error()));
    }

    PreviewReady ready;
    ready.track_id = track_id;
    ready.timing = attach_private_acoustic(std::move(*timing), definition, engine_score, *text);
    ready.generation = job.generation;
    ready.pitch = job.pitch;

    if (f0_id) {
        auto rendered = load_rendered_f0(store, track_id, *f0_id);
        if (!rendered) {
            return stop(std::move(rendered.error()));
        }
        // Working copy of the curve: it ends up as the engine's F0, the cached guest result or the
        // freshly processed one, and is validated once more at the end.
        std::vector<float> values = std::move(rendered->hz);
        const auto layers = resolve_guest_layers(definition);
        // Without guest layers the context stays empty; the cache and the post-pitch step are then
        // skipped and the engine's curve goes out unchanged.
        std::optional<GuestContext> context;
        if (!layers.empty()) {
            std::vector<PhoneTime> phone_times;
            phone_times.reserve(ready.timing.phones.size());
            // The phones are read from `ready` because the local timing track was moved from
            // above.
            for (const auto& phone : ready.timing.phones) {
                phone_times.emplace_back(phone.start_100ns, phone.end_100ns);
            }
            const std::vector<std::string> labels = guest_labels(*text);
            context = build_guest_context(phone_times, engine_score.rows, labels, values.size());
        }
        if (context) {
            // Built from the F0 artifact id and the key of the layers, so the lookup is tied to
            // this curve and these layers.
            const std::string key = guest_f0_cache_key(*f0_id, guest_fx_cache_key(layers));
            auto hit = store.find_cache(track_id, stage::kSelectedF0GuestFx, key);
            if (!hit) {
                return stop("guest FX cache lookup", hit.error());
            }
            // The lookup has two levels: the outer one says whether the search worked, the inner
            // one whether a row was found. A miss is not an error and leads to the post-pitch run.
            if (*hit) {
                auto cached = store.decode_f32_cache((*hit)->artifact_id);
                if (!cached) {
                    return stop("decode guest FX cache", cached.error());
                }
                values = std::move(*cached);
            } else {
                // The layers change `values` in place, so the write below stores the processed
                // curve, and only after the run has succeeded.
                if (auto ran = plugins::host::run_post_pitch(layers, context->view(), values);
                    !ran) {
                    return stop(fmt::format("apply guest post-pitch: {}", ran.error()));
                }
                // The shape has a single dimension, the number of values: 1200 values give {1200}.
                const std::array<std::uint64_t, 1> shape{values.size()};
                if (auto put = store.put_f32_cache(track_id, stage::kSelectedF0GuestFx, key,
                                                   kGuestOrigin, false, *f0_id, shape, values);
                    !put) {
                    return stop("guest FX cache write", put.error());
                }
            }
        }
        // The check in load_rendered_f0 covered the engine's curve only; guest layers or the cache
        // may have replaced the values since.
        auto f0 = render_data::RenderedF0::from_hz(std::move(values));
        if (!f0) {
            return stop(fmt::format("validate guest post-pitch F0: {}", f0.error()));
        }
        ready.f0 = std::move(*f0);
    }
    // Reached only on success, so a preview that stops earlier does not take the child's
    // diagnostics.
    ready.diagnostics = child.take_diagnostics();
    ready.engine_info = child.info();
    return ready;
}

}  // namespace velmora::workers::jobs
