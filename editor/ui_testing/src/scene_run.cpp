/*
 * Runs one scene of a program to its end and gathers what it left behind: exit status, stderr text
 * and, if the extra arguments name output files, the picture and probe records. The files are read
 * only after wait_exit returns, since the program may write them until then.
 */
#include "velmora/ui_testing/scene_run.hpp"

#include <string_view>

#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::ui_testing {

namespace {

// The value of the first `--name=VALUE` among `args` with a value.
std::optional<std::filesystem::path> option_path(const std::vector<std::string>& args,
                                                 std::string_view prefix) {
    for (const std::string& a : args) {
        // The prefix includes the equals sign. "--probe-out=a.txt" gives "a.txt", while a bare
        // "--probe-out=" is passed over and the search goes on.
        if (a.starts_with(prefix) && a.size() > prefix.size()) {
            return a.substr(prefix.size());
        }
    }
    return std::nullopt;
}

}  // namespace

SceneRun run_scene(const std::filesystem::path& program, const std::string& scene,
                   const std::filesystem::path& folder,
                   const std::vector<std::string>& extra_args) {
    std::vector<std::string> args{"--scene=" + scene};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const std::filesystem::path err = folder / (scene + ".stderr.txt");
    SceneRun run;
    run.exit_status = wait_exit(start_program(program, args, err));
    run.stderr_text = read_text(err);
    if (const auto png = option_path(extra_args, "--debug-capture-screen=")) {
        run.picture = read_png(*png);
    }
    // One file feeds both fields: it is read once as probe records and once as text for the drawn
    // texts.
    if (const auto probes = option_path(extra_args, "--probe-out=")) {
        run.probes = read_probe_file(*probes);
        run.texts = parse_drawn_texts(read_text(*probes));
    }
    return run;
}

}  // namespace velmora::ui_testing
