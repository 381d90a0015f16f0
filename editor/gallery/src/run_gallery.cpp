/*
 * Runs one named scene in a window and turns the outcome into an exit code: 2 for bad options or
 * an unknown scene, 1 when the window run or the probe file fails, else 0. A plain scene is a
 * callable that GalleryApp draws inside one ImGui window filling the display; an application scene
 * makes its own WindowApp, which ProbedApp wraps. Both wrappers clear the shared probe before
 * drawing, so that after the run it holds one frame's records, which are then written out.
 */
#include "velmora/gallery/run_gallery.hpp"

#include <expected>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "velmora/capture/capture_state.hpp"
#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/gallery/gallery_options.hpp"
#include "velmora/gallery/probe_lines.hpp"
#include "velmora/platform_glfw/run_window.hpp"

namespace velmora::gallery {

namespace {

namespace pf = velmora::platform;

// The set sorts the names and lists a name found in both maps once. Its views point into the maps'
// keys, so the maps must not change meanwhile. Scenes "b" and "a" end the line with "known scenes:
// a b".
void list_scenes(const Scenes& scenes, const AppScenes& app_scenes, std::string_view asked,
                 std::ostream& report) {
    report << (asked.empty() ? "velmora gallery: no --scene=NAME"
                             : "velmora gallery: unknown scene `" + std::string(asked) + "`")
           << "; known scenes:";
    std::set<std::string_view> names;
    for (const auto& [name, scene] : scenes) {
        names.insert(name);
    }
    for (const auto& [name, scene] : app_scenes) {
        names.insert(name);
    }
    for (const std::string_view name : names) {
        report << ' ' << name;
    }
    report << '\n';
}

// An application scene with the probe cleared before each of its frames, so
// that the probe file holds one frame's items: the frame the capture pictured
// (the frame that brings its screenshot is the next one, which may differ, as
// quitting clears the unsaved mark), else the last frame.
class ProbedApp final : public pf::WindowApp {
  public:
    ProbedApp(std::unique_ptr<pf::WindowApp> app, foundation::UiProbe* probe)
        : app_(std::move(app)), probe_(probe) {}

    void frame(const pf::FrameEvents& events) override {
        // Both pointers have to go: the toolkit's so that this frame and later ones record
        // nothing, and probe_ so that the clear below does not wipe the pictured frame's items.
        if (probe_ != nullptr && events.screenshot) {
            foundation::toolkit().probe = nullptr;
            probe_ = nullptr;
        }
        if (probe_ != nullptr) {
            probe_->clear();
        }
        app_->frame(events);
    }

  private:
    std::unique_ptr<pf::WindowApp> app_;
    foundation::UiProbe* probe_;
};

// The scene, options and report are held by reference, so they must outlive the window run;
// run_gallery keeps them alive for its whole call. A null probe means no records are wanted.
class GalleryApp final : public pf::WindowApp {
  public:
    GalleryApp(pf::PlatformServices services, const Scene& scene, const GalleryOptions& options,
               std::ostream& report, foundation::UiProbe* probe)
        : services_(services), scene_(scene), options_(options), report_(report), probe_(probe) {
        if (options.capture.path) {
            capture_.arm(*options.capture.path);
        }
    }

    void frame(const pf::FrameEvents& events) override {
        // Asking the window to close does not leave this function: the scene is still drawn, so
        // Begin and End stay paired and on_frame_end still runs.
        if (capture_.on_frame_start(events, report_) == capture::CaptureStep::QuitNow) {
            services_.window.close();
        }
        if (probe_ != nullptr) {
            probe_->clear();
        }
        // The scale divides the display size below, so zero or less counts as 1. A display of 1600
        // by 1200 at scale 2 gives the scene an area of 800 by 600.
        const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        // Position and size apply to the next Begin, so they are set on every frame just before
        // it.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("gallery", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
        // Begin has already taken both values for this window. Popping them before the scene runs
        // gives the windows it opens their usual padding and border; the count must match the two
        // pushes above.
        ImGui::PopStyleVar(2);
        scene_(SceneContext{
            .area = foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(size.x / scale, size.y / scale)},
            .capture_mode = options_.capture.mode,
            .textures = &services_.textures,
        });
        // ImGui wants End after every Begin, whatever Begin returned, so its result is not looked
        // at.
        ImGui::End();
        capture_.on_frame_end(services_.window, services_.repaint);
    }

  private:
    pf::PlatformServices services_;
    const Scene& scene_;
    const GalleryOptions& options_;
    std::ostream& report_;
    foundation::UiProbe* probe_;
    capture::CaptureState capture_;
};

}  // namespace

int run_gallery(std::span<const std::string> args, const Scenes& scenes, std::ostream& report) {
    return run_gallery(args, scenes, AppScenes{}, report);
}

int run_gallery(std::span<const std::string> args, const Scenes& scenes,
                const AppScenes& app_scenes, std::ostream& report) {
    const std::optional<GalleryOptions> options = parse_gallery_options(args, report);
    if (!options) {
        return 2;
    }
    const auto scene = scenes.find(options->scene);
    const auto app_scene = app_scenes.find(options->scene);
    // A name in both maps runs the plain scene, as the factory below turns to app_scene when the
    // plain lookup found nothing.
    if (scene == scenes.end() && app_scene == app_scenes.end()) {
        list_scenes(scenes, app_scenes, options->scene, report);
        return 2;
    }

    pf::WindowSettings settings;
    settings.custom_frame = false;
    pf::WindowOptions window = pf::derive_window_options(settings, true);
    // Applied after the defaults are derived, so that the asked size wins.
    if (options->window_size) {
        window.width = options->window_size->x;
        window.height = options->window_size->y;
    }
    // Declared outside the factory because the app and the toolkit point to it during the run, and
    // it is read again afterwards.
    foundation::UiProbe probe;
    const auto ran = platform_glfw::run_window(
        window,
        [&](platform_glfw::CreateContext& ctx)
            -> std::expected<std::unique_ptr<pf::WindowApp>, std::string> {
            auto defs = foundation::editor_font_definitions(foundation::embedded_font_sources());
            if (!defs) {
                return std::unexpected(defs.error());
            }
            if (auto ok = ctx.install_fonts(std::move(*defs)); !ok) {
                return std::unexpected(ok.error());
            }
            ctx.install_theme(foundation::Theme{});
            foundation::UiProbe* attached = nullptr;
            // Without a probe file, attached stays null and the wrappers skip their clearing.
            if (options->probe_out) {
                ctx.toolkit().probe = &probe;
                attached = &probe;
            }
            // app_scene is valid here, since a name missing from both maps has already returned 2.
            if (scene == scenes.end()) {
                auto app = app_scene->second(AppSceneContext{ctx.services(), options->capture});
                if (!app) {
                    return std::unexpected(app.error());
                }
                return std::make_unique<ProbedApp>(std::move(*app), attached);
            }
            return std::make_unique<GalleryApp>(ctx.services(), scene->second, *options, report,
                                                attached);
        });
    if (!ran) {
        report << "Error: " << ran.error() << '\n';
        return 1;
    }
    // Reached after a run without error; a failed run returns 1 above and writes no records.
    if (options->probe_out) {
        if (auto written = write_probe_lines(probe, *options->probe_out); !written) {
            report << "Error: " << written.error() << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace velmora::gallery
