// velmora_jobs engine --project PATH --track ID
// velmora_jobs first-run --model-dir DIR --runtime LIBRARY
// velmora_jobs save-settings --portable-dir P
// velmora_jobs install-model --catalog C --models-dir D ID
// velmora_jobs bake --project P --document D
// velmora_jobs export-stems --project P --document D --folder F --confirm ok|cancel
//
// Runs the editor's jobs by hand. `engine` starts the engine as the editor
// does (QUORVANTEL_BIN, else `quorvantel` beside this program, else on
// PATH), handshakes, keeps the track's model sections resident, renders its
// stem and releases the engine. The client's lines (each request sent, each
// event received, the handshake) go to standard output, the engine's own log
// lines to standard error. The exit status is 0 only when every request
// completed.
//
// `first-run` runs the setup's readiness check in this process (a whole
// render of a fixed score on the voice) and prints "FirstRunPassed frames=N
// samples=M", or the failure with its causes.
//
// `save-settings` runs the "Save settings" job with the default settings of
// the portable folder P, writing P/config/settings.ron. `install-model` runs
// the "Install model" job for the voice ID of the catalogue file C into the
// models folder D, printing each progress line. Both print the job's failure
// and exit with status 1 when it does not succeed.
//
// `bake` runs the "Bake stems" job on the score file D (JSON) into the
// project P with CPU settings, starting the engine as `engine` does: every
// voice channel with notes is baked, the active channel's voice is the active
// track, and the voices and language modules come from the editor's folders
// (VELMORA_PORTABLE_DIR moves them). Each sung channel's voice model must be
// installed there first (`install-model`): before anything runs, a channel
// whose cast names no model, or a model that is not installed complete,
// fails naming the channel, the model and the install that puts it in place.
// It prints each progress line, then one line per stem ("{track}
// channels={n} rate={hz} frames={n}"), or the failure with status 1.
//
// `export-stems` runs the voice stem export's three phases in turn, as the
// editor continues one task: every voice channel with notes, named by the
// document's stem template with the document's name as the project, into
// the folder F, which stands for the folder picker's answer; "ok" answers
// the overwrite confirmation with OK, anything else with Cancel. The engine
// and render settings, and the voices it needs, are those of `bake`. It
// prints each progress line,
// then each written file, or the failure with status 1 ("cancelled" for a
// refused confirmation).

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantel/output/first_run.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/stem_export/stem_name.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/worker_host.hpp"

namespace fs = std::filesystem;
namespace vs = velmora::studio;
namespace engine = velmora::engine;
namespace workers = velmora::workers;

