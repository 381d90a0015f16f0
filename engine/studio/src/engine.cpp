/*
 * Manages which model sections are loaded, through two tables: the desired one maps a track and
 * section to an identity and definition, the resident one maps an identity to the loaded section
 * and its owners. Updating or removing desired entries loads and frees nothing; reconcile_sections
 * then brings the resident table in line and reports each step to the sink. acquire_section loads
 * a section a request needs at once, and release_transient_section drops it again unless the
 * desired table names it. Because residents are keyed by identity, tracks with equal identities
 * share one loaded section. Track definitions come from the store through a cache of parsed ones.
 */
#include "quorvantel/studio/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "track_run.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;
using velmora::track::VocalTrackDefinition;
using vs::FailureCode;
using State = vs::ModelSectionLifecycleState;

namespace {

StudioFailure invalid_project(std::string message) {
    return {FailureCode::InvalidProject, std::move(message), false};
}

}  // namespace

std::expected<void, StudioFailure> emit_section_state(const vs::Request& request,
                                                      std::string_view track_id,
                                                      ModelSection section, State state,
                                                      const EventSink& sink) {
    // The sink's error becomes a StudioFailure, so callers can stop and return it like their own
    // failures.
    auto sent = sink(vs::Event::for_request(
        request, vs::EventKind::ModelSectionState{std::string(track_id), section, state}));
    if (!sent) {
        return std::unexpected(StudioFailure::from_generic(sent.error()));
    }
    return {};
}

StudioFailure wrong_section_kind(ModelSection needed) {
    return invalid_project(fmt::format("resident section is not {}", section_name(needed)));
}

// ---- definitions --------------------------------------------------------------

std::expected<VocalTrackDefinition, StudioFailure> StudioEngine::definition(
    std::string_view track_id) const {
    auto read = committed(track_id);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    // This is a copy, so changes the caller makes do not reach the cached definition.
    return (*read)->definition;
}

std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> StudioEngine::committed(
    std::string_view track_id) const {
    // The store is read on each call; the cache saves the parsing, not the lookup.
    auto row = store_.track_definition(track_id);
    if (!row) {
        // When the store cannot give the row, the cached definition goes too, so it cannot outlive
        // a track that is no longer readable.
        if (auto kept = committed_.find(track_id); kept != committed_.end()) {
            committed_.erase(kept);
        }
        return std::unexpected(StudioFailure::from_store(row.error()));
    }
    return committed(track_id, row->ron);
}

namespace {
constexpr std::string_view kCommittedSource = "track definition";
}  // namespace

std::shared_ptr<detail::CommittedTrack> StudioEngine::kept_committed(std::string_view track_id,
                                                                     std::string_view ron) const {
    const auto kept = committed_.find(track_id);
    // Equal text is not enough: the path written in it is resolved again, and if the result
    // differs from the prepared definition's path, the entry no longer counts.
    if (kept != committed_.end() && kept->second->ron == ron &&
        resolved_model_path(kept->second->written_model_path) ==
            kept->second->definition.model_path) {
        return kept->second;
    }
    return nullptr;
}

std::shared_ptr<detail::CommittedTrack> StudioEngine::reuse_committed(
    std::shared_ptr<detail::CommittedTrack> kept) const {
    // The same text read the same way: its repair is logged as if made.
    if (kept->repair.has_value()) {
        log_phone_plan_repair(*kept->repair, kCommittedSource);
    }
    return kept;
}

std::expected<std::shared_ptr<detail::CommittedTrack>, StudioFailure> StudioEngine::committed(
    std::string_view track_id, std::string_view ron) const {
    if (auto kept = kept_committed(track_id, ron)) {
        return reuse_committed(std::move(kept));
    }
    // The old entry goes before parsing, so a text that fails leaves nothing cached. It also has
    // to go because the emplace below would not replace an existing entry.
    if (auto stale = committed_.find(track_id); stale != committed_.end()) {
        committed_.erase(stale);
    }
    auto definition = VocalTrackDefinition::from_ron_str(ron);
    if (!definition) {
        return std::unexpected(
            invalid_project(fmt::format("track RON: {}", definition.error().to_string())));
    }
    auto made = std::make_shared<detail::CommittedTrack>();
    made->ron = ron;
    // Saved before prepare_definition gets the definition, because kept_committed needs the path
    // as written to resolve it again.
    made->written_model_path = definition->model_path;
    auto prepared = prepare_definition(*definition, kCommittedSource);
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    made->repair = *prepared;
    made->definition = std::move(*definition);
    // Cached only after parsing and preparing have both succeeded. Ownership is shared, so a
    // caller's pointer stays valid when the entry is later erased.
    committed_.emplace(std::string(track_id), made);
    return made;
}

