#pragma once

// The cli unit: the editor program's entry after the panic hook. The command
// line read by its rules (`run_main` over `MainDeps`: streams, environment,
// settings load and window run; `real_deps` for the program), the settings
// loaded once, and the window run, with one retry on the OpenGL renderer when
// the GPU renderer cannot start (this header); the help, version, unsupported
// renderer and retry texts (texts.hpp); the `--diagnostics` support record
// (support_record.hpp: `build_support_record` over `SupportInputs`, with its
// paths shown through `sanitized_path`, sanitized_path.hpp); the window of one
// launch (run_gui.hpp: `run_gui` over a `RunGuiRequest` and the `AppFactory`
// that makes its application, `window_settings`); and the `StartupShell`
// (startup_shell.hpp), the white window with the debug capture that stands in
// until the application object exists, made by `startup_shell_factory`.

#include <expected>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "velmora/cli/run_gui.hpp"
#include "velmora/cli/support_record.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/settings/settings_file.hpp"

namespace velmora::cli {

// Everything run_main touches outside itself.
struct MainDeps {
    std::ostream& out;  // help, version and the support record
    std::ostream& err;  // every other message
    EnvironmentLookup environment;
    std::function<settings::LoadedSettings()> load_settings;
    std::function<std::expected<void, std::string>(RunGuiRequest)> run_gui;
};

// `args` are the program's arguments as raw bytes, its own path first. Each
// rule takes the first argument that matches, over the whole list:
// 1. "-h" or "--help": the help text, 0.
// 2. "-V" or "--version": the version text, 0.
// 3. The settings are loaded; why a settings file could not be read goes to
//    the window with them.
// 4. "--renderer=" and "opengl" or "gpu" exactly sets the renderer for this
//    launch; any other value is reported and keeps the loaded one. Later
//    "--renderer=" arguments are not looked at.
// 5. "--diagnostics": the support record as pretty JSON, 0; no window.
// 6. The capture options (capture::parse_capture_options).
// 7. The document: the first argument that is not empty, does not start with
//    "-", holds no "=" and ends in ".velmora" once ASCII-lower-cased, used
//    unchanged. One that is not UTF-8 is handed on all the same, so that its
//    open fails with the store's text, and said on stderr.
// 8. The window. When it fails and the renderer after the override was the
//    GPU renderer (a capture forcing OpenGL included), the retry line naming
//    the first failure is written, the settings loaded again with the OpenGL
//    renderer, and the window run once more with the same capture and
//    document.
// A failure of the last run writes "Error: {text}" and gives 1; else 0.
// Help, version and diagnostics compare raw bytes; the other rules, but for
// the document, look only at arguments that are UTF-8.
[[nodiscard]] int run_main(std::span<const std::string> args, const MainDeps& deps);

// The process's own: std::cout and std::cerr, getenv, load_settings_reporting,
// and run_gui with `factory`.
[[nodiscard]] MainDeps real_deps(AppFactory factory);
[[nodiscard]] MainDeps real_deps();  // with startup_shell_factory(std::cerr)

}  // namespace velmora::cli