namespace {

// The commands, then where bake and export-stems find the voices and
// language modules they sing with.
std::string usage() {
    const velmora::paths::AppPaths paths = velmora::paths::AppPaths::discover();
    return fmt::format(
        "usage: velmora_jobs engine --project PATH --track ID\n"
        "       velmora_jobs first-run --model-dir DIR --runtime LIBRARY\n"
        "       velmora_jobs save-settings --portable-dir P\n"
        "       velmora_jobs install-model --catalog C --models-dir D ID\n"
        "       velmora_jobs bake --project P --document D\n"
        "       velmora_jobs export-stems --project P --document D --folder F --confirm ok|cancel\n"
        "bake and export-stems sing each channel with the voice model its cast names, installed\n"
        "in {0} first (install-model --catalog C --models-dir {0} ID), and\n"
        "the language modules in {1} (VELMORA_PORTABLE_DIR moves both).\n",
        paths.models_dir().string(), paths.plugins_dir().string());
}

struct EngineOptions {
    fs::path project;
    std::string track;
};

struct SaveSettingsOptions {
    fs::path portable_dir;
};

struct InstallModelOptions {
    fs::path catalog;
    fs::path models_dir;
    std::string id;
};

struct BakeOptions {
    fs::path project;
    fs::path document;
};

struct ExportStemsOptions {
    fs::path project;
    fs::path document;
    fs::path folder;
    bool confirm = false;
};

using Options = std::variant<EngineOptions, SaveSettingsOptions, InstallModelOptions, BakeOptions,
                             ExportStemsOptions>;

// The flags after the command, each with its value; a trailing operand when
// `operand` is wanted. Missing, repeated, unknown or empty values fail.
std::optional<std::vector<std::string>> flag_values(int argc, char** argv,
                                                    std::span<const std::string_view> flags,
                                                    bool operand) {
    const int expected = 2 + static_cast<int>(flags.size()) * 2 + (operand ? 1 : 0);
    if (argc != expected) {
        return std::nullopt;
    }
    std::vector<std::string> values(flags.size() + (operand ? 1 : 0));
    for (int i = 2; i + 1 < argc; i += 2) {
        const auto known = std::ranges::find(flags, std::string_view(argv[i]));
        if (known == flags.end()) {
            return std::nullopt;
        }
        std::string& value = values[static_cast<std::size_t>(known - flags.begin())];
        if (!value.empty()) {
            return std::nullopt;
        }
        value = argv[i + 1];
    }
    if (operand) {
        values.back() = argv[argc - 1];
    }
    if (std::ranges::any_of(values, [](const std::string& v) { return v.empty(); })) {
        return std::nullopt;
    }
    return values;
}

std::optional<Options> parse(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view command = argv[1];
    if (command == "engine") {
        constexpr std::array<std::string_view, 2> flags{"--project", "--track"};
        auto values = flag_values(argc, argv, flags, false);
        if (!values) {
            return std::nullopt;
        }
        return EngineOptions{(*values)[0], (*values)[1]};
    }
    if (command == "save-settings") {
        constexpr std::array<std::string_view, 1> flags{"--portable-dir"};
        auto values = flag_values(argc, argv, flags, false);
        if (!values) {
            return std::nullopt;
        }
        return SaveSettingsOptions{(*values)[0]};
    }
    if (command == "bake") {
        constexpr std::array<std::string_view, 2> flags{"--project", "--document"};
        auto values = flag_values(argc, argv, flags, false);
        if (!values) {
            return std::nullopt;
        }
        return BakeOptions{(*values)[0], (*values)[1]};
    }
    if (command == "export-stems") {
        constexpr std::array<std::string_view, 4> flags{"--project", "--document", "--folder",
                                                        "--confirm"};
        auto values = flag_values(argc, argv, flags, false);
        if (!values) {
            return std::nullopt;
        }
        return ExportStemsOptions{(*values)[0], (*values)[1], (*values)[2], (*values)[3] == "ok"};
    }
    if (command == "install-model") {
        constexpr std::array<std::string_view, 2> flags{"--catalog", "--models-dir"};
        auto values = flag_values(argc, argv, flags, true);
        if (!values) {
            return std::nullopt;
        }
        return InstallModelOptions{(*values)[0], (*values)[1], (*values)[2]};
    }
    return std::nullopt;
}

fs::path own_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

// The engine as the editor starts it.
engine::EngineLaunch engine_launch() {
    return engine::EngineLaunch{engine::environment_snapshot(), own_folder(), fs::path(),
                                engine::ExchangeTimings{}};
}

void print_line(velmora::diagnostics::ParsedLogLine line) {
    if (line.target == std::string(engine::kClientLogTarget)) {
        fmt::print("{}\n", line.message);
        std::fflush(stdout);
    } else {
        fmt::print(stderr, "engine: {}\n", line.message);
    }
}

int fail(std::string_view message) {
    fmt::print(stderr, "velmora_jobs: {}\n", message);
    return 1;
}

int run_engine(const EngineOptions& options) {
    std::error_code error;
    if (!fs::is_regular_file(options.project, error)) {
        return fail(fmt::format("no project file at {}", options.project.string()));
    }
    std::uint64_t revision = 0;
    {
        auto store = velmora::store::ProjectStore::open(options.project);
        if (!store) {
            return fail(fmt::format("Open project: {}", store.error().display()));
        }
        auto current = store->revision();
        if (!current) {
            return fail(fmt::format("Read project revision: {}", current.error().display()));
        }
        revision = *current;
    }

    const engine::EngineLaunch launch = engine_launch();
    workers::EngineSlot slot;
    if (auto ensured =
            workers::ensure_engine(slot, launch, options.project, revision, std::nullopt);
        !ensured) {
        return fail(ensured.error().message);
    }
    for (auto& line : slot->take_diagnostics()) {
        print_line(std::move(line));
    }

    const std::array<vs::RequestKind, 2> requests{
        vs::RequestKind::ModelSectionsKeepAlive{
            {{options.track,
              std::nullopt,
              {vs::ModelSection::Timing, vs::ModelSection::Pitch, vs::ModelSection::Acoustic,
               vs::ModelSection::Vocoder}}}},
        vs::RequestKind::EnsureStage{options.track, vs::Stage::Stem},
    };
    const std::array<std::string_view, 2> contexts{"Keep bake singers hot", "Render voice stem"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto events = slot->request_streaming(
            revision, requests[i], [] { return engine::CancelLevel::None; },
            [](const vs::Event&) {}, print_line);
        if (!events) {
            return fail(workers::engine_failure(contexts[i], events.error()).message);
        }
    }
    slot.reset();
    return 0;
}

// Runs one job as its lane would, printing its progress texts.
workers::IoResult run_job(const workers::JobServices& services, workers::IoJob job) {
    auto [sender, receiver] = velmora::base::unbounded_channel<workers::IoProgress>();
    const workers::CancelCounter cancel{0};
    const workers::RepaintHandle repaint;
    workers::EngineSlot slot;
    workers::IoJobContext context{cancel, sender, 1, repaint, slot};
    std::thread printer([&receiver] {
        while (auto progress = receiver.recv()) {
            if (!progress->message.empty()) {
                fmt::print("{:3.0f}% {}\n", progress->fraction * 100.0F, progress->message);
                std::fflush(stdout);
            }
        }
    });
    workers::IoResult result = workers::run_io_job(services, std::move(job), context);
    sender.reset();
    printer.join();
    return result;
}

int job_status(const workers::IoResult& result) {
    if (const auto* failed = std::get_if<workers::Failed>(&result)) {
        return fail(failed->message);
    }
    if (const auto* failed = std::get_if<workers::EngineFailed>(&result)) {
        return fail(failed->message);
    }
    if (std::holds_alternative<workers::Cancelled>(result)) {
        return fail("cancelled");
    }
    return 0;
}

int run_save_settings(const SaveSettingsOptions& options) {
    const auto paths = velmora::paths::AppPaths::portable(own_folder(), options.portable_dir);
    const auto settings =
        velmora::settings::defaults_for(paths, std::max(1U, std::thread::hardware_concurrency()));
    const workers::IoResult result =
        run_job(workers::JobServices{}, workers::SaveSettings{settings, paths});
    if (const int status = job_status(result); status != 0) {
        return status;
    }
    fmt::print("{}\n", paths.settings_path().string());
    return 0;
}

int run_install_model(const InstallModelOptions& options) {
    auto text = velmora::base::read_file(options.catalog);
    if (!text) {
        return fail(fmt::format("Read catalogue: {}", text.error().display()));
    }
    auto catalog = velmora::models::parse_model_catalog(*text);
    if (!catalog) {
        return fail(fmt::format("Read catalogue: {}", catalog.error().display()));
    }
    workers::JobServices services;
    services.model_catalog = std::move(*catalog);
    const workers::IoResult result =
        run_job(services, workers::InstallModel{options.id, options.models_dir, std::nullopt});
    if (const int status = job_status(result); status != 0) {
        return status;
    }
    fmt::print("{}\n", std::get<workers::ModelInstalled>(result).outcome.installed_path.string());
    return 0;
}

// The voice channels that carry notes, ascending.
std::vector<std::uint8_t> sung_channels(const velmora::score::ScoreDocument& document) {
    std::vector<std::uint8_t> channels;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if (std::ranges::any_of(document.notes, [channel](const velmora::score::Note& note) {
                return note.channel.value == channel;
            })) {
            channels.push_back(channel);
        }
    }
    return channels;
}

