#pragma once

// The model sections of the studio server. The editor says per track which
// sections it wants resident (the desired table); a reconcile brings the
// loaded sections (the resident table, keyed by section identity so tracks
// with one voice and one set of settings share a section) in line with that
// wish and reports every load and unload as ModelSectionState events. Stage
// work borrows one section: acquire loads it when needed, with_section runs
// the model on it and frees it again unless the editor wants it kept.
//
// Every section loaded here answers its runs from the tables' one run memo
// (onnx::RunMemo, at its default capacity) under its section identity (one on
// its caller under its definition's, whose outputs it gives), so a
// re-render reruns only the phrases whose model inputs changed; the memo
// lives as long as the tables, across loads and unloads.
//
// Everything here runs on the main thread, one request at a time: the tables
// have no locks (the memo has its own). The one exception is a mix or a
// stems request that renders several tracks side by side
// (tracks_side_by_side.cpp): it hands the tables
// the lock its tracks take turns on (share_between_tracks), every operation
// here then runs under that lock, and with_section lets it go while the
// model runs, so that the tracks' models run at once while everything else
// still happens one track at a time. The sections those tracks load for
// themselves may then run on the tracks' own threads alone.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/sections.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

// A desired-table key: a track id and one of its sections.
using SectionKey = std::pair<std::string, ModelSection>;

// The definition is shared, never copied: a committed one is the stage
// chain's kept definition, which stays alive here after the chain forgets or
// replaces it, so an entry loads what it was given however the chain moves on.
struct DesiredSection {
    std::string identity;
    // Repaired, with its voice-model folder resolved, validated.
    std::shared_ptr<const velmora::track::VocalTrackDefinition> definition;
};

struct ResidentSection {
    SectionHandle handle;
    // The desired keys carrying this section's identity as of the last
    // reconcile or load; empty while a stage borrows a section nobody wants.
    std::set<SectionKey> owners;
};

struct ModelLifecycleQueue {
    std::map<SectionKey, DesiredSection> desired;
    std::map<std::string, ResidentSection, std::less<>> resident;
};

// How a section is loaded, its sessions on their callers alone when asked
// (load_section_handle); load_section_handle unless a test stands in.
using SectionLoader = std::function<std::expected<SectionHandle, StudioFailure>(
    const velmora::track::VocalTrackDefinition&, ModelSection, bool on_caller)>;

// Sends ModelSectionState (track, section, state) answering the request; a
// sink failure is the generic failure (Io, retryable).
std::expected<void, StudioFailure> emit_section_state(
    const velmora::studio::Request& request, std::string_view track_id, ModelSection section,
    velmora::studio::ModelSectionLifecycleState state, const EventSink& sink);

// The failure of a borrowed-section operation of the wrong kind: "resident
// section is not timing" and so on, naming the kind the operation needs.
StudioFailure wrong_section_kind(ModelSection needed);

template <class M>
constexpr ModelSection section_of() {
    if constexpr (std::is_same_v<M, TimingModel>) {
        return ModelSection::Timing;
    } else if constexpr (std::is_same_v<M, PitchModel>) {
        return ModelSection::Pitch;
    } else if constexpr (std::is_same_v<M, AcousticModel>) {
        return ModelSection::Acoustic;
    } else {
        static_assert(std::is_same_v<M, VocoderModel>);
        return ModelSection::Vocoder;
    }
}

class SectionTables {
  public:
    explicit SectionTables(SectionLoader loader = load_section_handle)
        : loader_(std::move(loader)) {}

    const ModelLifecycleQueue& queue() const { return queue_; }
    const onnx::RunMemo& run_memo() const { return *memo_; }

    // Records resolved entries of the desired table: cleared first when
    // `replace` is set, then the entries in order, a later one replacing an
    // earlier one of the same key.
    void update_desired(std::vector<std::pair<SectionKey, DesiredSection>>&& entries, bool replace);
    // Drops the named keys from the desired table; keys not there are ignored.
    void remove_desired(std::span<const velmora::studio::ModelSectionsUnloadRequest> items);

    // Brings the resident table in line with the desired one: unloads what
    // nobody wants, refreshes the owners of what stays, then loads what is
    // missing kind by kind (Timing, Pitch, Acoustic, Vocoder). The cancel
    // flag is read after each unload and before and after each load.
    std::expected<void, StudioFailure> reconcile(const velmora::studio::Request& request,
                                                 const progress::CancellationToken& cancel,
                                                 const EventSink& sink);

