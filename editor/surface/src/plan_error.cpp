/*
 * Renders a planning error as text: schema and route failures gain a prefix, while other errors
 * show their text unchanged.
 */
#include "velmora/surface/plan_error.hpp"

namespace velmora::surface {

std::string PlanError::display() const {
    switch (kind) {
        case Kind::IncompatibleSchema:
            return "incompatible language schema: " + text;
        case Kind::UnsupportedRoute:
            return "unsupported language route: " + text;
        case Kind::Other:
            break;
    }
    return text;
}

}  // namespace velmora::surface
