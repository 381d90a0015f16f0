/*
 * Starts the program: it installs the panic hook, has SIGPIPE ignored, then passes the arguments
 * and a factory for the window application to run_main, whose result is the exit code. With
 * VELMORA_TEST_PROBE_HOOK on, the factory is make_app, which can wrap the application so that each
 * frame's probed items are recorded.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app_window/app_window.hpp"
#include "velmora/cli/run_main.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/studio/fd_io.hpp"

#if VELMORA_TEST_PROBE_HOOK
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/gallery/probe_lines.hpp"
#include "velmora/gallery/shown_texts.hpp"

namespace {

// Test builds only: the window's application with its probed items written,
// after every frame in which they changed, to the file that
// VELMORA_TEST_PROBE_OUT names, with the status line's recent texts.
class ProbedWindowApp final : public velmora::platform::WindowApp {
  public:
    ProbedWindowApp(std::unique_ptr<velmora::platform::WindowApp> app, std::filesystem::path path)
        : app_(std::move(app)), writer_(std::move(path)) {}
    ProbedWindowApp(const ProbedWindowApp&) = delete;
    ProbedWindowApp& operator=(const ProbedWindowApp&) = delete;
    ~ProbedWindowApp() override {
        // The toolkit keeps a plain pointer to probe_, which would dangle once this object is
        // gone. A probe that something else has installed since is left in place.
        if (velmora::foundation::toolkit().probe == &probe_) {
            velmora::foundation::toolkit().probe = nullptr;
        }
    }

    void frame(const velmora::platform::FrameEvents& events) override {
        // The probe must be installed and emptied before the inner frame, which fills it; the
        // shown texts and the writer read it afterwards.
        velmora::foundation::toolkit().probe = &probe_;
        probe_.clear();
        app_->frame(events);
        shown_.after_frame(probe_);
        // A failed write is reported, but the window keeps running.
        if (auto written = writer_.after_frame(probe_); !written) {
            std::cerr << "Error: " << written.error() << '\n';
        }
    }

  private:
    std::unique_ptr<velmora::platform::WindowApp> app_;
    velmora::foundation::UiProbe probe_;
    velmora::gallery::ProbeFileWriter writer_;
    velmora::gallery::ShownTexts shown_{{"status.line"}};
};

std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> make_app(
    velmora::cli::RunGuiRequest request, velmora::platform::PlatformServices services) {
    auto app = velmora::app_window::make_velmora_app(std::move(request), services);
    const char* path = std::getenv("VELMORA_TEST_PROBE_OUT");
    // An error from the factory passes through unchanged, and an unset or empty variable gives the
    // plain application.
    if (!app || path == nullptr || *path == '\0') {
        return app;
    }
    return std::make_unique<ProbedWindowApp>(std::move(*app), path);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    velmora::diagnostics::install_panic_hook();
    // A write to a pipe whose reader has gone must fail, not end the process.
    velmora::studio::ignore_sigpipe();
    const std::vector<std::string> args(argv, argv + argc);
#if VELMORA_TEST_PROBE_HOOK
    return velmora::cli::run_main(args, velmora::cli::real_deps(make_app));
#else
    return velmora::cli::run_main(args,
                                  velmora::cli::real_deps(velmora::app_window::make_velmora_app));
#endif
}
