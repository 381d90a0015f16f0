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

}  // namespace velmora::project::project_error
