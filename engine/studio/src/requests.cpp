// StudioEngine::handle: the dispatch of every request kind, the revision
// checks around the work, the handshake, the description of a stored
// artifact and the section requests. The kinds whose work is one stage of
// the chain are in request_stages.cpp.

#include "requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantel/studio/capabilities.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/engine.hpp"
#include "track_run.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/studio/constants.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
using velmora::track::VocalTrackDefinition;
using vs::FailureCode;
using vs::RequestKind;

namespace requests {

// Takes kind by value so that callers can build it in place or move a large one in. Callers in
// this file return a sink failure at once, so nothing further is sent for that request.
std::expected<void, StudioFailure> send(const vs::Request& request, vs::EventKind kind,
                                        const EventSink& sink) {
    if (auto sent = sink(vs::Event::for_request(request, std::move(kind))); !sent) {
        return std::unexpected(StudioFailure::from_generic(sent.error()));
    }
    return {};
}

// Plain inequality, so a revision on either side of the request's counts as moved: request 7
// against store 8 gives true, 7 against 7 gives false. A store that cannot be read is a failure,
// not a moved revision.
std::expected<bool, StudioFailure> revision_moved(const velmora::store::ProjectStore& store,
                                                  const vs::Request& request) {
    auto current = store.revision();
    if (!current) {
        return std::unexpected(StudioFailure::from_store(current.error()));
    }
    return *current != request.revision;
}

// Turns a moved revision into the stale failure directly, which suits the check before the work.
// Code that must still send an event with the flag after the work calls revision_moved instead.
std::expected<void, StudioFailure> check_revision(const velmora::store::ProjectStore& store,
                                                  const vs::Request& request) {
    auto moved = revision_moved(store, request);
    if (!moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (*moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return {};
}

// With a request at revision 7 and the store now at 8, the client gets ArtifactReady with the flag
// true and then the stale failure, without Completed. With the store still at 7 it gets the flag
// false and then Completed with the artifact id.
std::expected<void, StudioFailure> finish_with_artifact(const velmora::store::ProjectStore& store,
                                                        const vs::Request& request,
                                                        const std::string& track_id,
                                                        vs::Stage stage,
                                                        const std::string& artifact_id,
                                                        const EventSink& sink) {
    // The revision is read once, so the flag in the event and the way the request ends cannot
    // contradict each other, even if the project changes while the event is being sent.
    auto moved = revision_moved(store, request);
    if (!moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (auto sent =
            send(request, vs::EventKind::ArtifactReady{track_id, stage, artifact_id, *moved}, sink);
        !sent) {
        return sent;
    }
    if (*moved) {
        return std::unexpected(StudioFailure::stale());
    }
    return send(request, vs::EventKind::Completed{artifact_id}, sink);
}

}  // namespace requests

namespace {

using requests::check_revision;
using requests::send;

StudioFailure invalid_project(std::string message) {
    return {FailureCode::InvalidProject, std::move(message), false};
}

// ---- Handshake ---------------------------------------------------------------------

inline constexpr std::string_view kClientName = "velmora";

// Name and version must both match exactly; there is no range of compatible versions, so a client
// from a neighbouring release is refused. The project revision plays no part here.
std::expected<void, StudioFailure> handshake(const vs::Request& request,
                                             const RequestKind::Handshake& hello,
                                             const EventSink& sink) {
    if (hello.client_name != kClientName || hello.client_version != vs::engine_version) {
        return std::unexpected(StudioFailure{
            FailureCode::ProtocolMismatch,
            fmt::format("incompatible studio client `{}` {}; engine requires velmora {}",
                        hello.client_name, hello.client_version, vs::engine_version),
            false});
    }
    if (auto sent = send(
            request, vs::EventKind::HandshakeReady{std::string(vs::engine_version), capabilities()},
            sink);
        !sent) {
        return sent;
    }
    return send(request, vs::EventKind::Completed{}, sink);
}

// ---- DescribeArtifact ----------------------------------------------------------------

// The stage of a render-cache row by its stage text, older texts included.
std::optional<vs::Stage> stage_of_text(std::string_view text) {
    struct Entry {
        std::string_view text;
        vs::Stage stage;
    };
    // Ten rows cover eight stages, because "labels" also maps to PhonePlan and "raw_f0" to
    // PredictedF0; dropping those two would make rows with the older texts indescribable. Keep the
    // array size equal to the rows: a larger size would add a row with an empty text, and that
    // would match an empty stage.
    static constexpr std::array<Entry, 10> kStages{{
        {velmora::track::stage::kPhonePlan, vs::Stage::PhonePlan},
        {"labels", vs::Stage::PhonePlan},
        {velmora::track::stage::kEngineScore, vs::Stage::EngineScore},
        {velmora::track::stage::kTiming, vs::Stage::Timing},
        {velmora::track::stage::kPredictedF0, vs::Stage::PredictedF0},
        {"raw_f0", vs::Stage::PredictedF0},
        {velmora::track::stage::kSelectedF0, vs::Stage::SelectedF0},
        {velmora::track::stage::kMel, vs::Stage::Mel},
        {velmora::track::stage::kStem, vs::Stage::Stem},
        {velmora::track::stage::kMix, vs::Stage::Mix},
    }};
    for (const Entry& entry : kStages) {
        if (entry.text == text) {
            return entry.stage;
        }
    }
    // No match is not an error at this level; describe_artifact turns it into an InvalidProject
    // failure that names the text.
    return std::nullopt;
}

// The description of a stored audio clip, answered under the requested id.
std::expected<vs::EventKind::ArtifactDescription, StudioFailure> describe_audio(
    const velmora::store::ProjectStore& store, const std::string& artifact_id) {
    auto audio = store.audio(artifact_id);
    if (!audio) {
        return std::unexpected(StudioFailure::from_store(audio.error()));
    }
    // Both roles that lead to a description set this again, so the initial value only gives the
    // variable a defined start.
    vs::Stage stage = vs::Stage::Stem;
    switch (audio->role.value()) {
        case velmora::store::AudioRole::Stem:
            stage = vs::Stage::Stem;
            break;
        case velmora::store::AudioRole::Mix:
            stage = vs::Stage::Mix;
            break;
        // Reference audio can be found in the store, but no stage of the chain makes it, so there
        // is no Stage to report and the request fails.
        case velmora::store::AudioRole::Reference:
            return std::unexpected(invalid_project("reference audio is not a generated artifact"));
    }
    // The codec is set to FLAC here instead of being read from the record, and the clip's metadata
    // takes the place that provenance has for a render-cache row.
    return vs::EventKind::ArtifactDescription{artifact_id, std::move(audio->track_id), stage,
                                              std::string(velmora::track::codec::kFlac),
                                              std::move(audio->metadata_ron)};
}

// Looks for the id among the render-cache rows first and among the stored audio second, then sends
// the description followed by Completed. Nothing is sent until a full description exists, so a
// failed lookup produces no partial answer.
std::expected<void, StudioFailure> describe_artifact(const velmora::store::ProjectStore& store,
                                                     const vs::Request& request,
                                                     const RequestKind::DescribeArtifact& describe,
                                                     const EventSink& sink) {
    if (auto current = check_revision(store, request); !current) {
        return current;
    }
    vs::EventKind::ArtifactDescription description;
    auto artifact = store.cache_by_id(describe.artifact_id);
    if (artifact) {
        const std::optional<vs::Stage> stage = stage_of_text(artifact->stage);
        if (!stage.has_value()) {
            return std::unexpected(
                invalid_project(fmt::format("unknown stage `{}`", artifact->stage)));
        }
        // The fields are filled by position, so this order has to match both the struct and the
        // list in describe_audio. The stage text was already translated above, and the row is not
        // used again after these moves.
        description = {std::move(artifact->artifact_id), std::move(artifact->track_id), *stage,
                       std::move(artifact->codec), std::move(artifact->provenance_ron)};
    } else if (artifact.error().is<velmora::store::StoreError::NotFound>()) {
        // Only NotFound leads here; any other cache error is returned below, so a store problem is
        // not mistaken for a missing row. An id missing from both places ends with the error of
        // the audio lookup.
        auto audio = describe_audio(store, describe.artifact_id);
        if (!audio) {
            return std::unexpected(std::move(audio.error()));
        }
        description = std::move(*audio);
    } else {
        return std::unexpected(StudioFailure::from_store(artifact.error()));
    }
    if (auto sent = send(request, std::move(description), sink); !sent) {
        return sent;
    }
    // Uses the id from the request because description has been moved into the event by now.
    return send(request, vs::EventKind::Completed{describe.artifact_id}, sink);
}

// ---- section requests ------------------------------------------------------------------

// Every section of the voice named by each item.
std::vector<vs::ModelSectionsRequest> all_sections(std::span<const vs::ModelLoadRequest> models) {
    // An empty list gives an empty result. Together with replace, as in a keep-alive, that clears
    // the whole desired table.
    std::vector<vs::ModelSectionsRequest> items;
    items.reserve(models.size());
    for (const vs::ModelLoadRequest& model : models) {
        // These four are what a whole voice means. A new ModelSection has to be added here and
        // also to the load order in SectionTables::reconcile, or it would not be loaded with the
        // voice.
        items.push_back({model.track_id,
                         model.definition_artifact_id,
                         {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                          ModelSection::Vocoder}});
    }
    return items;
}

// The identities of the desired table, each once, in byte order.
std::vector<std::string> desired_identities(const ModelLifecycleQueue& sections) {
    std::vector<std::string> keys;
    keys.reserve(sections.desired.size());
    for (const auto& [key, desired] : sections.desired) {
        keys.push_back(desired.identity);
    }
    // unique removes only neighbouring repeats, so the sort has to come first: b, a, b becomes a,
    // b, b and then a, b with one leftover to erase. Repeats are normal, since tracks with the
    // same voice can share identities.
    std::ranges::sort(keys);
    const auto repeated = std::ranges::unique(keys);
    keys.erase(repeated.begin(), repeated.end());
    return keys;
}

}  // namespace

// Collects every entry before touching the desired table, so a track or definition that fails
// halfway through the list leaves the table as it was. No section is loaded here; that waits for
// reconcile.
std::expected<void, StudioFailure> StudioEngine::update_section_desired(
    std::span<const vs::ModelSectionsRequest> items, bool replace) {
    std::vector<std::pair<SectionKey, DesiredSection>> entries;
    // Voice-folder fingerprints of this request, by resolved folder text, as
    // a track run of one request keeps them: the voices of a song mostly
    // share one folder.
    detail::FingerprintMemo fingerprints;
    for (const vs::ModelSectionsRequest& item : items) {
        std::shared_ptr<const VocalTrackDefinition> definition;
        // An item may name a stored definition to be used instead of the track's committed one.
        // Either way the result is a shared pointer that all entries of the item hold together.
        if (item.definition_artifact_id.has_value()) {
            auto stored = stored_definition(parts_->store, *item.definition_artifact_id,
                                            item.track_id, "model");
            if (!stored) {
                return std::unexpected(std::move(stored.error()));
            }
            definition = std::make_shared<const VocalTrackDefinition>(std::move(*stored));
        } else {
            auto committed = parts_->chain.committed_track(item.track_id);
            if (!committed) {
                return std::unexpected(std::move(committed.error()));
            }
            // The chain's kept definition itself, kept alive by the entries.
            const std::shared_ptr<detail::CommittedTrack>& track = *committed;
            // The aliasing constructor of shared_ptr points at the member while owning the whole
            // CommittedTrack, so the definition is not copied and cannot outlive its track.
            definition = std::shared_ptr<const VocalTrackDefinition>(track, &track->definition);
        }
        // Three items with the same model path compute the fingerprint once: the first misses and
        // stores it, the other two find it.
        auto fingerprint = fingerprints.find(definition->model_path);
        if (fingerprint == fingerprints.end()) {
            auto made = singer_fingerprint(parts_->store, *definition);
            if (!made) {
                return std::unexpected(std::move(made.error()));
            }
            fingerprint = fingerprints.emplace(definition->model_path, std::move(*made)).first;
        }
        // An item without sections adds no entries, yet its definition and fingerprint were still
        // resolved above and could have failed the request.
        for (ModelSection section : item.sections) {
            entries.push_back(
                {{item.track_id, section},
                 {section_identity(*definition, fingerprint->second, section), definition}});
        }
    }
    parts_->sections.update_desired(std::move(entries), replace);
    return {};
}

// Picks the work by the type of the request kind and returns its result. The four requests that
// load or keep models share the helper below and differ only in the item list and two flags;
// unloading has its own branch, since it removes entries by key and needs no definitions.
std::expected<void, StudioFailure> StudioEngine::handle(const vs::Request& request,
                                                        const progress::CancellationToken& cancel,
                                                        const EventSink& sink) {
    // The revision check, the desired table updated, a reconcile, then
    // Completed; the keep-alive of whole voices first lists the identities
    // that stay desired.
    auto update_and_reconcile = [&](std::span<const vs::ModelSectionsRequest> items, bool replace,
                                    bool list_kept) -> std::expected<void, StudioFailure> {
        if (auto current = check_revision(parts_->store, request); !current) {
            return current;
        }
        // The table is changed before reconcile and is not rolled back. If reconcile fails or is
        // cancelled, the new wishes stay, and a later reconcile picks up what is still to be freed
        // or loaded.
        if (auto updated = update_section_desired(items, replace); !updated) {
            return updated;
        }
        if (auto reconciled = parts_->sections.reconcile(request, cancel, sink); !reconciled) {
            return reconciled;
        }
        if (list_kept) {
            // Sent only after reconcile has succeeded, so the listed identities are the ones that
            // were just brought into line with the resident table.
            if (auto sent = send(
                    request,
                    vs::EventKind::ModelKeepAlive{desired_identities(parts_->sections.queue())},
                    sink);
                !sent) {
                return sent;
            }
        }
        return send(request, vs::EventKind::Completed{}, sink);
    };

    // if constexpr is needed because kind has a different type in each branch and the others would
    // not compile for it. A request kind added without a branch trips the static_assert at the end
    // instead of being silently ignored.
    return std::visit(
        [&](const auto& kind) -> std::expected<void, StudioFailure> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, RequestKind::Handshake>) {
                return handshake(request, kind, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::EnsureStage>) {
                return requests::ensure_stage(parts_->chain, request, kind, cancel, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::PreviewTimingPitch>) {
                // This kind and RegenerateF0 go straight to the chain with the request and the
                // sink; no revision check and no Completed is added on this side.
                return parts_->chain.ensure_preview_timing_pitch(request, kind, cancel, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::RegenerateF0>) {
                return parts_->chain.regenerate_f0(request, kind, cancel, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::DescribeArtifact>) {
                return describe_artifact(parts_->store, request, kind, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::ModelLoad>) {
                // Adds to what is already desired: with voices A and B in the table, loading C
                // leaves A, B and C.
                return update_and_reconcile(all_sections(kind.models), false, false);
            } else if constexpr (std::is_same_v<K, RequestKind::ModelKeepAlive>) {
                // Replaces the table: with A and B desired, keeping C alive leaves only C, and
                // reconcile frees the sections of A and B unless C shares their identity.
                return update_and_reconcile(all_sections(kind.models), true, true);
            } else if constexpr (std::is_same_v<K, RequestKind::ModelSectionsLoad>) {
                return update_and_reconcile(kind.models, false, false);
            } else if constexpr (std::is_same_v<K, RequestKind::ModelSectionsKeepAlive>) {
                // Replaces the table with just the named sections. Unlike the keep-alive of whole
                // voices, it does not send the list of kept identities.
                return update_and_reconcile(kind.models, true, false);
            } else if constexpr (std::is_same_v<K, RequestKind::ModelSectionsUnload>) {
                if (auto current = check_revision(parts_->store, request); !current) {
                    return current;
                }
                parts_->sections.remove_desired(kind.models);
                // Removing a key does not by itself free a section: while another track still
                // desires the same identity, reconcile keeps it loaded and only updates its
                // owners.
                if (auto reconciled = parts_->sections.reconcile(request, cancel, sink);
                    !reconciled) {
                    return reconciled;
                }
                return send(request, vs::EventKind::Completed{}, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::EnsureStems>) {
                return requests::ensure_stems(parts_->chain, request, kind, cancel, sink);
            } else if constexpr (std::is_same_v<K, RequestKind::ExportMix>) {
                return requests::export_mix(parts_->chain, request, kind, cancel, sink);
            } else {
                // CancelJob and Shutdown: the server loop answers them.
                static_assert(std::is_same_v<K, RequestKind::CancelJob> ||
                              std::is_same_v<K, RequestKind::Shutdown>);
                // Returns success without sending an event, so no Completed comes from here for
                // these two kinds.
                return {};
            }
        },
        request.kind.value);
}

}  // namespace quorvantel::studio
