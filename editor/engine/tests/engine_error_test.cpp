/*
 * Pins the exact texts that EngineError::display gives for seven kinds of error, so that a change
 * of wording fails here.
 */
#include "velmora/engine/engine_error.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::engine {
namespace {

TEST(EngineChildError, DisplayTexts) {
    namespace vs = velmora::studio;
    // The part after the colon is the error code's own message, which comes from the system.
    EXPECT_EQ(
        EngineError(EngineError::Io{std::make_error_code(std::errc::no_such_file_or_directory)})
            .display(),
        "engine I/O failed: No such file or directory");
    // Two prefixes stack up: the protocol error words its "x" first, then the engine error puts
    // its own text before that.
    EXPECT_EQ(EngineError(EngineError::Protocol{vs::ProtocolError::Invalid{"x"}}).display(),
              "engine protocol failed: invalid protocol message: x");
    EXPECT_EQ(EngineError(EngineError::Failed{vs::FailureCode::StaleRevision, "m"}).display(),
              "engine failed (StaleRevision): m");
    EXPECT_EQ(EngineError(EngineError::Startup{"x"}).display(), "engine startup failed: x");
    EXPECT_EQ(EngineError(EngineError::Cancelled{}).display(), "engine request was cancelled");
    EXPECT_EQ(EngineError(EngineError::Exited{}).display(),
              "engine exited before completing the request");
    // The duration stays in seconds: 600 is not turned into ten minutes.
    EXPECT_EQ(EngineError(EngineError::TimedOut{std::chrono::seconds(600)}).display(),
              "engine request timed out after 600s without a matching event");
}

}  // namespace
}  // namespace velmora::engine
