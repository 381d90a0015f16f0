// The application's gallery: the whole editor window drawn in a real window
// for the end-to-end tests (run_gallery's options).
//   app  the application object over the data folder VELMORA_PORTABLE_DIR
//        names, with the command line's capture options
//   app.unsaved  the same with the document marked unsaved
//   main_window.render_strip.indeterminate  the same with a run begun and no
//        progress reported
//   main_window.render_strip.active_25  the same with a run a quarter done
//   main_window.render_strip.finished   the same with the run finished
//   main_window.render_strip.long_label  the same with a run half done whose
//        label is longer than the strip
//   main_window.status.busy  the same, unsaved, with a stale sound and the
//        developer tools on
//   main_window.menu.file, .edit, .view, .help  the same with that menu of
//        the title bar opened by a click on its title
// The render strip's scenes hold the toolkit's input time at 0 in every
// frame, so the moving band stands at the strip's left edge.
//   main_window.import_dialog.musicxml_empty  the same with the score import
//        dialog open on a MusicXML file without a pitched channel
//   main_window.status.long  the same with a long status after a failed
//        download, a failed open's notice and a voice install running until
//        it is cancelled
//   main_window.action_bar.apply  the same with the action bar's Apply
//        popup opened by a click
//   main_window.menu.file.import_export  the same with the File menu opened
//        and its Import / Export submenu opened by the pointer over it
//   main_window.render_log.long_label  the same with the Logs window open
//        over a run half done whose label is longer than the window, and log
//        lines naming a path
//   main_window.tasks.install  the same with the Tasks window open over a
//        voice install running until it is cancelled
//   main_window.status.save_warning  the same with the warning of a save
//        that left a voice without a render source (no language module is
//        installed) in its row and in the render log
//   main_window.render_log.save_warning  the same with the Logs window open
//        and the pointer resting over that warning's line
//   main_window.import_dialog.left_aside  the same with the score import
//        dialog open on a MIDI file of three pitched channels under a long
//        path, where an earlier opening on a larger window left it, near that
//        window's bottom right corner

#include <chrono>
#include <cstdint>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora/app/app_services.hpp"
#include "velmora/app_state/import_dialog_state.hpp"
#include "velmora/app_window/app_window.hpp"
#include "velmora/cli/run_gui.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/workers/types/io_job.hpp"
#include "velmora/workers/types/io_result.hpp"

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

