/*
 * Builds the program's own messages as whole strings and leaves the writing to the caller.
 * Renderer words and names are taken from the settings tables, the same words the command line is
 * matched against, so a renamed word changes the parser, the help and the error messages together.
 */
#include "velmora/cli/texts.hpp"

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/base/version.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::cli {

namespace {

using settings::renderer_text;
using settings::RendererPref;

// Joins the words in table order, with the separator only between them: "|" gives opengl|gpu for
// the help, " or " gives opengl or gpu for the error.
std::string renderer_words(std::string_view separator) {
    std::string words;
    for (const settings::RendererText& text : settings::kRendererTexts) {
        if (!words.empty()) {
            words += separator;
        }
        words += text.word;
    }
    return words;
}

}  // namespace

std::string help_text() {
    const std::string renderer_option = "--renderer=" + renderer_words("|");
    // The four placeholders are filled by position: version, renderer option, GPU word, log
    // filter. The option is padded to at least 27 characters to line up the descriptions;
    // --renderer=opengl|gpu has 21, so 6 spaces follow.
    return fmt::format(
        "Velmora {}\n"
        "\n"
        "Usage: velmora [OPTIONS] [FILE.velmora]\n"
        "\n"
        "Options:\n"
        "  [FILE.velmora]             Open the project document at startup (file association)\n"
        "  {:<27}Select the renderer for this launch\n"
        "  --diagnostics              Print sanitized local support diagnostics\n"
        "  --debug-capture-screen=PATH  Save a deterministic first-frame capture\n"
        "  --debug-capture-mode=MODE    Capture plan, timing, or pitch with a 60-64-67 slur "
        "fixture\n"
        "  -h, --help                 Show this help\n"
        "  -V, --version              Show the app version\n"
        "\n"
        "On Linux both renderers draw through OpenGL 3.3; --renderer={} is kept so settings "
        "from other systems still work.\n"
        "QUORVANTEL_LOG overrides the engine log filter (default: {}).\n"
        "The private beta has no telemetry or updater. Models and ONNX Runtime are installed by "
        "the setup wizard.\n",
        base::product_version(), renderer_option, renderer_text(RendererPref::Gpu).word,
        engine::kDefaultChildLogFilter);
}

std::string version_text() {
    return fmt::format("velmora {}\n", base::product_version());
}

std::string unsupported_renderer_text(std::string_view value) {
    return fmt::format("velmora: unsupported renderer `{}`; use {}\n", value,
                       renderer_words(" or "));
}

std::string not_utf8_document_text(const std::filesystem::path& path) {
    // The raw bytes go through path_text first, so the message itself can be shown as text.
    return fmt::format("velmora: the project path `{}` is not valid UTF-8\n",
                       base::path_text(path));
}

std::string renderer_retry_text(std::string_view first_error) {
    // The name is the wording for people, such as OpenGL; the word is what --renderer= accepts,
    // such as opengl.
    return fmt::format(
        "velmora: {} startup failed ({}); retrying with {}. Set --renderer={} for a stable "
        "diagnostic run.\n",
        renderer_text(RendererPref::Gpu).name, first_error,
        renderer_text(RendererPref::OpenGl).name, renderer_text(RendererPref::OpenGl).word);
}

}  // namespace velmora::cli