// The cast each sung channel renders with (a default one past the
// document's casts).
velmora::score::VocalCast cast_of(const velmora::score::ScoreDocument& document,
                                  std::uint8_t channel) {
    return channel < document.casts.size() ? document.casts[channel] : velmora::score::VocalCast{};
}

// Why the document cannot be sung with the voices installed: the first sung
// channel whose cast names no model folder, or whose folder is not a
// complete voice, with the install that puts it in place.
std::optional<std::string> missing_voice(const velmora::score::ScoreDocument& document) {
    const fs::path models = velmora::paths::AppPaths::discover().models_dir();
    for (const std::uint8_t channel : sung_channels(document)) {
        const velmora::score::VocalCast cast = cast_of(document, channel);
        const std::string voice = cast.display_name(velmora::score::MidiChannel{channel});
        const fs::path folder = velmora::project::cast_model_folder(cast);
        if (folder.empty()) {
            return fmt::format("{} names no voice model: its cast needs one installed in {}", voice,
                               models.string());
        }
        const velmora::models::InstalledModel installed =
            velmora::models::inspect_model_path(folder);
        if (!installed.has_info || installed.parts.size() != velmora::models::kModelParts.size()) {
            const std::string id = folder.filename().string();
            return fmt::format(
                "{} sings with the voice model {}, which is not installed at {}: install it "
                "first (velmora_jobs install-model --catalog C --models-dir {} {})",
                voice, id, folder.string(), models.string(), id);
        }
    }
    return std::nullopt;
}

