/*
 * Opens one OpenGL 3.3 window, hands its services to a creator callback and drives the application
 * it returns until a requested close goes uncancelled. GLFW callbacks only leave notes in a
 * WindowState, which the loop reads after each wait and turns into frames. The loop sleeps when
 * nothing is due, so each source of work has to mark itself pending, set a deadline or post an
 * event. Commands the application gives to the shell run after the buffers are swapped. Setup
 * order matters: the user pointer precedes the callbacks, these precede ImGui's, and Session
 * undoes whatever had succeeded.
 */
#include "velmora/platform_glfw/run_window.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "gl_texture_factory.hpp"
#include "glfw_clipboard.hpp"
#include "glfw_window_shell.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/foundation/new_frame.hpp"
#include "velmora/image/png.hpp"
#include "velmora/platform/clock.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/platform/repaint_scheduler.hpp"

extern "C" {
extern const unsigned char velmora_app_icon_png[];
extern const unsigned long long velmora_app_icon_png_size;
}

namespace velmora::platform_glfw {

// The fields change only once add_fonts has succeeded; otherwise its error text goes back to the
// caller. toolkit_.fonts points at the member fonts_, so it follows a later installation without a
// new pointer.
std::expected<void, std::string> CreateContext::install_fonts(foundation::FontDefinitions defs) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    auto fonts = foundation::add_fonts(atlas, defs, toolkit_.scale);
    if (!fonts) {
        return std::unexpected(fonts.error());
    }
    defs_ = std::move(defs);
    fonts_ = std::move(*fonts);
    toolkit_.fonts = &fonts_;
    return {};
}

// run_window has already set the context up once before the creator runs, so this repeats that
// step with the new theme.
void CreateContext::install_theme(const foundation::Theme& theme) {
    toolkit_.theme = theme;
    foundation::set_up_context(toolkit_);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Shared by the callback and run_window, because GLFW's error callback carries no user data.
std::string& last_glfw_error() {
    static std::string error;
    return error;
}

// Each error replaces the one before. A null description becomes empty, which glfw_failure reads
// as no text and answers with its fallback.
void on_glfw_error(int, const char* description) {
    last_glfw_error() = description != nullptr ? description : "";
}

std::string glfw_failure(const char* fallback) {
    return last_glfw_error().empty() ? std::string(fallback) : last_glfw_error();
}

// What the window's callbacks tell the loop.
struct WindowState {
    // Set by whichever callback fires and taken by the loop once per pass, so a burst of events
    // counts as one input.
    bool input = false;
    bool close_requested = false;
    // Null until run_window has built the shell; the button callback checks for that.
    GlfwWindowShell* shell = nullptr;
};

// Needs the user pointer to be set already, so run_window stores it before installing any
// callback.
WindowState& state_of(GLFWwindow* w) {
    return *static_cast<WindowState*>(glfwGetWindowUserPointer(w));
}

// Installed before ImGui's, which chain to them.
void install_callbacks(GLFWwindow* w) {
    glfwSetCursorPosCallback(w,
                             [](GLFWwindow* win, double, double) { state_of(win).input = true; });
    // ImGui's handler calls this one first and queues the button afterwards, which gives the shell
    // its chance to update the pointer position before the UI sees the release.
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int) {
        WindowState& state = state_of(win);
        state.input = true;
        if (state.shell != nullptr) {
            state.shell->before_button(button, action);
        }
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { state_of(win).input = true; });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { state_of(win).input = true; });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int) { state_of(win).input = true; });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { state_of(win).input = true; });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { state_of(win).input = true; });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { state_of(win).input = true; });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { state_of(win).input = true; });
    // GLFW's own close flag is reset because the decision belongs to the application: the loop
    // passes the request to the next frame, which may cancel it.
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
        state_of(win).close_requested = true;
        glfwSetWindowShouldClose(win, GLFW_FALSE);
    });
}

void set_icon(GLFWwindow* w) {
    const auto icon = image::decode_png_rgba(
        std::span<const std::uint8_t>(velmora_app_icon_png, velmora_app_icon_png_size));
    if (!icon) {
        diagnostics::panic("embedded Velmora application icon must be a valid PNG");
    }
    // GLFWimage takes a mutable pointer, but GLFW reads the pixels and copies them before
    // glfwSetWindowIcon returns, so the decoded image may go out of scope.
    GLFWimage image{static_cast<int>(icon->width), static_cast<int>(icon->height),
                    const_cast<unsigned char*>(icon->pixels.data())};
    glfwSetWindowIcon(w, 1, &image);
}

