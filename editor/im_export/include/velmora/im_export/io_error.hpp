#pragma once

// What an import or export reports besides its result: remarks that do not
// stop it (`IoWarning`) and the failure that does (`IoError`).

#include <cstdint>
#include <string>

#include "velmora/base/error.hpp"

namespace velmora::im_export {

// A non-fatal remark: a short kebab-case code ("chord-channel-split") and the
// text for the user.
struct IoWarning {
    std::string code;
    std::string message;

    bool operator==(const IoWarning&) const = default;
};

// The failure of a registry or adapter operation. Its display is the message
// alone; no caller branches on the kind.
struct IoError : base::ErrorTag {
    enum class Kind : std::uint8_t {
        // The request cannot be served: no adapter matches, the adapter is not
        // registered, the format is not detected, or the adapter does not
        // offer the direction asked for.
        Unsupported = 0,
        // The chosen adapter failed on the data (parse errors, plugin
        // failures).
        Failed = 1,
    };

    Kind kind = Kind::Failed;
    std::string message;

    static IoError unsupported(std::string message);
    static IoError failed(std::string message);

    std::string display() const { return message; }
    bool operator==(const IoError&) const = default;
};

}  // namespace velmora::im_export
