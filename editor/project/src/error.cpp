#include "velmora/project/error.hpp"

#include <fmt/format.h>

namespace velmora::project::project_error {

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

}  // namespace velmora::project::project_error
