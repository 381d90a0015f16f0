#include "glfw_window_shell.hpp"

#include <cmath>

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
        }
    }
    queue_.clear();
    return close;
}

}  // namespace velmora::platform_glfw
