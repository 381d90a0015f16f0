/*
 * Keeps two tables of model sections: the desired one, keyed by track and section, and the
 * resident one, keyed by identity, so that tracks with equal identities share one loaded handle.
 * Editing the desired table loads and frees nothing; reconcile does that afterwards, sending state
 * events along the way. A single run borrows a section through acquire, which loads it if needed
 * and returns its identity, and hands it back with release_transient. While tracks share the
 * tables, borrowed sections may stay resident until the sharing ends.
 */
#include "quorvantel/studio/section_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/definitions.hpp"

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

// ---- the desired table ----------------------------------------------------------

void SectionTables::update_desired(std::vector<std::pair<SectionKey, DesiredSection>>&& entries,
                                   bool replace) {
    // With replace and no entries the table ends up empty, so the next reconcile frees every
    // resident section. Without replace, entries are merged and the last one for a key wins.
    if (replace) {
        queue_.desired.clear();
    }
    for (auto& [key, entry] : entries) {
        queue_.desired.insert_or_assign(std::move(key), std::move(entry));
    }
}

void SectionTables::remove_desired(std::span<const vs::ModelSectionsUnloadRequest> items) {
    for (const vs::ModelSectionsUnloadRequest& item : items) {
        for (ModelSection section : item.sections) {
            // Erasing a key that is not in the table does nothing, so unloading a section twice is
            // harmless.
            queue_.desired.erase(SectionKey{item.track_id, section});
        }
    }
}

bool SectionTables::desired_identity(std::string_view identity) const {
    return std::ranges::any_of(
        queue_.desired, [&](const auto& entry) { return entry.second.identity == identity; });
}

std::set<SectionKey> SectionTables::wanted_owners(std::string_view identity) const {
    std::set<SectionKey> owners;
    for (const auto& [key, entry] : queue_.desired) {
        if (entry.identity == identity) {
            owners.insert(key);
        }
    }
    return owners;
}

// ---- reconcile ------------------------------------------------------------------

std::expected<void, StudioFailure> SectionTables::reconcile(
    const vs::Request& request, const progress::CancellationToken& cancel, const EventSink& sink) {
    // Turns the desired table around, from key to identity into identity to keys. If tracks a and
    // b want the same timing section, its identity maps to both keys and the section is loaded
    // once.
    std::map<std::string, std::set<SectionKey>, std::less<>> wanted;
    for (const auto& [key, entry] : queue_.desired) {
        wanted[entry.identity].insert(key);
    }

    // The names are collected first because taking entries out of the map while walking it would
    // invalidate the loop's iterator.
    std::vector<std::string> stale;
    for (const auto& [identity, section] : queue_.resident) {
        if (!wanted.contains(identity)) {
            stale.push_back(identity);
        }
    }
    for (const std::string& identity : stale) {
        // extract takes the entry out of the table at once, so the node owns the sections from
        // here and an early return on a failed send frees them too.
        auto node = queue_.resident.extract(identity);
        for (const auto& [track_id, section] : node.mapped().owners) {
            for (State state : {State::Unloading, State::Unloaded}) {
                if (auto sent = emit_section_state(request, track_id, section, state, sink);
                    !sent) {
                    return sent;
                }
            }
        }
        node = {};  // the sessions are freed here
        if (cancel.is_cancelled()) {
            return std::unexpected(StudioFailure::cancelled());
        }
    }

    for (auto& [identity, section] : queue_.resident) {
        // Every identity left in the table is in wanted, since the others were removed above, so
        // find cannot return end here. Owners are refreshed because keys may have come or gone
        // while the section stayed loaded.
        section.owners = wanted.find(identity)->second;
    }

    // Loads by kind across all tracks: every missing Timing section comes before the first Pitch
    // section, and so on to the Vocoder.
    for (ModelSection kind : {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                              ModelSection::Vocoder}) {
        std::vector<std::pair<SectionKey, DesiredSection>> pass;
        for (const auto& [key, entry] : queue_.desired) {
            if (key.second == kind && !queue_.resident.contains(entry.identity)) {
                pass.emplace_back(key, entry);
            }
        }
        for (const auto& [key, entry] : pass) {
            const auto& [track_id, section] = key;
            // Two keys with one identity both enter the pass, because neither was resident when it
            // was gathered. The first loads the section; the second finds it here and reports
            // Resident without Queued or Loading.
            if (auto loaded = queue_.resident.find(entry.identity);
                loaded != queue_.resident.end()) {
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
                request, vs::EventKind::SingerLoading{entry.definition->model_path}));
            if (!announced) {
                return std::unexpected(StudioFailure::from_generic(announced.error()));
            }
            auto handle = loader_(*entry.definition, section, false);
            if (!handle) {
                return std::unexpected(std::move(handle.error()));
            }
            handle->use_run_memo(entry.identity, memo_);
            const auto& owners =
                queue_.resident
                    .emplace(entry.identity,
                             ResidentSection{std::move(*handle), wanted[entry.identity]})
                    .first->second.owners;
            // Reports every owner, not just the key that caused the load, since one load serves
            // them all.
            for (const auto& [owner_track, owner_section] : owners) {
                if (auto sent = emit_section_state(request, owner_track, owner_section,
                                                   State::Resident, sink);
                    !sent) {
                    return sent;
                }
            }
            if (cancel.is_cancelled()) {
                return std::unexpected(StudioFailure::cancelled());
            }
        }
    }
    return {};
}

