// studio_fixture make-project PATH --voice DIR --track ID...
//
// Writes a project file whose committed voice tracks (one per --track, in
// order) sing the two-note fixture song on the voice-model folder DIR, with
// the song's score document beside them. The file is made in a temporary
// folder, checkpointed and copied to PATH, which must not exist yet.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvantel/studio/testing/fixture_project.hpp"

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;

namespace {

constexpr std::string_view kUsage =
    "usage: studio_fixture make-project PATH --voice DIR --track ID [--track ID]...\n";

int fail(std::string_view message) {
    fmt::print(stderr, "studio_fixture: {}\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.size() < 2 || words[0] != "make-project") {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    const fs::path target(words[1]);
    std::optional<fs::path> voice;
    std::vector<std::string> tracks;
    for (std::size_t i = 2; i < words.size(); i += 2) {
        if (i + 1 >= words.size() || (words[i] != "--voice" && words[i] != "--track")) {
            fmt::print(stderr, "{}", kUsage);
            return 2;
        }
        if (words[i] == "--voice") {
            voice = fs::path(words[i + 1]);
        } else {
            tracks.emplace_back(words[i + 1]);
        }
    }
    if (!voice.has_value() || tracks.empty()) {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
        return fail(fmt::format("`{}` already exists", target.string()));
    }

    fx::FixtureOptions options;
    for (const std::string& track : tracks) {
        options.tracks.push_back({track, fx::two_notes_definition(track, *voice)});
    }
    auto project = fx::FixtureProject::create(std::move(options));
    if (!project) {
        return fail(project.error().display());
    }
    if (!fs::copy_file(project->project_path(), target, ec)) {
        return fail(fmt::format("cannot write `{}`: {}", target.string(), ec.message()));
    }
    fmt::print("{}\n", target.string());
    return 0;
}
