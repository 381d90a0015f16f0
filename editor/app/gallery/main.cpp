// The application's gallery: the whole editor window drawn in a real window
// for the end-to-end tests (run_gallery's options).
//   app  the application object over the data folder VELMORA_PORTABLE_DIR
//        names, with the command line's capture options
//   app.render_strip.active_25  the same with a run a quarter done
//   app.render_strip.finished   the same with the run finished
//   app.unsaved  the same with the document marked unsaved

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/app_window/app_window.hpp"
#include "velmora/cli/run_gui.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/app_settings.hpp"

namespace {

namespace g = velmora::gallery;

std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> make_app(
    const g::AppSceneContext& context) {
    velmora::cli::RunGuiRequest request;
    request.settings = velmora::settings::defaults_for(velmora::paths::AppPaths::discover(),
                                                       std::thread::hardware_concurrency());
    request.capture = context.capture;
    return velmora::app_window::make_velmora_app(std::move(request), context.services);
}

// The application with its render progress set as `set` leaves it.
template <class Set>
g::AppScene with_progress(Set set) {
    return [set](const g::AppSceneContext& context) {
        auto app = make_app(context);
        if (app) {
            velmora::app::VelmoraApp& velmora =
                static_cast<velmora::app_window::AppWindow&>(**app).app();
            // No phone plan runs, so no preview's outcome replaces the run shown.
            velmora.edit.plan_preview_stale = false;
            set(velmora.render_progress);
        }
        return app;
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    using velmora::settings::RenderProgress;
    const g::AppScenes app_scenes{
        {"app", make_app},
        {"app.render_strip.active_25", with_progress([](RenderProgress& p) {
             p.begin("Baking");
             p.set_progress(0.25f, std::nullopt);
         })},
        {"app.render_strip.finished", with_progress([](RenderProgress& p) {
             p.begin("Baking");
             p.finish("Baked");
         })},
        {"app.unsaved",
         [](const g::AppSceneContext& context) {
             auto made = make_app(context);
             if (made) {
                 static_cast<velmora::app_window::AppWindow&>(**made).app().edit.unsaved = true;
             }
             return made;
         }},
    };
    return g::run_gallery(args, g::Scenes{}, app_scenes);
}
