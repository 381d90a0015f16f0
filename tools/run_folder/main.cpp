// velmora_run_folder --voice-archive ZIP --runtime-archive TGZ --language-module DIR
//
// Makes the data folder of VELMORA_PORTABLE_DIR ready to sing: the runtime
// archive and the voice archive are served on a loopback port and installed
// there by the setup's own installers (the runtime as the catalogue's host
// CPU entry, the voice as the catalogue voice named by the archive's file
// name), the voice catalogue naming that voice is written to the models
// folder, the language module is copied into the plugins folder, and the
// settings name the voice as the default model with onboarding seen. What is
// installed complete already is kept. Prints what it did; a failure is
// printed with exit status 1.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/models/model_install.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/settings_file.hpp"

namespace fs = std::filesystem;
namespace testing = velmora::download::testing;
namespace runtime = velmora::runtime;
namespace models = velmora::models;

namespace {

// An empty path means that the option has not been given yet. read_options relies on this to spot
// both repeated and absent options, and returns the struct only once all three paths are filled.
struct Options {
    fs::path voice_archive;
    fs::path runtime_archive;
    fs::path language_module;
};

// Reads flag and value pairs starting after the program name, so a flag sits at each odd index and
// its value right behind it. The options may come in whatever order.
std::expected<Options, std::string> read_options(std::span<char*> args) {
    Options options;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string_view flag = args[i];
        fs::path* target = flag == "--voice-archive"     ? &options.voice_archive
                           : flag == "--runtime-archive" ? &options.runtime_archive
                           : flag == "--language-module" ? &options.language_module
                                                         : nullptr;
        // A target that already holds a path was set by an earlier pair, so the same test that
        // refuses an unknown flag also refuses a second `--voice-archive`.
        if (target == nullptr || !target->empty()) {
            return std::unexpected(fmt::format("unknown or repeated option `{}`", flag));
        }
        *target = args[i + 1];
    }
    // The program name plus whole pairs gives an odd count. A last flag without a value is passed
    // over by the loop and caught here: with 6 arguments the loop reads indexes 1 and 3, stops at
    // 5 because 6 < 6 is false, and 6 % 2 is 0.
    if (args.size() % 2 != 1 || options.voice_archive.empty() || options.runtime_archive.empty() ||
        options.language_module.empty()) {
        return std::unexpected(
            std::string("usage: velmora_run_folder --voice-archive ZIP --runtime-archive TGZ "
                        "--language-module DIR"));
    }
    return options;
}

// The published bytes of one archive: served at /NAME, with their size and
// digest for the catalogue entry.
struct Published {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
};

// Only the file name goes into the served path, so `/tmp/a/alto.zip` is offered as `/alto.zip`.
// The returned URL can be fetched only while the server lives, which is why run() owns the server
// across both installers.
std::expected<Published, std::string> publish(testing::LoopbackServer& server,
                                              const fs::path& archive) {
    auto bytes = velmora::base::read_file(archive);
    if (!bytes) {
        return std::unexpected(bytes.error().display());
    }
    const std::string path = fmt::format("/{}", archive.filename().string());
    // Size and digest have to be taken before the next statement moves the bytes into the server.
    // Both describe exactly what is served, since the file is read once.
    Published out{server.url(path), bytes->size(), velmora::base::sha256_hex(*bytes)};
    server.serve(path, testing::Resource{.body = std::move(*bytes)});
    return out;
}

// The version every test voice's info.toml names (tools/testvoice).
constexpr std::string_view kVoiceVersion = "1.0.0";