velmora::project::VocalRenderSettings cpu_settings() {
    return velmora::project::VocalRenderSettings::cpu(
        std::max(1U, std::thread::hardware_concurrency()));
}

int run_bake(const BakeOptions& options) {
    auto document = velmora::score::ScoreDocument::load(options.document);
    if (!document) {
        return fail(fmt::format("Read document: {}", document.error().display()));
    }
    if (const std::optional<std::string> missing = missing_voice(*document)) {
        return fail(*missing);
    }
    workers::BakeStems job;
    job.project_path = options.project;
    for (const std::uint8_t channel : sung_channels(*document)) {
        job.track_ids.push_back(fmt::format("voice-{}", channel + 1));
    }
    job.active_track = fmt::format("voice-{}", document->active_channel.value + 1);
    job.settings = cpu_settings();
    job.document = std::make_shared<const velmora::score::ScoreDocument>(std::move(*document));
    workers::JobServices services;
    services.launch = engine_launch();
    const workers::IoResult result = run_job(services, std::move(job));
    if (const int status = job_status(result); status != 0) {
        return status;
    }
    const auto* baked = std::get_if<workers::StemsBaked>(&result);
    if (baked == nullptr) {
        return fail("the bake ended without stems");
    }
    for (const auto& stem : baked->stems) {
        fmt::print("{} channels={} rate={} frames={}\n", stem.id, stem.channels, stem.sample_rate,
                   stem.frame_count());
    }
    return 0;
}

// The folder picker answered with the folder, the confirmation with the
// command line's answer; no file is ever chosen.
class CommandLineHost final : public workers::WorkerHost {
  public:
    CommandLineHost(fs::path folder, bool confirm)
        : folder_(std::move(folder)), confirm_(confirm) {}

    std::optional<fs::path> pick_file(const workers::DialogPick&) override { return std::nullopt; }
    std::optional<fs::path> save_file(const workers::DialogPick&, std::string_view) override {
        return std::nullopt;
    }
    std::optional<fs::path> pick_folder() override { return folder_; }
    bool confirm(std::string_view title, std::string_view text) override {
        fmt::print("{}\n{}\n{}\n", title, text, confirm_ ? "OK" : "Cancel");
        return confirm_;
    }

  private:
    fs::path folder_;
    bool confirm_;
};