// ---- the desired table ----------------------------------------------------------

std::expected<void, StudioFailure> StudioEngine::update_section_desired(
    std::span<const vs::ModelSectionsRequest> items, bool replace) {
    // New entries are collected here first. A failure on any item returns before the desired table
    // is touched, so an update applies completely or not at all.
    std::vector<std::pair<SectionKey, DesiredSection>> entries;
    for (const vs::ModelSectionsRequest& item : items) {
        VocalTrackDefinition definition;
        // An item may name a stored definition artifact; without one, the track's committed
        // definition is used.
        if (item.definition_artifact_id.has_value()) {
            auto stored =
                stored_definition(store_, *item.definition_artifact_id, item.track_id, "model");
            if (!stored) {
                return std::unexpected(std::move(stored.error()));
            }
            definition = std::move(*stored);
        } else {
            auto committed = this->definition(item.track_id);
            if (!committed) {
                return std::unexpected(std::move(committed.error()));
            }
            definition = std::move(*committed);
        }
        auto fingerprint = singer_fingerprint(store_, definition);
        if (!fingerprint) {
            return std::unexpected(std::move(fingerprint.error()));
        }
        for (ModelSection section : item.sections) {
            entries.push_back({{item.track_id, section},
                               {section_identity(definition, *fingerprint, section), definition}});
        }
    }
    // With replace and no items, the table ends up empty, and the next reconcile frees all
    // resident sections.
    if (replace) {
        sections_.desired.clear();
    }
    for (auto& [key, entry] : entries) {
        // When two items name the same track and section, the later one wins.
        sections_.desired.insert_or_assign(std::move(key), std::move(entry));
    }
    return {};
}

// Only the wish is removed: a loaded section stays resident until reconcile_sections finds that no
// entry has its identity. Keys that are not in the table are ignored.
void StudioEngine::remove_section_desired(std::span<const vs::ModelSectionsUnloadRequest> items) {
    for (const vs::ModelSectionsUnloadRequest& item : items) {
        for (ModelSection section : item.sections) {
            sections_.desired.erase(SectionKey{item.track_id, section});
        }
    }
}

bool StudioEngine::desired_identity(std::string_view identity) const {
    return std::ranges::any_of(
        sections_.desired, [&](const auto& entry) { return entry.second.identity == identity; });
}

// Gives each track and section that shares the identity; the set is empty for a section loaded
// only for one request.
std::set<SectionKey> StudioEngine::wanted_owners(std::string_view identity) const {
    std::set<SectionKey> owners;
    for (const auto& [key, entry] : sections_.desired) {
        if (entry.identity == identity) {
            owners.insert(key);
        }
    }
    return owners;
}

// ---- reconcile ------------------------------------------------------------------