// The catalogue of the one voice this folder holds.
std::string voice_catalog_text(std::string_view id, std::string_view version,
                               const Published& archive) {
    // The URL is used twice, as the licence's page and as the archive's address. The text must
    // keep exactly one models table, because install_voice takes the first parsed model as the
    // voice.
    return fmt::format(
        "# The voices of this data folder, written by velmora_run_folder.\n"
        "format = 1\n\n"
        "[[licenses]]\n"
        "id = \"test-voice\"\n"
        "name = \"Synthetic test voice, free to use\"\n"
        "url = \"{url}\"\n\n"
        "[[models]]\n"
        "id = \"{id}\"\n"
        "name = \"Test Voice\"\n"
        "version = \"{version}\"\n"
        "archive_url = \"{url}\"\n"
        "expected_size = {size}\n"
        "sha256 = \"{sha256}\"\n"
        "default = true\n"
        "licenses = [\"test-voice\"]\n",
        fmt::arg("id", id), fmt::arg("version", version), fmt::arg("url", archive.url),
        fmt::arg("size", archive.size), fmt::arg("sha256", archive.sha256));
}

// Takes a fraction from 0 to 1 and pads the percentage to three places, so 0.5 prints as ` 50%`.
// The flush makes each step show at once even when stdout is a pipe or a file.
void print_progress(float fraction, std::string_view text) {
    fmt::print("{:3.0f}% {}\n", 100.0f * fraction, text);
    std::fflush(stdout);
}

// Serves the runtime archive under the host's catalogue entry and installs it from there. The
// active runtime is set in the settings before the check for an installed one, so the early return
// leaves them naming it too.
std::expected<void, std::string> install_runtime(testing::LoopbackServer& server,
                                                 const Options& options,
                                                 const velmora::paths::AppPaths& paths,
                                                 velmora::settings::AppSettings& settings) {
    const runtime::catalog::RuntimeCatalog& builtin = runtime::catalog::catalog();
    const runtime::catalog::RuntimeMetadata* host = runtime::catalog::host_runtime(builtin);
    if (host == nullptr) {
        return std::unexpected(std::string("the runtime catalogue has no CPU build for this host"));
    }
    settings.active_runtime = host->id;
    // The match is by id alone and comes before publish, so on a second run the archive given on
    // the command line is not even read.
    for (const auto& installed : runtime::install::installed_runtimes(paths.runtimes_dir())) {
        if (installed.id == host->id) {
            fmt::print("ONNX Runtime {} is installed at {}\n", installed.id,
                       installed.library.string());
            return {};
        }
    }
    auto archive = publish(server, options.runtime_archive);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    // The host's entry as the catalogue names it, downloaded from here.
    runtime::catalog::RuntimeCatalog local;
    // Works on a copy because the built-in catalogue is const and must keep its own address. Only
    // the download fields change; the id stays, so the request below finds this entry in the local
    // catalogue.
    runtime::catalog::RuntimeMetadata entry = *host;
    entry.url = archive->url;
    entry.expected_size = archive->size;
    entry.sha256 = archive->sha256;
    entry.archive = "tar_gz";
    local.runtimes.push_back(entry);
    // The installer wants a cancel flag to watch. This one is const and stays 0, so the
    // installation is not cancelled from here.
    const std::atomic<std::uint8_t> cancel{0};
    auto installed = runtime::install::install_runtime(
        runtime::install::RuntimeInstallRequest{host->id, paths.runtimes_dir()}, local,
        print_progress, cancel);
    if (!installed) {
        return std::unexpected(installed.error().display());
    }
    fmt::print("ONNX Runtime {} installed at {}\n", installed->id, installed->library.string());
    return {};
}

