#pragma once

// One run of a gallery program's scene, for the end-to-end tests.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/image/png.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::ui_testing {

struct SceneRun {
    int exit_status = -1;
    std::string stderr_text;
    // The capture, when the run was given --debug-capture-screen=PATH.
    std::expected<image::RgbaImage, std::string> picture = std::unexpected("no capture asked for");
    // The probe records, when it was given --probe-out=PATH.
    std::expected<std::vector<ProbeRecord>, std::string> probes =
        std::unexpected("no probe file asked for");
    // The texts it drew, from the same file.
    std::expected<std::vector<foundation::DrawnText>, std::string> texts =
        std::unexpected("no probe file asked for");
};

// Starts `program --scene=SCENE` with `extra_args`, its standard error in
// `folder`, waits for it, and reads back what its capture and probe options
// (among `extra_args`) wrote.
[[nodiscard]] SceneRun run_scene(const std::filesystem::path& program, const std::string& scene,
                                 const std::filesystem::path& folder,
                                 const std::vector<std::string>& extra_args);

}  // namespace velmora::ui_testing
