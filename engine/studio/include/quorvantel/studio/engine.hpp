#pragma once

// The studio server's state and its request dispatcher: the open project,
// the model sections it keeps loaded (section_tables.hpp) and the stage
// chain over both (stage_chain.hpp). handle serves one request of any kind
// the server passes on.
//
// Everything here runs on the main thread, one request at a time: the tables
// have no locks. Only the job's cancel flag is shared with the reader thread,
// and a mix renders its tracks on threads of its own that take turns on the
// store and the tables (stage_chain.hpp).
//
// Studio mode is in three parts: the request dispatcher the server calls (`StudioEngine::handle`,
// here; the engine owns the project store, the section tables and the stage chain over both), the
// stage chain (`StageChain`: every stage over one track's run of the request, `TrackRun`, the
// per-request memo that keeps the timed score a request built as a `score::Score` and the phrase
// inputs its pitch loop built for its mel loop, and the committed definitions kept between
// requests with the timed score of their timing artifact) and the section tables
// (`SectionTables`: the desired model sections, which share the chain's committed definitions,
// the resident ones, which stages borrow, and the run memo their sessions answer repeated runs
// from); no part includes the one that owns it. The unit also holds the stem keys the editor
// works out over the same stage chain (`current_stem_cache_keys`, stem_cache_keys.hpp).

#include <expected>
#include <memory>
#include <span>
#include <utility>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/section_tables.hpp"
#include "quorvantel/studio/sections.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

class StudioEngine {
  public:
    explicit StudioEngine(velmora::store::ProjectStore store,
                          SectionLoader loader = load_section_handle)
        : parts_(std::make_unique<Parts>(std::move(store), std::move(loader))) {}

    const velmora::store::ProjectStore& store() const { return parts_->store; }
    const ModelLifecycleQueue& sections() const { return parts_->sections.queue(); }
    SectionTables& section_tables() { return parts_->sections; }
    StageChain& chain() { return parts_->chain; }
    const StageChain& chain() const { return parts_->chain; }

    // Serves one request: the revision check first (not for Handshake), then
    // the work of its kind, every event sent through `sink` and made for the
    // request; success means its closing Completed was sent. CancelJob and
    // Shutdown belong to the server loop and succeed here with nothing sent.
    // A sink failure ends the request at once (Io, retryable).
    std::expected<void, StudioFailure> handle(const velmora::studio::Request& request,
                                              const progress::CancellationToken& cancel,
                                              const EventSink& sink);

    // Records what the editor wants resident. Every item is resolved first
    // (its preview-definition artifact or the committed definition, then the
    // fingerprint and one identity per section); only when all succeed does
    // the table change: cleared first when `replace` is set, then the new
    // entries in order, a later one replacing an earlier one of the same key.
    std::expected<void, StudioFailure> update_section_desired(
        std::span<const velmora::studio::ModelSectionsRequest> items, bool replace);

  private:
    // The chain refers to the store and the tables, so the three stay in
    // one place however the engine is moved.
    struct Parts {
        Parts(velmora::store::ProjectStore store, SectionLoader loader)
            : store(std::move(store)), sections(std::move(loader)), chain(this->store, sections) {}
        velmora::store::ProjectStore store;
        SectionTables sections;
        StageChain chain;
    };
    std::unique_ptr<Parts> parts_;
};

}  // namespace quorvantel::studio
