#pragma once

// The one failure of a studio request. Whatever went wrong (the project
// store, the engine, writing an event) becomes a StudioFailure by one of the
// fixed conversions below, and the server loop answers the request with it as
// one Failed event.

#include <string>

#include "quorvantel/error/error.hpp"
#include "velmora/base/error.hpp"
#include "velmora/store/error.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

struct StudioFailure {
    velmora::studio::FailureCode code = velmora::studio::FailureCode::Engine;
    std::string message;
    bool retryable = false;

    // "project revision changed while the request was running", StaleRevision, retryable.
    static StudioFailure stale();
    // "job cancelled", Cancelled, retryable.
    static StudioFailure cancelled();

    // The store error's text; Io for an I/O failure, MissingArtifact for a
    // missing item, InvalidProject for the rest; never retryable, except a
    // project that stayed busy or locked ("database is locked"): Io, retryable.
    static StudioFailure from_store(const velmora::store::StoreError& error);
    // The engine error's text; Cancelled (retryable) for a cancelled render,
    // Engine (not retryable) for the rest.
    static StudioFailure from_engine(const error::Error& error);
    // Any other error (an event that could not be written, other plumbing):
    // its outermost message without the causes below it, Io, retryable.
    template <class E>
    static StudioFailure from_generic(const E& error) {
        return {velmora::studio::FailureCode::Io, velmora::base::to_failure(error).message(), true};
    }

    // The message alone.
    [[nodiscard]] std::string display() const { return message; }
    // StudioFailure { code: Io, message: "...", retryable: true }
    [[nodiscard]] std::string debug() const;

    bool operator==(const StudioFailure&) const = default;
};

}  // namespace quorvantel::studio

template <>
struct velmora::base::FormatsByDisplay<quorvantel::studio::StudioFailure> : std::true_type {};
