#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <GLFW/glfw3.h>

#include "velmora/platform/window_shell.hpp"

namespace velmora::platform_glfw {

// The window's commands, queued during a frame and run after it.
class GlfwWindowShell final : public platform::WindowShell {
  public:
    explicit GlfwWindowShell(GLFWwindow* window) : window_(window) {}

    void set_title(std::string_view title) override;
    void close() override;
    void cancel_close() override { close_cancelled_ = true; }
    void minimise() override;
    void maximise() override;
    void restore() override;
    [[nodiscard]] bool is_maximised() const override;
    void move_by(float dx, float dy) override;
    void request_screenshot() override { screenshot_requested_ = true; }
    [[nodiscard]] float content_scale() const override;

    // Runs the queued commands; answers whether one of them was a close.
    bool run_commands();
    // Taken at the start of each frame.
    bool take_close_cancelled() { return std::exchange(close_cancelled_, false); }
    bool take_screenshot_request() { return std::exchange(screenshot_requested_, false); }
    // While the window follows a held button, hands the pointer's position
    // from the server to the UI when it changed; answers whether it did.
    bool refresh_moving_pointer();
    // Called before the UI hears of a mouse button: the release that ends a
    // move follows the pointer's last position.
    void before_button(int button, int action);

  private:
    struct Title {
        std::string text;
    };
    struct Close {};
    struct Minimise {};
    struct Maximise {};
    struct Restore {};
    struct MoveBy {
        float dx;
        float dy;
    };
    using Command = std::variant<Title, Close, Minimise, Maximise, Restore, MoveBy>;

    GLFWwindow* window_;
    std::vector<Command> queue_;
    bool close_cancelled_ = false;
    bool screenshot_requested_ = false;
    // Set by a move while the primary button is held, cleared on release.
    bool moving_ = false;
    double pointer_x_ = 0.0;
    double pointer_y_ = 0.0;
};

}  // namespace velmora::platform_glfw
