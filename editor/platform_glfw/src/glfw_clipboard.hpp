/*
 * Offers the clipboard interface over a borrowed GLFW window, which must outlive the object; GLFW
 * allows these calls only on the main thread.
 */
#pragma once

#include <GLFW/glfw3.h>

#include "velmora/platform/clipboard.hpp"

namespace velmora::platform_glfw {

class GlfwClipboard final : public platform::Clipboard {
  public:
    explicit GlfwClipboard(GLFWwindow* window) : window_(window) {}
    [[nodiscard]] std::optional<std::string> get() override;
    void set(std::string_view text) override;

  private:
    GLFWwindow* window_;
};

}  // namespace velmora::platform_glfw
