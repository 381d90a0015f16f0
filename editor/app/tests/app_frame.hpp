#pragma once

// The application object as the window runner drives it: each frame runs
// the per-frame update, and the text it reports is kept for the test.

#include <sstream>

#include "velmora/app/velmora_app.hpp"
#include "velmora/platform/window_app.hpp"

namespace velmora::app::testing {

class AppFrame final : public platform::WindowApp {
  public:
    explicit AppFrame(VelmoraApp& app) : app_(app) {}
    void frame(const platform::FrameEvents& events) override { app_.ui(events, report); }
    std::ostringstream report;

  private:
    VelmoraApp& app_;
};

}  // namespace velmora::app::testing
