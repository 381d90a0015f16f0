// plugin_host_probe registry DIR
// plugin_host_probe compile DIR SCORE
// plugin_host_probe labels DIR SCORE
// plugin_host_probe language DIR (--language L | --plugin ID)
//
// registry: loads the plugin registry of the plugins folder DIR as the editor
// does and prints one line "{id} {version} {role} {status}" per record, in id
// order, then one line "warning: {text}" per warning of the load; its exit
// status is 0 whenever the load ran, warnings or not.
//
// compile: compiles the active channel of the score file SCORE through its
// language module in DIR and prints one line "{row id} {start} {end}
// {phoneme}" per engine row, then "{severity} {code}: {message}" per
// diagnostic of the score.
//
// labels: exports the active channel's labels as the label export does and
// prints the monophone text, then the full-context text.
//
// language: finds the language module in DIR as the editor does and prints
// "Language module · {plugin id} · {module id} v{version}", one line
// "{key}: {label} ({type}, default {default})" per control in the module's
// order, then "phone splits: {label} — {description} (on|off)".
//
// compile, labels and language print "error: {text}" and exit 1 when the
// module fails, and "error: read score {path}: {text}" when the score cannot
// be read.
//
// plugin_host_probe post-pitch DIR F0 ID...
//
// Runs the packages ID... of DIR as a voice's explicit post-pitch layers over
// the little-endian f32 curve in the file F0 (score F0 = the curve, alignment
// 0, no note ids) and writes the result to F0 with ".out" appended. Prints
// "ok {n} frames" (status 0) or the failure text (status 1).
//
// Status 2 for a wrong command line.

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/roles.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/score/document.hpp"
#include "velmora/surface/authored_track.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace {

namespace host = velmora::plugins::host;
namespace store = velmora::plugins::store;

int registry(const char* dir) {
    const store::PluginRegistry loaded = store::load_registry(dir);
    for (const store::PluginRecord& record : loaded.records) {
        fmt::print("{} {} {} {}\n", record.manifest.id, record.manifest.version,
                   velmora::plugin::text(record.describe.role), record.status);
    }
    for (const auto& line : loaded.diagnostics) {
        fmt::print("warning: {}\n", line.message);
    }
    return 0;
}

std::optional<std::vector<float>> read_curve(const std::filesystem::path& path) {
    auto bytes = velmora::base::read_file(path);
    if (!bytes || bytes->size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<float> curve(bytes->size() / 4);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            word |= std::uint32_t{static_cast<unsigned char>((*bytes)[4 * i + b])} << (8 * b);
        }
        curve[i] = std::bit_cast<float>(word);
    }
    return curve;
}

std::string curve_bytes(const std::vector<float>& curve) {
    std::string bytes;
    bytes.reserve(curve.size() * 4);
    for (const float value : curve) {
        const auto word = std::bit_cast<std::uint32_t>(value);
        for (std::size_t b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<char>((word >> (8 * b)) & 0xffu));
        }
    }
    return bytes;
}

int post_pitch(const char* dir, const std::filesystem::path& f0_path, std::span<char* const> ids) {
    auto curve = read_curve(f0_path);
    if (!curve) {
        fmt::print("cannot read a little-endian f32 curve from {}\n", f0_path.string());
        return 1;
    }
    velmora::track::VocalTrackDefinition definition;
    for (const char* id : ids) {
        definition.plugin_layers.push_back(velmora::track::PluginLayer{id, true});
    }
    definition.plugin_layers_explicit = true;
    const store::PluginRegistry loaded = store::load_registry(dir);
    const std::vector<host::GuestLayer> layers = host::resolve_layers(loaded.records, definition);

    const std::vector<float> score = *curve;
    const std::vector<std::int64_t> alignment(curve->size(), 0);
    const std::vector<std::optional<std::string>> note_ids(curve->size());
    const host::PostPitchView context{score, alignment, {}, note_ids};
    if (auto ran = host::run_post_pitch(layers, context, *curve); !ran) {
        fmt::print("{}\n", ran.error());
        return 1;
    }
    std::filesystem::path out = f0_path;
    out += ".out";
    if (auto written = velmora::base::write_file(out, curve_bytes(*curve)); !written) {
        fmt::print("cannot write {}\n", out.string());
        return 1;
    }
    fmt::print("ok {} frames\n", curve->size());
    return 0;
}