// The application over the program's own services, except that a voice
// install runs until it is cancelled (at most a minute): a task that keeps
// its Cancel button in the status row for as long as the scene needs.
std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> make_app_holding_installs(
    const g::AppSceneContext& context) {
    velmora::app::AppServices services = velmora::app::program_services(context.services);
    services.lane_runner = [run = std::move(services.lane_runner)](
                               velmora::workers::IoJob job,
                               velmora::workers::IoJobContext& ctx) -> velmora::workers::IoResult {
        if (!std::holds_alternative<velmora::workers::InstallModel>(job)) {
            return run(std::move(job), ctx);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (ctx.cancel.load() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return velmora::workers::Cancelled{};
    };
    auto app = velmora::app::VelmoraApp::with_settings(
        velmora::settings::defaults_for(velmora::paths::AppPaths::discover(),
                                        std::thread::hardware_concurrency()),
        std::nullopt, std::move(services));
    auto window = std::make_unique<velmora::app_window::AppWindow>(std::move(app), std::cerr);
    if (context.capture.path) {
        window->arm_capture(*context.capture.path, context.capture.mode);
    }
    return window;
}

// The same with a voice install running and the setup window closed: a task
// with its Cancel button in the status row and a row in the Tasks window.
std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> make_app_installing(
    const g::AppSceneContext& context) {
    auto made = make_app_holding_installs(context);
    if (made) {
        velmora::app::VelmoraApp& app = static_cast<velmora::app_window::AppWindow&>(**made).app();
        app.panels.show_setup = false;
        // No phone plan runs, so no preview's outcome replaces the status.
        app.edit.plan_preview_stale = false;
        (void)app.submit_io(velmora::workers::InstallModel{.model_id = "testvoice_realistic",
                                                           .models_dir = "models",
                                                           .assign_channel = std::nullopt},
                            "Installing voice…");
    }
    return made;
}

// A window application whose frames all see the toolkit's input time at 0.
class AtInputTimeZero final : public velmora::platform::WindowApp {
  public:
    explicit AtInputTimeZero(std::unique_ptr<velmora::platform::WindowApp> app)
        : app_(std::move(app)) {}

    void frame(const velmora::platform::FrameEvents& events) override {
        ImGui::GetCurrentContext()->Time = 0.0;
        app_->frame(events);
    }

  private:
    std::unique_ptr<velmora::platform::WindowApp> app_;
};

// The application with its render progress set as `set` leaves it, at input
// time 0.
template <class Set>
g::AppScene with_progress(Set set) {
    return [set](const g::AppSceneContext& context)
               -> std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> {
        auto app = make_app(context);
        if (!app) {
            return app;
        }
        velmora::app::VelmoraApp& velmora =
            static_cast<velmora::app_window::AppWindow&>(**app).app();
        // No phone plan runs, so no preview's outcome replaces the run shown.
        velmora.edit.plan_preview_stale = false;
        set(velmora.render_progress);
        return std::make_unique<AtInputTimeZero>(std::move(*app));
    };
}

// Runs a frame of `app` with a probe attached (the program's own, or `own`
// for the purpose when it has none); where the item `name` lies in it, if
// it was probed.
std::optional<ImVec2> frame_finding(velmora::platform::WindowApp& app,
                                    const velmora::platform::FrameEvents& events,
                                    velmora::foundation::UiProbe& own, const std::string& name) {
    velmora::foundation::ToolkitContext& t = velmora::foundation::toolkit();
    const bool owned = t.probe == nullptr || t.probe == &own;
    if (owned) {
        own.clear();
        t.probe = &own;
    }
    app.frame(events);
    const velmora::foundation::ProbedItem* item = name.empty() ? nullptr : t.probe->find(name);
    const std::optional<ImVec2> at =
        item != nullptr ? std::optional(item->rect.centre()) : std::nullopt;
    if (owned) {
        t.probe = nullptr;
    }
    return at;
}

// A window application whose menu `probe` (a menu strip title's probe name)
// is opened, and then its submenu `submenu` (its entry's probe name) when one
// is given: the pointer moves over the title once it has been drawn, then
// presses and releases the left button there, a frame apart, and does the
// same over the entry. The places come from the frame's probe, the
// program's own or one attached for the purpose.
class WithMenuOpen final : public velmora::platform::WindowApp {
  public:
    WithMenuOpen(std::unique_ptr<velmora::platform::WindowApp> app, std::string probe,
                 std::string submenu)
        : app_(std::move(app)), probe_(std::move(probe)), submenu_(std::move(submenu)) {}

    void frame(const velmora::platform::FrameEvents& events) override {
        // The title's click first, then the submenu entry's: each a move, a
        // press and a release over it (between the clicks the window's own
        // pointer takes over again, so a pointer resting on the entry would
        // not open it).
        const std::optional<ImVec2> at =
            frame_finding(*app_, events, own_probe_, step_ < kClickSteps ? probe_ : submenu_);
        const int steps = submenu_.empty() ? kClickSteps : 2 * kClickSteps;
        if (!at || step_ >= steps) {
            return;
        }
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(at->x, at->y);
        if (const int phase = step_ % kClickSteps; phase > 0) {
            io.AddMouseButtonEvent(ImGuiMouseButton_Left, phase == 1);
        }
        ++step_;
    }

  private:
    std::unique_ptr<velmora::platform::WindowApp> app_;
    std::string probe_;
    std::string submenu_;
    velmora::foundation::UiProbe own_probe_;
    static constexpr int kClickSteps = 3;
    int step_ = 0;
};

g::AppScene with_menu_open(const std::string& probe, const std::string& submenu = {}) {
    return [probe, submenu](const g::AppSceneContext& context)
               -> std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> {
        auto app = make_app(context);
        if (!app) {
            return app;
        }
        return std::make_unique<WithMenuOpen>(std::move(*app), probe, submenu);
    };
}

// A window application with the pointer resting over the item `probe` (its
// probe name) once it has been drawn, found as WithMenuOpen finds its items.
// The window system keeps saying where the real pointer is (outside the
// window, where the tests park it), so before each frame takes its input
// every pointer position queued is moved there.
class WithPointerOver final : public velmora::platform::WindowApp {
  public:
    WithPointerOver(std::unique_ptr<velmora::platform::WindowApp> app, std::string probe)
        : app_(std::move(app)), probe_(std::move(probe)) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePre;
        hook.Callback = &WithPointerOver::before_input;
        hook.UserData = this;
        hook_ = ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
    }
    ~WithPointerOver() override {
        if (ImGuiContext* context = ImGui::GetCurrentContext(); context != nullptr) {
            ImGui::RemoveContextHook(context, hook_);
        }
    }
    WithPointerOver(const WithPointerOver&) = delete;
    WithPointerOver& operator=(const WithPointerOver&) = delete;

    void frame(const velmora::platform::FrameEvents& events) override {
        if (const std::optional<ImVec2> at = frame_finding(*app_, events, own_probe_, probe_)) {
            at_ = at;
        }
    }

  private:
    static void before_input(ImGuiContext* context, ImGuiContextHook* hook) {
        const auto* self = static_cast<const WithPointerOver*>(hook->UserData);
        if (!self->at_) {
            return;
        }
        for (ImGuiInputEvent& event : context->InputEventsQueue) {
            if (event.Type == ImGuiInputEventType_MousePos) {
                event.MousePos.PosX = self->at_->x;
                event.MousePos.PosY = self->at_->y;
            }
        }
        context->IO.AddMousePosEvent(self->at_->x, self->at_->y);
    }

    std::unique_ptr<velmora::platform::WindowApp> app_;
    std::string probe_;
    velmora::foundation::UiProbe own_probe_;
    std::optional<ImVec2> at_;
    ImGuiID hook_ = 0;
};

// The message of a save that left a voice without a render source, as the
// editor says it with no language module installed, in its row above the
// status row and in the render log; with `hovered`, the Logs window is
// open with the pointer over that line.
g::AppScene with_save_warning(bool hovered) {
    return [hovered](const g::AppSceneContext& context)
               -> std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> {
        auto made = make_app(context);
        if (!made) {
            return made;
        }
        velmora::app::VelmoraApp& app = static_cast<velmora::app_window::AppWindow&>(**made).app();
        app.panels.show_setup = false;
        // No phone plan runs, so the log holds the save's line alone.
        app.edit.plan_preview_stale = false;
        const std::string warning =
            "Saved /home/singer/Projects/Đêm thánh vô cùng/song.velmora; Voice 1 has no render "
            "source: no installed language module for vi";
        app.save_warning = warning;
        app.render_progress.push_target(velmora::settings::RenderLogLevel::Warn, std::nullopt,
                                        warning);
        if (!hovered) {
            return made;
        }
        app.render_progress.log_window_open = true;
        return std::make_unique<WithPointerOver>(std::move(*made), "render_log.message.warn");
    };
}

// A window application whose window `name` an earlier opening left at
// `pos`: it is moved there once it has been drawn.
class LeftAt final : public velmora::platform::WindowApp {
  public:
    LeftAt(std::unique_ptr<velmora::platform::WindowApp> app, const char* name, ImVec2 pos)
        : app_(std::move(app)), name_(name), pos_(pos) {}

    void frame(const velmora::platform::FrameEvents& events) override {
        if (frames_ == 1) {
            ImGui::SetWindowPos(name_, pos_);
        }
        ++frames_;
        app_->frame(events);
    }

  private:
    std::unique_ptr<velmora::platform::WindowApp> app_;
    const char* name_;
    ImVec2 pos_;
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    using velmora::settings::RenderProgress;
    const g::AppScenes app_scenes{
        {"app", make_app},
        {"main_window.render_strip.indeterminate",
         with_progress([](RenderProgress& p) { p.begin("Baking"); })},
        {"main_window.render_strip.active_25", with_progress([](RenderProgress& p) {
             p.begin("Baking");
             p.set_progress(0.25f, std::nullopt);
         })},
        {"main_window.render_strip.finished", with_progress([](RenderProgress& p) {
             p.begin("Baking");
             p.finish("Baked");
         })},
        {"main_window.render_strip.long_label", with_progress([](RenderProgress& p) {
             p.begin(
                 "Baking the stems of every voice of \"A long night of singing, with the "
                 "whole choir, both soloists and the second chorus in full voice\" for "
                 "audition");
             p.set_progress(0.5f, std::nullopt);
         })},
        {"main_window.menu.file", with_menu_open("menustrip.file")},
        {"main_window.menu.edit", with_menu_open("menustrip.edit")},
        {"main_window.menu.view", with_menu_open("menustrip.view")},
        {"main_window.menu.help", with_menu_open("menustrip.help")},
        {"main_window.menu.file.import_export",
         with_menu_open("menustrip.file", "menustrip.file.import_export")},
        {"main_window.render_log.long_label", with_progress([](RenderProgress& p) {
             p.begin(
                 "Baking the stems of every voice of \"A long night of singing, with the "
                 "whole choir, both soloists and the second chorus in full voice\" for "
                 "audition");
             p.set_progress(0.5f, std::nullopt);
             p.set_engine_info("quorvantel 0.9.0", {});
             p.push_target(velmora::settings::RenderLogLevel::Info, "velmora::workers::jobs",
                           "saved /home/singer/Projects/songs/Đêm thánh vô cùng/song.velmora");
             p.push_target(velmora::settings::RenderLogLevel::Warn, std::nullopt,
                           "voice-5 has no render source: the channel has no cast");
             p.log_window_open = true;
         })},
        {"main_window.tasks.install",
         [](const g::AppSceneContext& context) {
             auto made = make_app_installing(context);
             if (made) {
                 static_cast<velmora::app_window::AppWindow&>(**made)
                     .app()
                     .frame.tasks_window_open = true;
             }
             return made;
         }},
        {"main_window.status.busy",
         [](const g::AppSceneContext& context) {
             auto made = make_app(context);
             if (made) {
                 velmora::app::VelmoraApp& app =
                     static_cast<velmora::app_window::AppWindow&>(**made).app();
                 app.edit.unsaved = true;
                 app.edit.sound_stale = true;
                 app.frame.show_dev_tools = true;
             }
             return made;
         }},
        {"main_window.action_bar.apply", with_menu_open("action_bar.apply")},
        {"main_window.status.long",
         [](const g::AppSceneContext& context) {
             auto made = make_app_installing(context);
             if (made) {
                 velmora::app::VelmoraApp& app =
                     static_cast<velmora::app_window::AppWindow&>(**made).app();
                 app.status =
                     "Download failed: https://placeholder.invalid/voices/testvoice_realistic/"
                     "archive.zip: the server closed the connection after 12.5 MB of 48.0 MB; "
                     "try again later";
                 app.failures.fail(
                     velmora::main_window::FailureTopic::Project,
                     "Open failed: /home/singer/Projects/Đêm thánh vô cùng — alto and soprano "
                     "with the whole choir/final take.velmora: the file is not a Velmora project");
             }
             return made;
         }},
        {"main_window.status.save_warning", with_save_warning(false)},
        {"main_window.render_log.save_warning", with_save_warning(true)},
        {"main_window.import_dialog.musicxml_empty",
         [](const g::AppSceneContext& context) {
             auto made = make_app(context);
             if (made) {
                 velmora::app::VelmoraApp& app =
                     static_cast<velmora::app_window::AppWindow&>(**made).app();
                 app.panels.show_setup = false;
                 app.panels.import_dialog = velmora::app_state::ImportDialogState{
                     .path = "song.musicxml",
                     .bytes = std::make_shared<const std::vector<std::uint8_t>>(),
                     .format = velmora::im_export::FormatHint::MusicXml{},
                     .pitched_channels = {},
                     .source_channel = std::nullopt,
                     .destination_channel = velmora::score::MidiChannel{0},
                     .cast_id = "",
                     .auto_slur = true,
                     .filter_unvoiced = true,
                     .unroll_lyrics = true,
                 };
             }
             return made;
         }},
        {"main_window.import_dialog.left_aside",
         [](const g::AppSceneContext& context)
             -> std::expected<std::unique_ptr<velmora::platform::WindowApp>, std::string> {
             auto made = make_app(context);
             if (!made) {
                 return made;
             }
             velmora::app::VelmoraApp& app =
                 static_cast<velmora::app_window::AppWindow&>(**made).app();
             app.panels.show_setup = false;
             app.panels.import_dialog = velmora::app_state::ImportDialogState{
                 .path =
                     "/home/singer/Projects/Đêm thánh vô cùng — alto and soprano with the "
                     "whole choir/scores/final take.mid",
                 .bytes = std::make_shared<const std::vector<std::uint8_t>>(),
                 .format = velmora::im_export::FormatHint::Midi{},
                 .pitched_channels = {velmora::score::MidiChannel{0},
                                      velmora::score::MidiChannel{1},
                                      velmora::score::MidiChannel{9}},
                 .source_channel = velmora::score::MidiChannel{0},
                 .destination_channel = velmora::score::MidiChannel{0},
                 .cast_id = "",
                 .auto_slur = true,
                 .filter_unvoiced = false,
                 .unroll_lyrics = false,
             };
             return std::make_unique<LeftAt>(std::move(*made), "Import score",
                                             ImVec2(780.0f, 440.0f));
         }},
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