// Has to run after drawing and before glfwSwapBuffers, since a swap leaves the back buffer's
// contents undefined.
platform::Screenshot read_back_buffer(GLFWwindow* w) {
    platform::Screenshot shot;
    glfwGetFramebufferSize(w, &shot.width, &shot.height);
    // Clamping keeps a negative size from becoming a huge unsigned one. A zero-sized framebuffer
    // gives an empty shot and returns early, which also keeps rows - 1 below from wrapping.
    const std::size_t stride = static_cast<std::size_t>(std::max(shot.width, 0)) * 4;
    const std::size_t rows = static_cast<std::size_t>(std::max(shot.height, 0));
    shot.rgba.resize(stride * rows);
    if (shot.rgba.empty()) {
        return shot;
    }
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
    // OpenGL's rows run from the bottom.
    std::vector<std::uint8_t> row(stride);
    // Swaps rows from both ends towards the middle: with 5 rows it exchanges 0 with 4 and 1 with
    // 3, and row 2 stays.
    for (std::size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), &shot.rgba[top * stride], stride);
        std::memcpy(&shot.rgba[top * stride], &shot.rgba[bottom * stride], stride);
        std::memcpy(&shot.rgba[bottom * stride], row.data(), stride);
    }
    return shot;
}

// The shortest time between two frames: the monitor's refresh period (under
// Xvfb vertical sync does not hold frames back).
SteadyClock::duration frame_interval() {
    // Used when there is no monitor or its rate is unknown: 1/60 s is about 16.7 ms, where a 144
    // Hz monitor gives about 6.9 ms.
    int hz = 60;
    if (GLFWmonitor* m = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(m);
            mode != nullptr && mode->refreshRate > 0) {
            hz = mode->refreshRate;
        }
    }
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(1.0 / hz));
}

// Owns what run_window sets up, torn down in reverse order.
struct Session {
    GLFWwindow* window = nullptr;
    bool glfw = false;
    ImGuiContext* imgui = nullptr;
    bool glfw_backend = false;
    bool gl_backend = false;

    // The backends go while the ImGui context and the window's GL context still exist, then the
    // context, the window and GLFW itself. The flags let an early return from run_window undo just
    // the steps that were reached.
    ~Session() {
        if (gl_backend) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (glfw_backend) {
            ImGui_ImplGlfw_Shutdown();
        }
        if (imgui != nullptr) {
            ImGui::DestroyContext(imgui);
        }
        if (window != nullptr) {
            glfwDestroyWindow(window);
        }
        if (glfw) {
            glfwTerminate();
        }
    }
};

void run_loop(GLFWwindow* window, WindowState& state, GlfwWindowShell& shell,
              platform::RepaintSignal& signal, platform::WindowApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A tooltip appears while the pointer rests, when no event would wake the loop, so one frame
    // is planned just after the longest delay. With ImGui's stock delays of 0.40 s normal, 0.15 s
    // stationary and 0.15 s short this is max(0.40, 0.30) + 0.05 = 0.45 s.
    const auto hover_delay =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
            std::max(style.HoverDelayNormal, style.HoverStationaryDelay + style.HoverDelayShort) +
            0.05));
    const SteadyClock::duration min_interval = frame_interval();

    platform::RepaintScheduler scheduler;
    scheduler.request_now();
    int settling = 0;
    bool input_queued = false;
    std::optional<SteadyClock::time_point> hover_at;
    std::optional<platform::Screenshot> screenshot;
    SteadyClock::time_point last_frame{};

    for (;;) {
        const auto before = SteadyClock::now();
        // Work already known of must not wait for an event, so it makes the pass poll instead of
        // block.
        const bool pending =
            settling > 0 || input_queued || state.close_requested || screenshot.has_value();
        std::optional<SteadyClock::time_point> wake = scheduler.next_wake(before);
        if (hover_at && (!wake || *hover_at < *wake)) {
            wake = hover_at;
        }
        if (pending || (wake && *wake <= before)) {
            glfwPollEvents();
        } else if (wake) {
            // The floor of 1 ms keeps a deadline that is almost reached from becoming a zero
            // timeout.
            glfwWaitEventsTimeout(
                std::max(std::chrono::duration<double>(*wake - before).count(), 0.001));
        } else {
            // With no deadline this sleeps until an event comes; a repaint requested on another
            // thread ends it through glfwPostEmptyEvent.
            glfwWaitEvents();
        }
        if (auto at = signal.take()) {
            scheduler.request_at(*at);
        }
        if (shell.refresh_moving_pointer()) {
            state.input = true;
        }
        auto now = SteadyClock::now();
        if (std::exchange(state.input, false)) {
            settling = 3;  // this frame and two to settle
            // Each input moves the deadline back, so the hover frame comes only after input has
            // paused.
            hover_at = now + hover_delay;
        }
        bool due = scheduler.take_due(now);
        if (hover_at && *hover_at <= now) {
            hover_at.reset();
            due = true;
        }
        if (settling > 0) {
            --settling;
            due = true;
        }
        // A wake-up without a reason to draw, such as one for a repaint that lies in the future,
        // goes back to waiting.
        if (!(due || input_queued || state.close_requested || screenshot)) {
            continue;
        }
        // At 60 Hz, a frame due 5 ms after the last one sleeps about 11.7 ms more. Events arriving
        // meanwhile are handled on the next pass.
        if (now - last_frame < min_interval) {
            std::this_thread::sleep_for(min_interval - (now - last_frame));
            now = SteadyClock::now();
        }
        last_frame = now;

        platform::FrameEvents events;
        // Exchanging hands each request to exactly one frame. The cancel flag is cleared after it
        // so that an old cancel cannot answer this frame's close.
        events.close_requested = std::exchange(state.close_requested, false);
        events.screenshot = std::exchange(screenshot, std::nullopt);
        (void)shell.take_close_cancelled();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        foundation::new_frame();
        app.frame(events);
        ImGui::Render();
        int fb_w = 0;
        int fb_h = 0;
        // The viewport needs pixels, which can differ from the window's own units on a scaled
        // display.
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (shell.take_screenshot_request()) {
            // Delivered to the next frame, which reactive drawing would not
            // otherwise run.
            screenshot = read_back_buffer(window);
            scheduler.request_now();
        }
        glfwSwapBuffers(window);

        // A close command takes the same route as the window's close button: the next frame is
        // told of it and may still cancel.
        if (shell.run_commands()) {
            state.close_requested = true;
        }
        // ImGui may spread quick events over several frames, such as a press and release in one
        // poll. What is left in its queue keeps the loop drawing until it is used up.
        input_queued = ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
        if (events.close_requested && !shell.take_close_cancelled()) {
            return;
        }
    }
}

}  // namespace

