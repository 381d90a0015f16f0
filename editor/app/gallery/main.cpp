// The application's gallery: the whole editor window drawn in a real window
// for the end-to-end tests (run_gallery's options).
//   app          the application object over the data folder VELMORA_PORTABLE_DIR
//                names, with the command line's capture options
//   app.unsaved  the same with the document marked unsaved

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/app_window/app_window.hpp"
#include "velmora/cli/run_gui.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/app_settings.hpp"

int main(int argc, char** argv) {
    namespace g = velmora::gallery;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto app = [](const g::AppSceneContext& context, bool unsaved) {
        velmora::cli::RunGuiRequest request;
        request.settings = velmora::settings::defaults_for(velmora::paths::AppPaths::discover(),
                                                           std::thread::hardware_concurrency());
        request.capture = context.capture;
        auto made = velmora::app_window::make_velmora_app(std::move(request), context.services);
        if (made && unsaved) {
            if (auto* window = dynamic_cast<velmora::app_window::AppWindow*>(made->get())) {
                window->app().edit.unsaved = true;
            }
        }
        return made;
    };
    const g::AppScenes app_scenes{
        {"app", [app](const g::AppSceneContext& context) { return app(context, false); }},
        {"app.unsaved", [app](const g::AppSceneContext& context) { return app(context, true); }},
    };
    return g::run_gallery(args, g::Scenes{}, app_scenes);
}
