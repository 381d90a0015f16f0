// plugin_host_probe registry DIR
//
// Loads the plugin registry of the plugins folder DIR as the editor does and
// prints one line "{id} {version} {role} {status}" per record, in id order,
// then one line "warning: {text}" per warning of the load. The exit status
// is 0 whenever the load ran, warnings or not.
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
#include "velmora/plugin/roles.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "registry") {
        return registry(argv[2]);
    }
    if (argc >= 5 && std::string_view(argv[1]) == "post-pitch") {
        return post_pitch(argv[2], argv[3],
                          std::span<char* const>(argv + 4, static_cast<std::size_t>(argc - 4)));
    }
    std::fputs(
        "usage: plugin_host_probe registry DIR\n"
        "       plugin_host_probe post-pitch DIR F0 ID...\n",
        stderr);
    return 2;
}
