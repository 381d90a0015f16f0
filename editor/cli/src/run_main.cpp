#include "velmora/cli/run_main.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/capture/capture_options.hpp"
#include "velmora/cli/startup_shell.hpp"
#include "velmora/cli/texts.hpp"
#include "velmora/json/write.hpp"

namespace velmora::cli {

namespace {

using settings::RendererPref;

constexpr std::string_view kRendererOption = "--renderer=";

bool any_equals(std::span<const std::string> args, std::string_view a, std::string_view b) {
    return std::ranges::any_of(args, [&](const std::string& arg) { return arg == a || arg == b; });
}

// The first "--renderer=" decides: a known word sets the renderer, anything
// else is reported and changes nothing.
void apply_renderer_override(std::span<const std::string> args, settings::AppSettings& settings,
                             std::ostream& err) {
    const auto it = std::ranges::find_if(args, [](const std::string& arg) {
        return arg.starts_with(kRendererOption) && base::is_valid_utf8(arg);
    });
    if (it == args.end()) {
        return;
    }
    const std::string_view value = std::string_view(*it).substr(kRendererOption.size());
    for (std::size_t i = 0; i < settings::kRendererTexts.size(); ++i) {
        if (value == settings::kRendererTexts[i].word) {
            settings.renderer = static_cast<RendererPref>(i);
            return;
        }
    }
    err << unsupported_renderer_text(value);
}

bool is_document(std::string_view arg) {
    return !arg.empty() && !arg.starts_with('-') && arg.find('=') == std::string_view::npos &&
           base::to_ascii_lower(arg).ends_with(".velmora");
}

// The first document in UTF-8 is opened. Each document before it that is
// not UTF-8 is said here; when no document is UTF-8, the first is handed on
// all the same, so that its open fails with the store's own text on the
// status line.
std::optional<std::filesystem::path> document_argument(std::span<const std::string> args,
                                                       std::ostream& err) {
    std::optional<std::filesystem::path> first;
    for (const std::string& arg : args) {
        if (!is_document(arg)) {
            continue;
        }
        if (base::is_valid_utf8(arg)) {
            return std::filesystem::path(arg);
        }
        err << not_utf8_document_text(std::filesystem::path(arg));
        if (!first) {
            first.emplace(arg);
        }
    }
    return first;
}

paths::AppPaths discover_paths(const EnvironmentLookup& environment) {
    paths::DiscoverySources sources = paths::DiscoverySources::process();
    sources.environment = environment;
    return paths::AppPaths::discover(sources);
}

}  // namespace

int run_main(std::span<const std::string> args, const MainDeps& deps) {
    if (any_equals(args, "-h", "--help")) {
        deps.out << help_text();
        return 0;
    }
    if (any_equals(args, "-V", "--version")) {
        deps.out << version_text();
        return 0;
    }
    settings::LoadedSettings loaded = deps.load_settings();
    settings::AppSettings settings = std::move(loaded.settings);
    apply_renderer_override(args, settings, deps.err);
    if (std::ranges::find(args, std::string_view("--diagnostics")) != args.end()) {
        const json::OrderedObject record = build_support_record(
            SupportInputs{std::move(settings), discover_paths(deps.environment), deps.environment});
        deps.out << json::to_pretty(json::Value(record)) << '\n';
        return 0;
    }
    const RendererPref chosen = settings.renderer;
    const capture::CaptureOptions capture = capture::parse_capture_options(args, deps.err);
    const std::optional<std::filesystem::path> document = document_argument(args, deps.err);
    std::expected<void, std::string> ran = deps.run_gui(
        RunGuiRequest{std::move(settings), capture, document, std::move(loaded.problem)});
    // A failed first start need not be the renderer's (a display that
    // dropped the connection fails the same way), so the retry opens the
    // same document with the same capture: the singer gets their song, not
    // the demo.
    if (!ran && chosen == RendererPref::Gpu) {
        deps.err << renderer_retry_text(ran.error());
        settings::LoadedSettings reloaded = deps.load_settings();
        reloaded.settings.renderer = RendererPref::OpenGl;
        ran = deps.run_gui(RunGuiRequest{std::move(reloaded.settings), capture, document,
                                         std::move(reloaded.problem)});
    }
    if (!ran) {
        deps.err << "Error: " << ran.error() << '\n';
        return 1;
    }
    return 0;
}

MainDeps real_deps(AppFactory factory) {
    return MainDeps{
        std::cout,
        std::cerr,
        [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
        [] { return settings::load_settings_reporting(); },
        [factory = std::move(factory)](RunGuiRequest request) {
            return run_gui(std::move(request), factory);
        },
    };
}

MainDeps real_deps() {
    return real_deps(startup_shell_factory(std::cerr));
}

}  // namespace velmora::cli
