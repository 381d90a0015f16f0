/*
 * Creates and deletes RGBA textures in the current OpenGL context. Sizes are checked against the
 * shared limits and then the GPU's own, before any GL object exists, so a refusal leaves nothing
 * to delete.
 */
#include "gl_texture_factory.hpp"

#include <GL/gl.h>

#include <fmt/format.h>

namespace velmora::platform_glfw {

std::expected<platform::TextureId, std::string> GlTextureFactory::create_rgba(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
    if (auto size = platform::checked_rgba_size(width, height, pixels.size()); !size) {
        return std::unexpected(size.error());
    }
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // The query leaves 0 when it fails, and the GPU limit is then skipped.
    if (max_side > 0 && (width > static_cast<std::uint32_t>(max_side) ||
                         height > static_cast<std::uint32_t>(max_side))) {
        return std::unexpected(fmt::format("texture of {}×{} pixels exceeds the GPU's {} a side",
                                           width, height, max_side));
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    // Zero is never a valid texture name.
    if (id == 0) {
        return std::unexpected(std::string("OpenGL made no texture"));
    }
    // The caller's binding is kept and put back below, so the upload does not change what it draws
    // with.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    // Rows follow each other without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return static_cast<platform::TextureId>(id);
}

void GlTextureFactory::destroy(platform::TextureId id) {
    const auto name = static_cast<GLuint>(id);
    glDeleteTextures(1, &name);
}

}  // namespace velmora::platform_glfw
