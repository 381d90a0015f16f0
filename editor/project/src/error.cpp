/*
 * Builds each project error's display text on demand from the one string it stores, a message or a
 * path.
 */
#include "velmora/project/error.hpp"

#include <fmt/format.h>

namespace velmora::project::project_error {

// The message is an argument, not the format string, so braces in it print unchanged.
std::string Ron::display() const {
    return fmt::format("project RON error: {}", message);
}

std::string Legacy::display() const {
    return fmt::format("legacy project error: {}", message);
}

std::string Planning::display() const {
    return fmt::format("language planning error: {}", message);
}

std::string InvalidScore::display() const {
    return fmt::format("invalid score: {}", message);
}

std::string Replaced::display() const {
    return fmt::format("{} was replaced by another project; use Save As…", path);
}

std::string SavedElsewhere::display() const {
    // Adjacent literals join into one format string; the space ending the first keeps "reopen" and
    // "it" apart.
    return fmt::format(
        "{} was saved by another window or program since you opened or last saved it; reopen "
        "it, or use Save As… with another name",
        path);
}

std::string Missing::display() const {
    return fmt::format("{} no longer exists; save the project first", path);
}

}  // namespace velmora::project::project_error