// Unlike the runtime step, this one publishes its archive even when the voice is installed
// already, because the catalogue file it rewrites on every run needs the archive's URL, size and
// digest.
std::expected<void, std::string> install_voice(testing::LoopbackServer& server,
                                               const Options& options,
                                               const velmora::paths::AppPaths& paths,
                                               velmora::settings::AppSettings& settings) {
    // The stem drops the last extension: `alto.zip` gives the voice id `alto`. The same id goes
    // into the catalogue text and the install request, and the two must agree.
    const std::string id = options.voice_archive.stem().string();
    auto archive = publish(server, options.voice_archive);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    const std::string text = voice_catalog_text(id, kVoiceVersion, *archive);
    // Parsing comes before writing, so a text the catalogue reader refuses does not replace the
    // file on disk. The parsed form also serves the lookup and the installer below.
    auto parsed = models::parse_model_catalog(text);
    if (!parsed) {
        return std::unexpected(parsed.error().display());
    }
    const models::ModelMetadata& model = parsed->models.front();
    const fs::path catalog_file = paths.models_dir() / "catalog.toml";
    std::error_code ec;
    fs::create_directories(paths.models_dir(), ec);
    if (auto written = models::atomic_write(catalog_file, text); !written) {
        return std::unexpected(written.error().display());
    }
    // An empty result means the voice still has to be installed. Either branch leaves the folder
    // filled, which the settings line at the end depends on.
    std::optional<fs::path> folder = models::model_path(paths.models_dir(), model);
    if (folder) {
        fmt::print("Voice {} is installed at {}\n", id, folder->string());
    } else {
        const std::atomic<std::uint8_t> cancel{0};
        auto installed =
            models::install_model(models::ModelInstallRequest{id, paths.models_dir(), std::nullopt},
                                  *parsed, cancel, print_progress);
        if (!installed) {
            return std::unexpected(installed.error().display());
        }
        folder = installed->installed_path;
        fmt::print("Voice {} installed at {}\n", id, folder->string());
    }
    settings.default_model_path = folder->string();
    return {};
}

std::expected<void, std::string> copy_language_module(const Options& options,
                                                      const velmora::paths::AppPaths& paths) {
    // "dir/" names the folder "dir"; a module folder without a name (the
    // root) would be copied over the plugins folder itself.
    const fs::path& module = options.language_module;
    const fs::path name =
        module.has_filename() ? module.filename() : module.parent_path().filename();
    // This check precedes every change to the plugins folder, so a wrong path leaves that folder
    // untouched.
    if (name.empty() || !fs::is_directory(module)) {
        return std::unexpected(
            fmt::format("language module {} is not a named folder", module.string()));
    }
    const fs::path target = paths.plugins_dir() / name;
    std::error_code ec;
    fs::create_directories(paths.plugins_dir(), ec);
    // The copy merges into a target that exists: files of the same name are overwritten, and files
    // found only in the target stay. The call resets the error code, so the check below speaks of
    // the copy alone.
    fs::copy(options.language_module, target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return std::unexpected(fmt::format("copy {} to {}: {}", options.language_module.string(),
                                           target.string(), ec.message()));
    }
    fmt::print("Language module {} copied to {}\n", name.string(), target.string());
    return {};
}

// Runs the steps in order and stops at the first failure. Both installers change the settings only
// in memory, and the file is written last, so a failed step leaves the settings file as it was,
// though earlier installations remain on disk.
std::expected<void, std::string> run(const Options& options) {
    const velmora::paths::AppPaths paths = velmora::paths::AppPaths::discover();
    // Without this check the steps below would install into and rewrite the settings of the user's
    // ordinary data folder.
    if (!paths.is_portable) {
        return std::unexpected(std::string("VELMORA_PORTABLE_DIR names no data folder"));
    }
    velmora::settings::AppSettings settings =
        velmora::settings::load_settings(paths, std::thread::hardware_concurrency());
    testing::LoopbackServer server;
    if (auto done = install_runtime(server, options, paths, settings); !done) {
        return done;
    }
    if (auto done = install_voice(server, options, paths, settings); !done) {
        return done;
    }
    if (auto done = copy_language_module(options, paths); !done) {
        return done;
    }
    // Set only after every installation step has succeeded, just before the single write of the
    // settings.
    settings.onboarding_seen = true;
    if (auto written = velmora::settings::write_settings_file(settings, paths); !written) {
        return std::unexpected(written.error());
    }
    fmt::print("Ready: {}\n", paths.data_dir.string());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = read_options(std::span(argv, static_cast<std::size_t>(argc)));
    if (!options) {
        fmt::print(stderr, "{}\n", options.error());
        return 1;
    }
    if (auto done = run(*options); !done) {
        fmt::print(stderr, "velmora_run_folder: {}\n", done.error());
        return 1;
    }
    return 0;
}
