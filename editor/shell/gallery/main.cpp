// The shell's gallery: its windows drawn in a real window for the end-to-end
// tests (run_gallery's options).
//   shell.about     the About window
//   shell.licenses  the "Third-Party Licenses" window over the embedded report
//   shell.plugins.fixture  the "Plugins" window over two packages and two
//                   loader diagnostics (plugins_scene.hpp)

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plugins_scene.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/shell/about.hpp"

namespace {

// The scenes are only looked at: nothing is opened.
class NoLauncher final : public velmora::platform::Launcher {
  public:
    std::expected<void, std::string> open_web_page(std::string_view) override {
        return std::unexpected(std::string("the gallery opens no pages"));
    }
    std::expected<void, std::string> open_folder(const std::filesystem::path&) override {
        return std::unexpected(std::string("the gallery opens no folders"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    namespace shell = velmora::shell;
    const std::vector<std::string> args(argv + 1, argv + argc);
    NoLauncher launcher;
    bool show_about = true;
    bool show_licenses = true;
    bool about_closed = false;
    PluginsScene plugins;
    const velmora::gallery::Scenes scenes{
        {"shell.about",
         [&](const velmora::gallery::SceneContext&) {
             (void)shell::show_about(show_about, about_closed, shell::license_catalog_cell(),
                                     launcher);
         }},
        {"shell.licenses",
         [&](const velmora::gallery::SceneContext&) {
             (void)shell::show_licenses_dialog(show_licenses, shell::license_catalog_cell());
         }},
        {"shell.plugins.fixture",
         [&](const velmora::gallery::SceneContext&) { plugins.draw(launcher); }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
