#pragma once

#include <cstdint>
#include <string>

#include "velmora/base/error.hpp"

namespace velmora::surface {

// The one error of the phone planning surface: a kind and a text, whose
// display depends on the kind.
struct PlanError : base::ErrorTag {
    enum class Kind : std::uint8_t {
        Other,               // the text alone
        IncompatibleSchema,  // "incompatible language schema: {text}"
        UnsupportedRoute,  // "unsupported language route: {text}": planning tries the next language
    };

    Kind kind = Kind::Other;
    std::string text;

    static PlanError other(std::string text) { return {{}, Kind::Other, std::move(text)}; }
    static PlanError incompatible_schema(std::string text) {
        return {{}, Kind::IncompatibleSchema, std::move(text)};
    }
    static PlanError unsupported_route(std::string text) {
        return {{}, Kind::UnsupportedRoute, std::move(text)};
    }

    std::string display() const;
    bool operator==(const PlanError&) const = default;
};

}  // namespace velmora::surface