int failed(const std::string& text) {
    fmt::print("error: {}\n", text);
    return 1;
}

int compile(const char* dir, const char* score_path) {
    namespace surface = velmora::surface;
    const auto doc = velmora::score::ScoreDocument::load(score_path);
    if (!doc) {
        return failed(fmt::format("read score {}: {}", score_path, doc.error().display()));
    }
    const velmora::score::VocalCast& cast = surface::channel_cast(*doc, doc->active_channel);
    auto nozzle = velmora::base::trim(cast.language_plugin_id).empty()
                      ? surface::SorvaneNozzle::discover_for_language(dir, cast.language)
                      : surface::SorvaneNozzle::discover_for_plugin(dir, cast.language_plugin_id);
    if (!nozzle) {
        return failed(nozzle.error().display());
    }
    if (const auto stored = cast.plugin_parameters.find(nozzle->plugin_id);
        stored != cast.plugin_parameters.end()) {
        nozzle->parameters = stored->second;
    }
    const auto compiled = nozzle->compile_score(*doc, doc->active_channel);
    if (!compiled) {
        return failed(compiled.error().display());
    }
    for (const velmora::language::EngineRow& row : compiled->engine_score.rows) {
        fmt::print("{} {} {} {}\n", row.row_id, row.start_100ns, row.end_100ns, row.phoneme);
    }
    constexpr std::string_view severities[] = {"info", "warning", "error"};
    for (const velmora::language::Diagnostic& d : compiled->engine_score.diagnostics) {
        fmt::print("{} {}: {}\n", severities[static_cast<std::size_t>(d.severity)], d.code,
                   d.message);
    }
    return 0;
}

int labels(const char* dir, const char* score_path) {
    const auto doc = velmora::score::ScoreDocument::load(score_path);
    if (!doc) {
        return failed(fmt::format("read score {}: {}", score_path, doc.error().display()));
    }
    const auto exported = velmora::surface::plan_active_voice(dir, *doc);
    if (!exported) {
        return failed(exported.error().display());
    }
    fmt::print("{}{}", exported->monophone_labels, exported->full_context_labels);
    return 0;
}

int language(const char* dir, std::string_view flag, const char* value) {
    namespace surface = velmora::surface;
    auto nozzle = flag == "--language" ? surface::SorvaneNozzle::discover_for_language(
                                             dir, velmora::score::LanguageId::from(value))
                                       : surface::SorvaneNozzle::discover_for_plugin(dir, value);
    if (!nozzle) {
        return failed(nozzle.error().display());
    }
    const auto controls = nozzle->plugin_controls();
    if (!controls) {
        return failed(controls.error().display());
    }
    const auto options = nozzle->timing_ux_options();
    if (!options) {
        return failed(options.error().display());
    }
    fmt::print("Language module \u00b7 {} \u00b7 {} v{}\n", nozzle->plugin_id,
               nozzle->manifest.module_id, nozzle->manifest.module_version);
    for (const velmora::plugin::PluginControl& control : *controls) {
        fmt::print("{}: {} ({}, default {})\n", control.key, control.label,
                   velmora::plugin::text(control.control_type),
                   velmora::json::to_compact(control.default_value));
    }
    const surface::TimingUxToggle& splits = options->phone_splits;
    fmt::print("phone splits: {} \u2014 {} ({})\n", splits.label, splits.description,
               splits.default_value ? "on" : "off");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "registry") {
        return registry(argv[2]);
    }
    if (argc >= 5 && command == "post-pitch") {
        return post_pitch(argv[2], argv[3],
                          std::span<char* const>(argv + 4, static_cast<std::size_t>(argc - 4)));
    }
    if (argc == 4 && command == "compile") {
        return compile(argv[2], argv[3]);
    }
    if (argc == 4 && command == "labels") {
        return labels(argv[2], argv[3]);
    }
    if (argc == 5 && command == "language" &&
        (std::string_view(argv[3]) == "--language" || std::string_view(argv[3]) == "--plugin")) {
        return language(argv[2], argv[3], argv[4]);
    }
    std::fputs(
        "usage: plugin_host_probe registry DIR\n"
        "       plugin_host_probe post-pitch DIR F0 ID...\n"
        "       plugin_host_probe compile DIR SCORE\n"
        "       plugin_host_probe labels DIR SCORE\n"
        "       plugin_host_probe language DIR (--language L | --plugin ID)\n",
        stderr);
    return 2;
}
