#pragma once

// settings.ron: the exact text of the settings, its reader, the load with
// its corrections, and the writer the "Save settings" job calls.
//
// The text is one RON struct of the 32 fields in record order, unnamed, CR LF
// line ends, two-space indent, "key: value," on every item (the last of each
// group included) and nothing after the final ")". Enumerations are bare
// identifiers, the keymap a map from bare action identifiers to unnamed
// chords (ctrl, alt, shift, key).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/paths/app_paths.hpp"
#include "velmora/ron/error.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::settings {

// settings.ron larger than this counts as faulty and is not read.
inline constexpr std::uintmax_t settings_size_limit = std::uintmax_t{1024} * 1024;

// The text of the record (the writer fails only beyond its nesting limit,
// which the settings never reach).
[[nodiscard]] std::expected<std::string, ron::Error> print_settings(const AppSettings& settings);

// Reads a settings text over `defaults`, which give every key the text
// lacks. The struct may be named AppSettings (no other name); keys come in
// any order, unknown keys are skipped with their values, a repeated key
// fails; enumerations take their bare identifiers only; unsigned numbers must
// fit their field; floats take any RON number. Keymap keys are action
// identifiers, a repeated action keeps its later chord, and a chord (which
// may be named KeyChord) needs each of its four fields once and skips others;
// the actions the map leaves out keep their default chords. Nesting is
// limited to 128 levels, skipped values included.
[[nodiscard]] std::expected<AppSettings, ron::Error> read_settings(std::string_view text,
                                                                   const AppSettings& defaults);

// The settings of paths.settings_path(): the file read (at most
// settings_size_limit bytes of UTF-8) over defaults_for(paths, cpus), or
// those defaults when it is missing, unreadable or faulty in any way; then,
// in this order: models_directory and runtime_directory become the data
// folder's "models" and "runtimes"; a default_model_path that ends in a
// name ("/" and "\" both separate, trailing separators and "." ignored; not
// empty, a root, a bare drive like "C:" or ".."), is re-rooted as that name
// in the models folder; WhilePlaying with Mailbox and a frame latency of 1
// becomes AutoVsync and 2. Logs nothing and writes nothing.
AppSettings load_settings(const paths::AppPaths& paths, unsigned cpus);

// What the program's start-up load found: the settings as load_settings
// gives them and, when a settings file exists but could not be used, the
// text that says so: "Settings file {path} could not be read ({cause});
// defaults in use", the cause being the system's reason, the size limit or
// the reader's error. A missing file (the first start) has no text.
struct LoadedSettings {
    AppSettings settings;
    std::optional<std::string> problem;
};
[[nodiscard]] LoadedSettings load_settings_reporting(const paths::AppPaths& paths, unsigned cpus);
// Over AppPaths::discover() and std::thread::hardware_concurrency().
[[nodiscard]] LoadedSettings load_settings_reporting();

// Writes the printed settings to paths.settings_path(), creating its folder:
// - an existing file that cannot be written to (access W_OK) fails with that
//   error, unchanged, rather than being replaced by a rename;
// - a symbolic link is kept: its target is replaced, and the replacement
//   keeps the old file's permission bits;
// - an existing file that is not a readable settings text is first copied to
//   "settings.ron.bad" beside it, so hand edits survive the fallback;
// - the file is replaced crash-safely (a ".part" sibling renamed over it).
// A failure is "create folder PATH: …", "open PATH: …" and the like, with the
// system's message.
[[nodiscard]] std::expected<void, std::string> write_settings_file(const AppSettings& settings,
                                                                   const paths::AppPaths& paths);

}  // namespace velmora::settings
