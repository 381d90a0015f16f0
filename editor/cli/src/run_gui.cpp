/*
 * Runs the window of one launch. The stored settings become the platform's window options, and
 * run_window gets a callback that installs the fonts, then the theme, and last asks the factory
 * for the application. A font failure ends the callback with its error text, so no application is
 * made.
 */
#include "velmora/cli/run_gui.hpp"

#include <utility>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/platform_glfw/run_window.hpp"

namespace velmora::cli {

namespace {

platform::Renderer renderer_of(settings::RendererPref renderer) {
    switch (renderer) {
        case settings::RendererPref::OpenGl:
            return platform::Renderer::OpenGl;
        case settings::RendererPref::Gpu:
            return platform::Renderer::Gpu;
    }
    // Reached only by a value that is none of the enumerators, which a cast from an integer can
    // produce.
    return platform::Renderer::Gpu;
}

platform::PresentMode present_mode_of(settings::PresentModePref mode) {
    using settings::PresentModePref;
    switch (mode) {
        case PresentModePref::AutoVsync:
            return platform::PresentMode::AutoVsync;
        case PresentModePref::AutoNoVsync:
            return platform::PresentMode::AutoNoVsync;
        case PresentModePref::Fifo:
            return platform::PresentMode::Fifo;
        case PresentModePref::FifoRelaxed:
            return platform::PresentMode::FifoRelaxed;
        case PresentModePref::Mailbox:
            return platform::PresentMode::Mailbox;
        case PresentModePref::Immediate:
            return platform::PresentMode::Immediate;
    }
    return platform::PresentMode::AutoVsync;
}

}  // namespace

platform::WindowSettings window_settings(const settings::AppSettings& settings) {
    // The initialisers are positional, so their order has to follow the fields of WindowSettings.
    return platform::WindowSettings{settings.custom_frame, renderer_of(settings.renderer),
                                    present_mode_of(settings.present_mode),
                                    settings.max_frame_latency};
}

std::expected<void, std::string> run_gui(RunGuiRequest request, const AppFactory& factory) {
    // Derived before the window runs, because the callback below moves the request away.
    const platform::WindowOptions options = platform::derive_window_options(
        window_settings(request.settings), request.capture.path.has_value());
    // The callback borrows request and factory from this call, and works for one call only, since
    // it gives the request to the factory.
    return platform_glfw::run_window(
        options,
        [&](platform_glfw::CreateContext& context)
            -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            auto fonts = foundation::editor_font_definitions(foundation::embedded_font_sources());
            if (!fonts) {
                return std::unexpected(std::move(fonts.error()));
            }
            if (auto installed = context.install_fonts(std::move(*fonts)); !installed) {
                return std::unexpected(std::move(installed.error()));
            }
            context.install_theme(foundation::Theme{});
            return factory(std::move(request), context.services());
        });
}

}  // namespace velmora::cli
