#pragma once

// A plugin package "io.test.json" installed into a test's plugins folder,
// offering one import and export format "JSON score" (extensions json and
// txt): an imported file holds the plugin's answer itself as JSON, the text
// "fail" makes the import throw, and an export writes
// "{tracks} track(s), {notes} note(s)" with one diagnostic, "tempo changes
// dropped".

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::workers::testing {

inline constexpr std::string_view json_format_id = "io.test.json.score";

inline std::vector<im_export::PluginIoFormat> install_json_score_format(
    const std::filesystem::path& plugins_dir) {
    const auto written = testlang::write_package(
        plugins_dir, "io.test.json",
        "id = \"io.test.json\"\nversion = \"1.0.0\"\nname = \"JSON score\"\n"
        "role = \"importer\"\nenabled_by_default = true\n",
        testlang::registering(R"js({
  id: "io.test.json",
  version: "1.0.0",
  name: "JSON score",
  role: "importer",
  members: [{
    id: ".score",
    name: "JSON score",
    extensions: ["json", "txt"],
    onImport(ctx) {
      if (ctx.content === "fail") throw new Error("not a JSON score");
      return JSON.parse(ctx.content);
    },
    onExport(ctx) {
      const notes = ctx.tracks.reduce((n, t) => n + t.notes.length, 0);
      return {
        content: ctx.tracks.length + " track(s), " + notes + " note(s)",
        diagnostics: [{ code: "dropped", message: "tempo changes dropped" }],
      };
    },
  }],
})js"));
    EXPECT_TRUE(written) << written.error().message();
    const plugins::store::PluginRegistry registry = plugins::store::load_registry(plugins_dir);
    std::vector<im_export::PluginIoFormat> formats =
        im_export::discover_plugin_io_formats(registry.records);
    EXPECT_EQ(formats.size(), 1U);
    if (!formats.empty()) {
        EXPECT_EQ(formats[0].id, json_format_id);
        EXPECT_EQ(formats[0].label, "JSON score");
    }
    return formats;
}

}  // namespace velmora::workers::testing