// GLFW unloads the GL library when it terminates, and the GL driver's
// libraries go with it. Once a context exists every library loaded so far is
// pinned instead, so what the driver keeps until exit stays traceable to its
// library (the leak checker's suppressions name them) and no driver code is
// unmapped while the process may still call into it.
void pin_loaded_libraries() {
    // Names are copied first and opened after the walk, so the loader is not re-entered from
    // inside its own iteration callback.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

std::expected<void, std::string> run_window(const platform::WindowOptions& options,
                                            const Creator& creator) {
    last_glfw_error().clear();
    // Set before glfwInit so that a failure to start is described too.
    glfwSetErrorCallback(on_glfw_error);
    // Declared before the other locals, so it is destroyed after them on every return.
    Session session;
    if (glfwInit() != GLFW_TRUE) {
        return std::unexpected(glfw_failure("the window system could not start"));
    }
    session.glfw = true;

    // Matches the "#version 330" given to ImGui's renderer below.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    session.window =
        glfwCreateWindow(static_cast<int>(options.width), static_cast<int>(options.height),
                         options.title.c_str(), nullptr, nullptr);
    if (session.window == nullptr) {
        return std::unexpected(glfw_failure("the window could not be opened"));
    }
    GLFWwindow* window = session.window;
    WindowState state;
    glfwSetWindowUserPointer(window, &state);
    // The swap interval, the pinning of driver libraries and the renderer's start all depend on a
    // current context.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(options.vsync ? 1 : 0);
    pin_loaded_libraries();
    set_icon(window);

    GlfwWindowShell shell(window);
    state.shell = &shell;
    foundation::ToolkitContext toolkit;
    toolkit.scale = shell.content_scale();
    session.imgui = ImGui::CreateContext();
    foundation::set_up_context(toolkit);
    install_callbacks(window);
    // The second argument makes ImGui install its callbacks over the ones just set and chain to
    // them. Each result is stored at once, so a failure of one backend still shuts down the other.
    session.glfw_backend = ImGui_ImplGlfw_InitForOpenGL(window, true);
    session.gl_backend = ImGui_ImplOpenGL3_Init("#version 330");
    if (!session.glfw_backend || !session.gl_backend) {
        return std::unexpected(std::string("the OpenGL 3 renderer could not start"));
    }

    GlfwClipboard clipboard(window);
    GlTextureFactory textures;
    platform::XdgLauncher launcher;
    platform::SystemClock clock;
    // glfwPostEmptyEvent may be called from any thread, which lets a repaint request wake a loop
    // blocked in glfwWaitEvents.
    platform::RepaintSignal signal([] { glfwPostEmptyEvent(); });
    CreateContext context(
        toolkit, platform::PlatformServices{shell, clipboard, textures, launcher, clock, signal});
    auto app = creator(context);
    // The creator's text is returned unchanged, and no frame has been drawn.
    if (!app) {
        return std::unexpected(app.error());
    }
    run_loop(window, state, shell, signal, **app);
    // The application goes first: it may hold textures and threads that
    // request repaints.
    app->reset();
    return {};
}

}  // namespace velmora::platform_glfw
