#pragma once

// The failure of a track record's own checks. Its display text is the one
// the project store gives the same failure ("invalid project data: …"),
// which the store reports unchanged (`StoreError::from_track`).

#include <string>

#include "velmora/base/error.hpp"

namespace velmora::track {

namespace track_error {

struct Invalid {
    std::string message;
    std::string display() const;
    bool operator==(const Invalid&) const = default;
};

}  // namespace track_error

class TrackError : public base::ErrorVariant<track_error::Invalid> {
  public:
    using ErrorVariant::ErrorVariant;

    using Invalid = track_error::Invalid;

    static TrackError invalid(std::string message);

    // The message of the failed check, without the display's prefix.
    const std::string& message() const { return get_if<Invalid>()->message; }
};

}  // namespace velmora::track