    // Makes the track's section resident for stage work and answers its
    // identity: at once when it is resident, else loaded (only the requester
    // is told it is Resident). A load that a cancelled job no longer needs,
    // and nobody desires, is freed again before "job cancelled". While
    // tracks share the tables on their own threads alone, a section that is
    // not resident and that no desired entry names is loaded so, under the
    // identity of a section on its caller; its runs go to the memo as the
    // definition's section's runs, whose outputs they are.
    std::expected<std::string, StudioFailure> acquire(
        const velmora::studio::Request& request, std::string_view track_id,
        const velmora::track::VocalTrackDefinition& definition, std::string_view fingerprint,
        ModelSection section, const progress::CancellationToken& cancel, const EventSink& sink);

    // Runs `operation` (the model of kind M -> expected<R, error::Error>) on
    // the resident section of `identity`, converting its engine error, then
    // frees the section unless a desired entry names it, on every path.
    template <class M, class Operation>
    auto with_section(std::string_view identity, Operation&& operation)
        -> std::expected<typename std::invoke_result_t<Operation, const M&>::value_type,
                         StudioFailure>;

    // Frees the section of `identity` unless a desired entry names it, or
    // tracks share the tables. No event.
    void release_transient(std::string_view identity);

    // Lets several tracks use the tables at once, each holding `gate`
    // whenever it calls in; with_section unlocks it around the model's run.
    // While they share, no section is freed: one that a stage borrowed
    // serves every later stage that borrows it, of any track; but a pitch
    // section, whose random kernels advance on every run, serves one borrow
    // alone when no desired entry names it: each such borrow loads its own
    // and frees it when it ends, so that a track's prediction starts the
    // seed's sequence afresh as it does rendered alone. With
    // `on_callers`, a section they load for themselves runs every step on
    // the thread of the track that runs it, divided as its definition's
    // thread count divides it (so its outputs are the same), and starts no
    // runtime threads of its own; a resident or desired section keeps its
    // definition's threads. Null ends the sharing and frees every section
    // no desired entry names, as the end of each borrow would have.
    void share_between_tracks(std::mutex* gate, bool on_callers = false);

  private:
    // Lets the gate go for its scope, when there is one.
    class GateOpen {
      public:
        explicit GateOpen(std::mutex* gate) : gate_(gate) {
            if (gate_ != nullptr) {
                gate_->unlock();
            }
        }
        GateOpen(const GateOpen&) = delete;
        GateOpen& operator=(const GateOpen&) = delete;
        ~GateOpen() {
            if (gate_ != nullptr) {
                gate_->lock();
            }
        }

      private:
        std::mutex* gate_;
    };

    bool desired_identity(std::string_view identity) const;
    std::set<SectionKey> wanted_owners(std::string_view identity) const;

    ModelLifecycleQueue queue_;
    SectionLoader loader_;
    std::mutex* gate_ = nullptr;
    bool on_callers_ = false;
    // The sections loaded for one borrow alone while tracks share the
    // tables, by the resident key each was given, and how many were.
    std::set<std::string, std::less<>> own_borrows_;
    std::uint64_t borrows_ = 0;
    std::shared_ptr<onnx::RunMemo> memo_ = std::make_shared<onnx::RunMemo>();
};

template <class M, class Operation>
auto SectionTables::with_section(std::string_view identity, Operation&& operation)
    -> std::expected<typename std::invoke_result_t<Operation, const M&>::value_type,
                     StudioFailure> {
    using Result = typename std::invoke_result_t<Operation, const M&>::value_type;
    auto run = [&]() -> std::expected<Result, StudioFailure> {
        const auto found = queue_.resident.find(identity);
        if (found == queue_.resident.end()) {
            return std::unexpected(StudioFailure{velmora::studio::FailureCode::InvalidProject,
                                                 "requested section is not resident", false});
        }
        const M* model = found->second.handle.template get<M>();
        if (model == nullptr) {
            return std::unexpected(wrong_section_kind(section_of<M>()));
        }
        auto result = [&] {
            // The section stays while the gate is open: nothing is freed
            // while tracks share the tables.
            const GateOpen open(gate_);
            return std::forward<Operation>(operation)(*model);
        }();
        if (!result) {
            return std::unexpected(StudioFailure::from_engine(result.error()));
        }
        return std::move(*result);
    };
    auto result = run();
    release_transient(identity);
    return result;
}

}  // namespace quorvantel::studio
