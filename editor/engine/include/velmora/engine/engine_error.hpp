#pragma once

// The failure of the engine client: starting the child, writing requests and
// waiting for their answers.

#include <chrono>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/studio/frame.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::engine {

namespace engine_error {

// The child could not be started, or another operating-system call failed.
struct Io {
    std::error_code error;
    [[nodiscard]] std::string display() const;  // "engine I/O failed: {}"
    bool operator==(const Io&) const = default;
};
struct Protocol {
    studio::ProtocolError error;
    [[nodiscard]] std::string display() const;  // "engine protocol failed: {}"
    bool operator==(const Protocol&) const = default;
};
// The engine answered with Failed (any code but Cancelled).
struct Failed {
    studio::FailureCode code = studio::FailureCode::Engine;
    std::string message;
    [[nodiscard]] std::string display() const;  // "engine failed ({code}): {message}"
    bool operator==(const Failed&) const = default;
};
struct Startup {
    std::string text;
    [[nodiscard]] std::string display() const;  // "engine startup failed: {}"
    bool operator==(const Startup&) const = default;
};
struct Cancelled {
    [[nodiscard]] std::string display() const;  // "engine request was cancelled"
    bool operator==(const Cancelled&) const = default;
};
struct Exited {
    [[nodiscard]] std::string display() const;  // "engine exited before completing the request"
    bool operator==(const Exited&) const = default;
};
struct TimedOut {
    std::chrono::milliseconds deadline{0};
    // "engine request timed out after {}s without a matching event", in whole
    // seconds.
    [[nodiscard]] std::string display() const;
    bool operator==(const TimedOut&) const = default;
};

}  // namespace engine_error

class EngineError
    : public base::ErrorVariant<engine_error::Io, engine_error::Protocol, engine_error::Failed,
                                engine_error::Startup, engine_error::Cancelled,
                                engine_error::Exited, engine_error::TimedOut> {
  public:
    using Io = engine_error::Io;
    using Protocol = engine_error::Protocol;
    using Failed = engine_error::Failed;
    using Startup = engine_error::Startup;
    using Cancelled = engine_error::Cancelled;
    using Exited = engine_error::Exited;
    using TimedOut = engine_error::TimedOut;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::engine