int run_export_stems(const ExportStemsOptions& options) {
    auto document = velmora::score::ScoreDocument::load(options.document);
    if (!document) {
        return fail(fmt::format("Read document: {}", document.error().display()));
    }
    std::vector<velmora::stem_export::StemChannel> channels;
    for (const std::uint8_t channel : sung_channels(*document)) {
        channels.push_back({static_cast<std::uint8_t>(channel + 1),
                            cast_of(*document, channel).display_name({channel})});
    }
    if (channels.empty()) {
        return fail("Project has no voice channels with notes");
    }
    if (const std::optional<std::string> missing = missing_voice(*document)) {
        return fail(*missing);
    }
    auto names = velmora::stem_export::name_stems(document->meta.stem_export_template,
                                                  document->name, channels);
    if (!names) {
        return fail(names.error().display());
    }
    workers::PrepareStemExport prepare;
    prepare.project = options.project;
    prepare.settings = cpu_settings();
    for (const velmora::stem_export::StemName& name : *names) {
        prepare.track_ids.push_back(name.track_id);
        prepare.targets.push_back({name.track_id, name.file_name});
    }
    prepare.document = std::make_shared<const velmora::score::ScoreDocument>(std::move(*document));

    workers::JobServices services;
    services.launch = engine_launch();
    services.host = std::make_shared<CommandLineHost>(options.folder, options.confirm);
    workers::IoResult result = run_job(services, std::move(prepare));
    auto* prepared = std::get_if<workers::StemExportPrepared>(&result);
    if (prepared == nullptr) {
        return std::max(job_status(result), 1);
    }
    result = run_job(services, workers::RenderStemExport{std::move(prepared->plan)});
    auto* rendered = std::get_if<workers::StemExportRendered>(&result);
    if (rendered == nullptr) {
        return std::max(job_status(result), 1);
    }
    result = run_job(services, workers::WriteStemExport{std::move(rendered->plan),
                                                        std::move(rendered->rendered)});
    const auto* exported = std::get_if<workers::StemsExported>(&result);
    if (exported == nullptr) {
        return std::max(job_status(result), 1);
    }
    for (const fs::path& written : exported->written) {
        fmt::print("{}\n", written.string());
    }
    return 0;
}

}  // namespace

// The flags of `first-run`, both required.
std::optional<std::pair<fs::path, fs::path>> parse_first_run(int argc, char** argv) {
    if (argc != 6) {
        return std::nullopt;
    }
    fs::path model_dir;
    fs::path runtime;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--model-dir") {
            model_dir = argv[i + 1];
        } else if (flag == "--runtime") {
            runtime = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    if (model_dir.empty() || runtime.empty()) {
        return std::nullopt;
    }
    return std::pair{model_dir, runtime};
}

int run_first_run(const fs::path& model_dir, const fs::path& runtime) {
    auto counts = quorvantel::output::run_first_inference(model_dir, runtime);
    if (!counts) {
        return fail(counts.error().report());
    }
    fmt::print("FirstRunPassed frames={} samples={}\n", counts->f0_frames, counts->samples);
    return 0;
}

int main(int argc, char** argv) {
    vs::ignore_sigpipe();
    if (argc > 1 && std::string_view(argv[1]) == "first-run") {
        const auto flags = parse_first_run(argc, argv);
        if (!flags) {
            fmt::print(stderr, "{}", usage());
            return 2;
        }
        return run_first_run(flags->first, flags->second);
    }
    const std::optional<Options> options = parse(argc, argv);
    if (!options.has_value()) {
        fmt::print(stderr, "{}", usage());
        return 2;
    }
    if (const auto* engine_options = std::get_if<EngineOptions>(&*options)) {
        return run_engine(*engine_options);
    }
    if (const auto* bake = std::get_if<BakeOptions>(&*options)) {
        return run_bake(*bake);
    }
    if (const auto* export_stems = std::get_if<ExportStemsOptions>(&*options)) {
        return run_export_stems(*export_stems);
    }
    if (const auto* save = std::get_if<SaveSettingsOptions>(&*options)) {
        return run_save_settings(*save);
    }
    const auto* install = std::get_if<InstallModelOptions>(&*options);
    return install != nullptr ? run_install_model(*install) : 2;
}