// ---- borrowing ------------------------------------------------------------------

std::expected<std::string, StudioFailure> SectionTables::acquire(
    const vs::Request& request, std::string_view track_id, const VocalTrackDefinition& definition,
    std::string_view fingerprint, ModelSection section, const progress::CancellationToken& cancel,
    const EventSink& sink) {
    // What decides the section's outputs, and so its runs in the memo.
    const std::string outputs = section_identity(definition, fingerprint, section);
    // identity names the entry in the resident table and may change below, while outputs stays as
    // it is and serves as the key for the run memo.
    std::string identity = outputs;
    if (queue_.resident.contains(identity)) {
        return identity;
    }
    // Applies only while tracks share the tables, to a definition with more than one session
    // thread and a section nobody desires. Such a section gets a separate identity, so it is not
    // confused with one loaded the usual way.
    const bool on_caller = gate_ != nullptr && on_callers_ && session_threads(definition) > 1 &&
                           !desired_identity(identity);
    if (on_caller) {
        identity = section_identity(definition, fingerprint, section, true);
        if (queue_.resident.contains(identity)) {
            return identity;
        }
    }
    // A pitch section's random kernels advance on every run: while tracks
    // share the tables, each borrow of one nobody desires gets a section of
    // its own, freshly loaded and freed when the borrow ends, as a track
    // rendered alone borrows it.
    const bool own_borrow =
        gate_ != nullptr && section == ModelSection::Pitch && !desired_identity(identity);
    if (own_borrow) {
        // The counter makes each name new: with borrows_ at 4 the suffix is " borrow 5". Every
        // failure before the section enters the resident table has to take the name out of
        // own_borrows_ again.
        identity += fmt::format(" borrow {}", ++borrows_);
        own_borrows_.insert(identity);
    }
    if (cancel.is_cancelled()) {
        own_borrows_.erase(identity);
        return std::unexpected(StudioFailure::cancelled());
    }
    for (State state : {State::Queued, State::Loading}) {
        if (auto sent = emit_section_state(request, track_id, section, state, sink); !sent) {
            own_borrows_.erase(identity);
            return std::unexpected(std::move(sent.error()));
        }
    }
    auto announced =
        sink(vs::Event::for_request(request, vs::EventKind::SingerLoading{definition.model_path}));
    if (!announced) {
        own_borrows_.erase(identity);
        return std::unexpected(StudioFailure::from_generic(announced.error()));
    }
    auto handle = loader_(definition, section, on_caller);
    if (!handle) {
        own_borrows_.erase(identity);
        return std::unexpected(std::move(handle.error()));
    }
    // A section on its caller gives the outputs of its definition's threads.
    handle->use_run_memo(outputs, memo_);
    std::set<SectionKey> owners = wanted_owners(identity);
    // A section that finished loading after a cancel is kept if some key desires it, since the
    // load is then still of use; the borrow itself fails as cancelled either way.
    if (!cancel.is_cancelled() || !owners.empty()) {
        queue_.resident.emplace(identity, ResidentSection{std::move(*handle), std::move(owners)});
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
        own_borrows_.erase(identity);
    }
    if (auto sent = emit_section_state(request, track_id, section, State::Unloaded, sink); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return std::unexpected(StudioFailure::cancelled());
}

void SectionTables::release_transient(std::string_view identity) {
    // A borrow of its own is freed even while tracks share the tables. Erasing by iterator needs a
    // real entry, so own_borrows_ may hold only names that are also resident.
    if (const auto own = own_borrows_.find(identity); own != own_borrows_.end()) {
        queue_.resident.erase(queue_.resident.find(identity));
        own_borrows_.erase(own);
        return;
    }
    // While sharing, other tracks may be using the same section, so it stays until
    // share_between_tracks ends the sharing. A desired section stays until reconcile finds it no
    // longer wanted.
    if (gate_ != nullptr || desired_identity(identity)) {
        return;
    }
    if (auto found = queue_.resident.find(identity); found != queue_.resident.end()) {
        queue_.resident.erase(found);
    }
}

// A non-null gate starts the sharing and a null one ends it. Ending it frees the undesired
// sections that release_transient left resident, so no borrow may still be in use at that point.
void SectionTables::share_between_tracks(std::mutex* gate, bool on_callers) {
    gate_ = gate;
    on_callers_ = on_callers;
    if (gate_ != nullptr) {
        return;
    }
    std::erase_if(queue_.resident,
                  [&](const auto& entry) { return !desired_identity(entry.first); });
    own_borrows_.clear();
}

}  // namespace quorvantel::studio
