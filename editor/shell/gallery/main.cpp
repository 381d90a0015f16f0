// The shell's gallery: its windows drawn in a real window for the end-to-end
// tests (run_gallery's options).
//   shell.about     the About window
//   shell.licenses  the "Third-Party Licenses" window over the embedded report
//   shell.render_log.levels  the render log with a line of every level
//   shell.dev_tools  the developer tools with a busy queue
//   shell.settings.frame             the settings window at first use, on Frame
//   shell.settings.graphics_changed  on Graphics, the present mode changed under GL3
//   shell.plugins.fixture  the "Plugins" window over two packages and two
//                   loader diagnostics (plugins_scene.hpp)

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins_scene.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/shell/about.hpp"
#include "velmora/shell/dev_tools.hpp"
#include "velmora/shell/render_log.hpp"
#include "velmora/shell/settings_dialog.hpp"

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

// The scenes copy nothing.
class NoClipboard final : public velmora::platform::Clipboard {
  public:
    std::optional<std::string> get() override { return std::nullopt; }
    void set(std::string_view) override {}
};

// The settings window over a fixed audio output list.
struct SettingsScene {
    bool open = true;
    velmora::settings::AppSettings settings;
    bool runtime_open = false;
    bool setup_open = false;
    velmora::score::ScoreDocument document;
    std::optional<std::string> pending_template;
    velmora::foundation::UiMemory memory;
    velmora::shell::AudioOutputLists audio{
        [] { return std::vector<std::string>{"default"}; },
        [](std::string_view) { return std::vector<std::string>{}; },
    };
    velmora::shell::SettingsPageBodies bodies;
    velmora::shell::GraphicsBaseline baseline;

    void draw() {
        velmora::shell::SettingsDialogContext context{
            velmora::shell::SettingsPageContext{settings, runtime_open, setup_open, document,
                                                "gallery", pending_template, memory, audio, bodies},
            baseline,
            {},
        };
        (void)velmora::shell::show_settings_dialog(open, context);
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
    // Every level once, shown whatever the level.
    velmora::settings::RenderProgress progress;
    progress.log_window_open = true;
    progress.level_filter = velmora::settings::RenderLogFilter::All;
    progress.engine_identity = "quorvantel 0.1";
    using Level = velmora::settings::RenderLogLevel;
    for (const auto& [level, text] :
         {std::pair{Level::Debug, "debug line"}, std::pair{Level::Info, "saved /home/u/a/b/c.ron"},
          std::pair{Level::Progress, "50%  render"}, std::pair{Level::Warn, "a warning"},
          std::pair{Level::Error, "an error"}, std::pair{Level::Done, "done: render"}}) {
        progress.push_target(level, "engine::stage::render", text);
    }
    NoClipboard clipboard;
    shell::dev_tools::PanelFlags panels;
    bool logs = false;
    shell::FrameMsStats stats;
    stats.record(0.0, 4.0f);
    shell::IoSnapshot snapshot;
    snapshot.queue.running = "Bake stems";
    snapshot.queue.waiting = {"Save project"};
    snapshot.queue.collapsed = 1;
    SettingsScene settings_frame;
    SettingsScene graphics_changed;
    graphics_changed.settings.renderer = velmora::settings::RendererPref::OpenGl;
    graphics_changed.baseline = shell::GraphicsBaseline::of(graphics_changed.settings);
    graphics_changed.settings.present_mode = velmora::settings::PresentModePref::Mailbox;
    shell::set_settings_page(graphics_changed.memory,
                             velmora::app_state::SettingsCategory::Graphics);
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
        {"shell.render_log.levels",
         [&](const velmora::gallery::SceneContext&) {
             shell::show_render_log(progress, velmora::settings::UiLanguage::English, clipboard,
                                    "/home/u");
         }},
        {"shell.dev_tools",
         [&](const velmora::gallery::SceneContext&) {
             shell::dev_tools::show(panels, logs, stats, snapshot, 3);
         }},
        {"shell.settings.frame",
         [&](const velmora::gallery::SceneContext&) { settings_frame.draw(); }},
        {"shell.settings.graphics_changed",
         [&](const velmora::gallery::SceneContext&) { graphics_changed.draw(); }},
        {"shell.plugins.fixture",
         [&](const velmora::gallery::SceneContext&) { plugins.draw(launcher); }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
