/*
 * Gathers the settings, the installed runtime and the default model's identity into one ordered
 * JSON object. Lookups that find nothing do not stop the record: they leave their members null.
 * The folder, runtime library and model paths pass through one helper that hides the home folder,
 * so a new path member should use it too.
 */
#include "velmora/cli/support_record.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/base/version.hpp"
#include "velmora/cli/sanitized_path.hpp"
#include "velmora/models/managed_metadata.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

// Metadata files live in a folder the settings name, which may be shared: a
// FIFO or a huge file must not hold the command up.
constexpr std::uintmax_t kMetadataLimit = std::uintmax_t{1024} * 1024;

// An absent text becomes a JSON null, so the member stays in the record and the key list is the
// same on every machine.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

std::optional<models::ManagedModelDiagnostics> read_identity_file(const fs::path& path) {
    std::error_code ec;
    // The error_code form does not throw on a missing or unreachable file. The check comes before
    // the read because opening a FIFO could block.
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    auto text = base::read_utf8_file(path, kMetadataLimit);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = models::read_managed_diagnostics(*text);
    if (!parsed) {
        return std::nullopt;
    }
    return *parsed;
}

std::optional<fs::path> model_folder(const settings::AppSettings& settings) {
    // The trimmed text only views into settings, so it is copied into a path before returning. A
    // value of spaces alone counts as unset and falls through to the models directory.
    if (const std::string_view chosen = base::trim(settings.default_model_path); !chosen.empty()) {
        return fs::path(chosen);
    }
    return models::default_model_path(settings.models_directory);
}

models::ManagedModelDiagnostics model_identity(const fs::path& folder) {
    models::ManagedModelDiagnostics identity;
    // The order is the priority, and the files are not merged: if the first readable one has a
    // version but no id, the second is not opened and the id comes from the folder name.
    for (const std::string_view file : {models::kManagedMetadataFile, models::kInfoFile}) {
        if (auto read = read_identity_file(folder / file)) {
            identity = std::move(*read);
            break;
        }
    }
    if (!identity.id) {
        std::string name = folder.native();
        // A trailing separator would make filename() empty. /m/voice/ is cut to /m/voice and gives
        // the id VOICE; a lone / is kept, has an empty filename and so leaves the id absent.
        while (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        name = fs::path(name).filename().native();
        if (base::is_valid_utf8(name) && !base::is_blank(name)) {
            identity.id = base::to_ascii_upper(name);
        }
    }
    return identity;
}

}  // namespace

json::OrderedObject build_support_record(const SupportInputs& inputs) {
    const settings::AppSettings& s = inputs.settings;
    const auto sanitised = [&](const fs::path& path) {
        // This local owns the text that the string_view below points into, so it must live until
        // sanitized_path returns.
        const std::optional<std::string> home = inputs.environment("HOME");
        return json::Value(
            sanitized_path(path, home ? std::optional<std::string_view>(*home) : std::nullopt));
    };

    std::optional<runtime::install::RuntimeInstallOutcome> active;
    // The loop variable is not const so that the match can be moved out; the break right after
    // keeps the moved-from entry from being read again.
    for (runtime::install::RuntimeInstallOutcome& installed :
         runtime::install::installed_runtimes(s.runtime_directory)) {
        if (installed.id == s.active_runtime) {
            active = std::move(installed);
            break;
        }
    }
    const std::optional<fs::path> folder = model_folder(s);
    const models::ManagedModelDiagnostics identity =
        folder ? model_identity(*folder) : models::ManagedModelDiagnostics{};

    json::Array providers;
    // The array carries no labels, so position tells a reader which stage a name belongs to:
    // timing, pitch, melspec, vocoder. Equal names are kept as duplicates.
    for (const settings::InferenceProvider provider :
         {s.timing_provider, s.pitch_provider, s.melspec_provider, s.vocoder_provider}) {
        providers.emplace_back(std::string(settings::engine_provider_name(provider)));
    }

    // Members are written in the order of these calls, and DiagnosticsListsItsKeysInOrder compares
    // that order exactly.
    json::OrderedObject record;
    record.push_back("app_version", std::string(base::product_version()));
    record.push_back("required_engine_version", std::string(base::product_version()));
    record.push_back("os", "linux");
    record.push_back("arch", std::string(runtime::HOST_ARCH));
    record.push_back("renderer", std::string(settings::renderer_text(s.renderer).label));
    record.push_back("present_mode", std::string(settings::present_mode_label(s.present_mode)));
    record.push_back("maximum_frame_latency", s.max_frame_latency);
    record.push_back("cpu_workers", s.cpu_workers);
    record.push_back("inference_providers", std::move(providers));
    record.push_back("portable_mode", inputs.paths.is_portable);
    record.push_back("executable_dir", sanitised(inputs.paths.exe_dir));
    record.push_back("models_directory", sanitised(s.models_directory));
    record.push_back("runtime_directory", sanitised(s.runtime_directory));
    record.push_back("active_runtime", s.active_runtime);
    record.push_back("audio_host", s.audio_host);
    record.push_back("audio_device", s.audio_device);
    record.push_back("runtime_version", active ? json::Value(active->version) : nullptr);
    record.push_back("runtime_library", active ? sanitised(active->library) : nullptr);
    record.push_back("model_id", optional_text(identity.id));
    record.push_back("model_version", optional_text(identity.version));
    record.push_back("model_path", folder ? sanitised(*folder) : nullptr);
    record.push_back("project_schema", store::kSchemaVersion);
    record.push_back("diagnostic_collection", s.diagnostic_collection);
    record.push_back("telemetry", false);
    record.push_back("updater", false);
    return record;
}

}  // namespace velmora::cli
