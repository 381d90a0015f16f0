#include "glfw_window_shell.hpp"

#include <cmath>

#include <imgui.h>

namespace velmora::platform_glfw {

void GlfwWindowShell::set_title(std::string_view title) {
    queue_.emplace_back(Title{std::string(title)});
}

void GlfwWindowShell::close() {
    queue_.emplace_back(Close{});
}

void GlfwWindowShell::minimise() {
    queue_.emplace_back(Minimise{});
}

void GlfwWindowShell::maximise() {
    queue_.emplace_back(Maximise{});
}

void GlfwWindowShell::restore() {
    queue_.emplace_back(Restore{});
}

bool GlfwWindowShell::is_maximised() const {
    return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
}

void GlfwWindowShell::move_by(float dx, float dy) {
    queue_.emplace_back(MoveBy{dx, dy});
}

float GlfwWindowShell::content_scale() const {
    float x = 1.0f;
    float y = 1.0f;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0.0f ? x : 1.0f;
}

bool GlfwWindowShell::run_commands() {
    bool close = false;
    for (Command& c : queue_) {
        if (auto* t = std::get_if<Title>(&c)) {
            glfwSetWindowTitle(window_, t->text.c_str());
        } else if (std::holds_alternative<Close>(c)) {
            close = true;
        } else if (std::holds_alternative<Minimise>(c)) {
            glfwIconifyWindow(window_);
        } else if (std::holds_alternative<Maximise>(c)) {
            glfwMaximizeWindow(window_);
        } else if (std::holds_alternative<Restore>(c)) {
            glfwRestoreWindow(window_);
        } else if (auto* m = std::get_if<MoveBy>(&c)) {
            // GLFW 3.3 has no system move: shift the window's position.
            int x = 0;
            int y = 0;
            glfwGetWindowPos(window_, &x, &y);
            const float scale = content_scale();
            glfwSetWindowPos(window_, x + static_cast<int>(std::lround(m->dx * scale)),
                             y + static_cast<int>(std::lround(m->dy * scale)));
            moving_ = true;
            (void)refresh_moving_pointer();
        }
    }
    queue_.clear();
    return close;
}

// Once the window has moved, the pointer lies elsewhere in it and no motion
// event says so; motion events still queued carry positions from before the
// move, and GLFW drops a later motion that lands on the position it last
// reported, which is where a pointer that the window follows keeps
// returning. As long as the button is held, the server's position comes last
// after every poll and after every move.
bool GlfwWindowShell::refresh_moving_pointer() {
    if (!moving_) {
        return false;
    }
    if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
        moving_ = false;
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window_, &x, &y);
    ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
    const bool changed = x != pointer_x_ || y != pointer_y_;
    pointer_x_ = x;
    pointer_y_ = y;
    return changed;
}

void GlfwWindowShell::before_button(int button, int action) {
    if (moving_ && button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_RELEASE) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window_, &x, &y);
        ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
        moving_ = false;
    }
}

}  // namespace velmora::platform_glfw
