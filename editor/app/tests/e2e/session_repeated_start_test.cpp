// The editor program started again and again on the demo in a data folder
// ready to sing, with nobody touching it: every start plans the phones and
// brings the engine's timing preview in by itself. The frames after the
// first are only those the program asks for, so a step that changes what
// the window shows without asking for the next frame stalls a start here.

#include <gtest/gtest.h>

#include <string>

#include "session_fixture.hpp"

namespace velmora::app::session {
namespace {

class SessionRepeatedStart : public SessionFixture {};

TEST_F(SessionRepeatedStart, EveryStartReachesTheEngineTimingWithoutInput) {
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(start());
        auto ready = program->wait_text("status.line", "Engine timing ready", kBakeLimit);
        ASSERT_TRUE(ready.has_value()) << ready.error() << "; strip: "
                                       << program->probe("render_status.strip")
                                              .value_or(ui_testing::ProbeRecord{})
                                              .text.value_or("(none)")
                                       << "\n"
                                       << errors();
        program.reset();
    }
}

}  // namespace
}  // namespace velmora::app::session
