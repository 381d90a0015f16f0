#pragma once

#include <optional>
#include <string>

#include "velmora/studio/records.hpp"

namespace velmora::workers {

// How a job failed: the message shown to the user, prefixed with what the job
// was doing, and the engine's failure code when the engine answered Failed.
struct JobFailure {
    std::string message;
    std::optional<studio::FailureCode> code;

    bool operator==(const JobFailure&) const = default;
};

}  // namespace velmora::workers
