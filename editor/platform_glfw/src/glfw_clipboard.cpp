/*
 * Copies text between GLFW's clipboard and the editor's strings.
 */
#include "glfw_clipboard.hpp"

#include <string>

namespace velmora::platform_glfw {

std::optional<std::string> GlfwClipboard::get() {
    const char* text = glfwGetClipboardString(window_);
    if (text == nullptr) {
        return std::nullopt;
    }
    // GLFW owns the returned text and may replace it at the next clipboard call.
    return std::string(text);
}

void GlfwClipboard::set(std::string_view text) {
    // A string_view need not end in a zero, which GLFW requires.
    const std::string copy(text);
    glfwSetClipboardString(window_, copy.c_str());
}

}  // namespace velmora::platform_glfw