std::expected<void, StudioFailure> StudioEngine::reconcile_sections(
    const vs::Request& request, const progress::CancellationToken& cancel, const EventSink& sink) {
    // Groups the desired keys by identity. If tracks a and b want the same identity, it has one
    // entry with two owners and is loaded once.
    std::map<std::string, std::set<SectionKey>, std::less<>> wanted;
    for (const auto& [key, entry] : sections_.desired) {
        wanted[entry.identity].insert(key);
    }

    // Collected first, because taking entries out while iterating over the table would invalidate
    // the iterator.
    std::vector<std::string> stale;
    for (const auto& [identity, section] : sections_.resident) {
        if (!wanted.contains(identity)) {
            stale.push_back(identity);
        }
    }
    for (const std::string& identity : stale) {
        // The entry leaves the table before its events are sent. If the sink fails, returning
        // destroys the node, so the section is freed in that case as well.
        auto node = sections_.resident.extract(identity);
        for (const auto& [track_id, section] : node.mapped().owners) {
            for (State state : {State::Unloading, State::Unloaded}) {
                if (auto sent = emit_section_state(request, track_id, section, state, sink);
                    !sent) {
                    return sent;
                }
            }
        }
        node = {};  // the sessions are freed here
        // Checked after each freed section; what is already freed stays so, and a later call deals
        // with the rest.
        if (cancel.is_cancelled()) {
            return std::unexpected(StudioFailure::cancelled());
        }
    }

    for (auto& [identity, section] : sections_.resident) {
        // Owners are replaced, not merged, so tracks that dropped out disappear. The lookup cannot
        // miss: residents without a wanted identity were removed above.
        section.owners = wanted.find(identity)->second;
    }

    // One kind is loaded for all tracks before the next kind starts, so all missing Timing
    // sections come before the first Pitch section.
    for (ModelSection kind : {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                              ModelSection::Vocoder}) {
        std::vector<std::pair<SectionKey, DesiredSection>> pass;
        for (const auto& [key, entry] : sections_.desired) {
            if (key.second == kind && !sections_.resident.contains(entry.identity)) {
                pass.emplace_back(key, entry);
            }
        }
        for (const auto& [key, entry] : pass) {
            const auto& [track_id, section] = key;
            // An earlier key of this pass may have loaded the same identity, since the pass was
            // listed before its loads began. This key then needs no load and goes straight to
            // Resident.
            if (auto loaded = sections_.resident.find(entry.identity);
                loaded != sections_.resident.end()) {
                loaded->second.owners = wanted[entry.identity];
                if (auto sent =
                        emit_section_state(request, track_id, section, State::Resident, sink);
                    !sent) {
                    return sent;
                }
                continue;
            }
            if (cancel.is_cancelled()) {
                return std::unexpected(StudioFailure::cancelled());
            }
            for (State state : {State::Queued, State::Loading}) {
                if (auto sent = emit_section_state(request, track_id, section, state, sink);
                    !sent) {
                    return sent;
                }
            }
            auto announced = sink(vs::Event::for_request(
                request, vs::EventKind::SingerLoading{entry.definition.model_path}));
            if (!announced) {
                return std::unexpected(StudioFailure::from_generic(announced.error()));
            }
            // A failed load ends the call with the loader's error; sections loaded before it stay
            // resident.
            auto handle = loader_(entry.definition, section);
            if (!handle) {
                return std::unexpected(std::move(handle.error()));
            }
            // The identity was just found absent, so emplace inserts. Queued and Loading went out
            // for the key being loaded alone, but Resident goes to each owner: if a triggers the
            // load of a section shared with b, both are told.
            const auto& owners =
                sections_.resident
                    .emplace(entry.identity,
                             ResidentSection{std::move(*handle), wanted[entry.identity]})
                    .first->second.owners;
            for (const auto& [owner_track, owner_section] : owners) {
                if (auto sent = emit_section_state(request, owner_track, owner_section,
                                                   State::Resident, sink);
                    !sent) {
                    return sent;
                }
            }
            // Cancelling during the load does not undo it: the section is already in the table and
            // wanted, so a later call finds it there.
            if (cancel.is_cancelled()) {
                return std::unexpected(StudioFailure::cancelled());
            }
        }
    }
    return {};
}

// ---- borrowing ------------------------------------------------------------------

std::expected<std::string, StudioFailure> StudioEngine::acquire_section(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view fingerprint, ModelSection section, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    // Returns the key into the resident table, not the section itself. A section already resident
    // is returned without events, even for a cancelled request, since cancellation is tested only
    // when a load is needed.
    std::string identity = section_identity(definition, fingerprint, section);
    if (sections_.resident.contains(identity)) {
        return identity;
    }
    if (cancel.is_cancelled()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    for (State state : {State::Queued, State::Loading}) {
        if (auto sent = emit_section_state(request, track_id, section, state, sink); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
    }
    auto announced =
        sink(vs::Event::for_request(request, vs::EventKind::SingerLoading{definition.model_path}));
    if (!announced) {
        return std::unexpected(StudioFailure::from_generic(announced.error()));
    }
    auto handle = loader_(definition, section);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    // Looked up after the load. An empty set means that no desired entry has this identity and it
    // serves this request alone.
    std::set<SectionKey> owners = wanted_owners(identity);
    // A cancelled request still keeps the section if a desired entry wants it, which saves loading
    // it again; the request itself ends as cancelled below. With no owners, the handle is freed
    // instead.
    if (!cancel.is_cancelled() || !owners.empty()) {
        sections_.resident.emplace(identity,
                                   ResidentSection{std::move(*handle), std::move(owners)});
        if (auto sent = emit_section_state(request, track_id, section, State::Resident, sink);
            !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        if (cancel.is_cancelled()) {
            return std::unexpected(StudioFailure::cancelled());
        }
        return identity;
    }
    {
        // Cancelled, and nobody wants it: freed before the event says so.
        SectionHandle freed = std::move(*handle);
    }
    // Queued and Loading were already announced, so observers need a closing state before the
    // cancellation is returned.
    if (auto sent = emit_section_state(request, track_id, section, State::Unloaded, sink); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::unexpected(StudioFailure::cancelled());
}

// The counterpart of acquire_section, called with the identity it returned. The desired table is
// asked now, not the owners noted at load time, so an entry added since then keeps the section. An
// identity that is not resident is ignored.
void StudioEngine::release_transient_section(std::string_view identity) {
    if (desired_identity(identity)) {
        return;
    }
    if (auto found = sections_.resident.find(identity); found != sections_.resident.end()) {
        sections_.resident.erase(found);
    }
}

}  // namespace quorvantel::studio
