/*
 * Builds the invalid-data error, whose fixed prefix is added only when it is displayed.
 */
#include "velmora/track/error.hpp"

#include <utility>

namespace velmora::track {

std::string track_error::Invalid::display() const {
    return "invalid project data: " + message;
}

TrackError TrackError::invalid(std::string message) {
    return Invalid{std::move(message)};
}

}  // namespace velmora::track
