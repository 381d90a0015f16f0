/*
 * Turns errors of the store and the engine, and the two fixed cases of a stale revision and a
 * cancelled job, into one failure with a code, a message and a retryable flag. The flag is true
 * for stale, cancelled and busy and false for the other errors converted here; debug() prints all
 * three fields.
 */
#include "quorvantel/studio/failure.hpp"

#include <fmt/format.h>

#include "velmora/base/escape.hpp"
#include "velmora/studio/debug_text.hpp"

namespace quorvantel::studio {

using velmora::studio::FailureCode;

StudioFailure StudioFailure::stale() {
    return {FailureCode::StaleRevision, "project revision changed while the request was running",
            true};
}

StudioFailure StudioFailure::cancelled() {
    return {FailureCode::Cancelled, "job cancelled", true};
}

StudioFailure StudioFailure::from_store(const velmora::store::StoreError& error) {
    // Another connection kept the project locked past the busy timeout: the
    // same request may well succeed later.
    if (error.busy()) {
        return {FailureCode::Io, error.display(), true};
    }
    // A store error that is neither Io nor NotFound keeps this code; from here on none is
    // retryable.
    FailureCode code = FailureCode::InvalidProject;
    if (error.is<velmora::store::StoreError::Io>()) {
        code = FailureCode::Io;
    } else if (error.is<velmora::store::StoreError::NotFound>()) {
        code = FailureCode::MissingArtifact;
    }
    return {code, error.display(), false};
}

StudioFailure StudioFailure::from_engine(const error::Error& error) {
    if (error.is<error::Cancelled>()) {
        return {FailureCode::Cancelled, error.display(), true};
    }
    return {FailureCode::Engine, error.display(), false};
}

std::string StudioFailure::debug() const {
    // Doubled braces print as single ones.
    return fmt::format("StudioFailure {{ code: {}, message: {}, retryable: {} }}",
                       velmora::studio::variant_name(code), velmora::base::quoted(message),
                       retryable);
}

}  // namespace quorvantel::studio
