/*
 * Stores the settings as a RON record and reads them back. One table pairs every key with its
 * member and drives both directions: printing walks it in order, and reading turns the index of a
 * key back into a member. Loading lays the file over the defaults, or keeps the defaults and
 * reports why, and then applies corrections. Writing prints the record first, follows a symbolic
 * link, copies aside a file that the loader couldn't use, and only then replaces the target.
 */
#include "velmora/settings/settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "velmora/base/error.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::settings {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The record's table: every field with its key, in record order.

template <class M>
struct FieldDef {
    // The key as it stands in the file; renaming it makes existing files use a key the reader no
    // longer lists.
    std::string_view name;
    M AppSettings::*member;
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class M>
FieldDef(std::string_view, M AppSettings::*) -> FieldDef<M>;

// The position in this table is the index that read_field receives, and also the order in which
// keys are written. Adding an entry covers printing and reading at once, provided that write_value
// and read_value have overloads for its type.
constexpr auto settings_fields = std::tuple{
    FieldDef{"language", &AppSettings::language},
    FieldDef{"model_name_mode", &AppSettings::model_name_mode},
    FieldDef{"audio_host", &AppSettings::audio_host},
    FieldDef{"audio_device", &AppSettings::audio_device},
    FieldDef{"discord_presence", &AppSettings::discord_presence},
    FieldDef{"snap_notes", &AppSettings::snap_notes},
    FieldDef{"quantize", &AppSettings::quantize},
    FieldDef{"seek_dock", &AppSettings::seek_dock},
    FieldDef{"seek_dock_px", &AppSettings::seek_dock_px},
    FieldDef{"auto_follow", &AppSettings::auto_follow},
    FieldDef{"auto_follow_dock", &AppSettings::auto_follow_dock},
    FieldDef{"run_mode", &AppSettings::run_mode},
    FieldDef{"bg_update_fps", &AppSettings::bg_update_fps},
    FieldDef{"custom_frame", &AppSettings::custom_frame},
    FieldDef{"renderer", &AppSettings::renderer},
    FieldDef{"present_mode", &AppSettings::present_mode},
    FieldDef{"max_frame_latency", &AppSettings::max_frame_latency},
    FieldDef{"cpu_workers", &AppSettings::cpu_workers},
    FieldDef{"timing_provider", &AppSettings::timing_provider},
    FieldDef{"pitch_provider", &AppSettings::pitch_provider},
    FieldDef{"melspec_provider", &AppSettings::melspec_provider},
    FieldDef{"vocoder_provider", &AppSettings::vocoder_provider},
    FieldDef{"timing_debounce_ms", &AppSettings::timing_debounce_ms},
    FieldDef{"pitch_debounce_ms", &AppSettings::pitch_debounce_ms},
    FieldDef{"diagnostic_collection", &AppSettings::diagnostic_collection},
    FieldDef{"models_directory", &AppSettings::models_directory},
    FieldDef{"default_model_path", &AppSettings::default_model_path},
    FieldDef{"onboarding_seen", &AppSettings::onboarding_seen},
    FieldDef{"runtime_directory", &AppSettings::runtime_directory},
    FieldDef{"active_runtime", &AppSettings::active_runtime},
    FieldDef{"autosave", &AppSettings::autosave},
    FieldDef{"keybinds", &AppSettings::keybinds},
};

constexpr std::size_t settings_field_count = std::tuple_size_v<decltype(settings_fields)>;
// A field added to or removed from the table must change this number as well, which makes an
// accidental loss fail at compile time.
static_assert(settings_field_count == 32);

// Every key may be missing: it keeps its default.
constexpr auto settings_ron_fields = [] {
    std::array<ron::Field, settings_field_count> out{};
    std::size_t i = 0;
    // The comma fold runs from left to right, so entry i here describes the same field as entry i
    // of settings_fields.
    std::apply(
        [&](const auto&... f) {
            ((out[i++] = ron::Field{f.name, false}), ...);
        },
        settings_fields);
    return out;
}();

// Unlike the settings themselves, a chord must name all four of its fields. The order matches the
// cases in read_chord.
constexpr std::array<ron::Field, 4> chord_fields{{
    {"ctrl", true},
    {"alt", true},
    {"shift", true},
    {"key", true},
}};

// The type name handed to read_enum. The assertion in the last branch makes an enum without a name
// here fail to compile, instead of passing as InferenceProvider.
template <class E>
constexpr std::string_view enum_name() {
    if constexpr (std::is_same_v<E, UiLanguage>) {
        return "UiLanguage";
    } else if constexpr (std::is_same_v<E, ModelNameMode>) {
        return "ModelNameMode";
    } else if constexpr (std::is_same_v<E, PresenceMode>) {
        return "PresenceMode";
    } else if constexpr (std::is_same_v<E, SeekDockMode>) {
        return "SeekDockMode";
    } else if constexpr (std::is_same_v<E, RunMode>) {
        return "RunMode";
    } else if constexpr (std::is_same_v<E, RendererPref>) {
        return "RendererPref";
    } else if constexpr (std::is_same_v<E, PresentModePref>) {
        return "PresentModePref";
    } else {
        static_assert(std::is_same_v<E, InferenceProvider>);
        return "InferenceProvider";
    }
}

// The index found here is cast to score::Quantize::Value, so the order must match that enum.
constexpr std::array<std::string_view, 4> quantize_identifiers{"Quarter", "Eighth", "Sixteenth",
                                                               "ThirtySecond"};

// ---------------------------------------------------------------------------
// Printing

void write_value(ron::Writer& w, bool v) {
    w.value(v);
}
void write_value(ron::Writer& w, float v) {
    w.value(v);
}
void write_value(ron::Writer& w, const std::string& v) {
    w.value(v);
}
void write_value(ron::Writer& w, std::uint32_t v) {
    w.value(v);
}
void write_value(ron::Writer& w, std::uint64_t v) {
    w.value(v);
}
// Quantize has its own overload because it is a class around an enum, which the enum template
// below doesn't accept.
void write_value(ron::Writer& w, score::Quantize v) {
    w.identifier(v.identifier());
}
template <class E>
requires std::is_enum_v<E>
void write_value(ron::Writer& w, E v) {
    w.identifier(identifier(v));
}

// Writes every action, including those still on their default chord, so a saved file pins the
// chords of that moment: a default changed later doesn't reach it.
void write_value(ron::Writer& w, const Keymap& keymap) {
    w.begin_map();
    for (std::size_t i = 0; i < key_action_count; ++i) {
        const KeyChord& chord = keymap.chord(static_cast<KeyAction>(i));
        w.begin_map_key();
        w.identifier(key_actions[i].stored_name);
        w.end_map_key();
        w.begin_struct("KeyChord");
        w.field("ctrl", chord.ctrl);
        w.field("alt", chord.alt);
        w.field("shift", chord.shift);
        w.field("key", chord.key);
        w.end_struct();
    }
    w.end_map();
}

// ---------------------------------------------------------------------------
// Reading

ron::Status read_value(ron::Reader& r, bool& out) {
    return r.read(out);
}
ron::Status read_value(ron::Reader& r, float& out) {
    return r.read(out);
}
ron::Status read_value(ron::Reader& r, std::string& out) {
    return r.read(out);
}
ron::Status read_value(ron::Reader& r, std::uint32_t& out) {
    return r.read(out);
}
ron::Status read_value(ron::Reader& r, std::uint64_t& out) {
    return r.read(out);
}
ron::Status read_value(ron::Reader& r, score::Quantize& out) {
    ron::Result<std::size_t> i = r.read_enum("Quantize", quantize_identifiers);
    if (!i) {
        return std::unexpected(std::move(i).error());
    }
    // The index from read_enum is the value itself, with "Quarter" as 0.
    out = static_cast<score::Quantize::Value>(*i);
    return {};
}
template <class E>
requires std::is_enum_v<E> ron::Status read_value(ron::Reader& r, E& out) {
    // The identifiers must stand in the order of the enum's values, since the index is cast
    // straight to E below.
    ron::Result<std::size_t> i = r.read_enum(enum_name<E>(), EnumText<E>::identifiers);
    if (!i) {
        return std::unexpected(std::move(i).error());
    }
    out = static_cast<E>(*i);
    return {};
}

ron::Status read_chord(ron::Reader& r, KeyChord& chord) {
    return r.read_struct("KeyChord", chord_fields, [&](std::size_t index) -> ron::Status {
        switch (index) {
            case 0:
                return r.read(chord.ctrl);
            case 1:
                return r.read(chord.alt);
            case 2:
                return r.read(chord.shift);
            // Covers index 3, the key.
            default:
                return r.read(chord.key);
        }
    });
}

// Collects the chords that the file names and fills the others with defaults at the end, so a file
// may list only a few actions. The output is assigned only after the whole map was read; a failure
// leaves it as it was.
ron::Status read_value(ron::Reader& r, Keymap& out) {
    PartialKeymap partial;
    VELMORA_RON_TRY(
        r.read_identifier_map([&](std::string_view key, ron::Range range) -> ron::Status {
            const std::optional<KeyAction> action = key_action_from_name(key);
            // One unknown action name fails the whole read, and with it the settings file. The
            // error lists all valid names.
            if (!action) {
                ron::Error e = r.error_at(ron::ErrorCode::NoSuchEnumVariant, range, "KeyAction",
                                          std::string(key));
                for (const KeyActionInfo& a : key_actions) {
                    e.expected.emplace_back(a.stored_name);
                }
                return std::unexpected(std::move(e));
            }
            // Starts fresh for each entry, so nothing carries over from the previous action.
            KeyChord chord;
            VELMORA_RON_TRY(read_chord(r, chord));
            // A repeated action keeps its later chord.
            partial.chords[static_cast<std::size_t>(*action)] = std::move(chord);
            return {};
        }));
    out = partial.complete();
    return {};
}

// Turns an index known at run time into a member known at compile time. The fold tries each
// position until one equals index, reads into that member and stops there: index 2 reads
// audio_host. The true after the comma ends the search even when the read failed, and the failure
// is passed on through result.
template <std::size_t... I>
ron::Status read_field(ron::Reader& r, AppSettings& s, std::size_t index,
                       std::index_sequence<I...>) {
    ron::Status result;
    (void)((index == I ? (result = read_value(r, s.*(std::get<I>(settings_fields).member)), true)
                       : false) ||
           ...);
    return result;
}

// ---------------------------------------------------------------------------
// Load corrections

bool is_separator(char c) {
    // Both kinds count on every system, so a path written on another one can still be split.
    return c == '/' || c == '\\';
}

// The last name of a path written on any system; none for an empty path, a
// root, a bare drive or a last "..".
std::optional<std::string_view> last_name(std::string_view path) {
    // Each turn strips trailing separators and looks at the last part. "C:\models\m1\" gives m1.
    // "/a/b/." first finds ".", drops it and goes round again with "/a/b", which gives b. "D:\"
    // shrinks to a bare drive and gives nothing.
    for (;;) {
        while (!path.empty() && is_separator(path.back())) {
            path.remove_suffix(1);
        }
        const std::size_t cut = path.find_last_of("/\\");
        const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
        if (name == ".") {
            // Cutting at the separator shortens the path each time, so the loop ends; a lone "."
            // becomes empty and gives nothing.
            path = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
            continue;
        }
        const bool drive =
            name.size() == 2 && name[1] == ':' &&
            ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
        if (name.empty() || name == ".." || drive) {
            return std::nullopt;
        }
        return name;
    }
}

// Runs on each load, also when the defaults are in use. Both folders are always taken from the
// given paths, so whatever the file says about them has no effect.
void correct_loaded(AppSettings& s, const paths::AppPaths& paths) {
    s.models_directory = base::path_text(paths.models_dir());
    s.runtime_directory = base::path_text(paths.runtimes_dir());
    // Only the last name of the stored model path is kept and placed in the current models folder:
    // "/old/m1" becomes m1 in that folder. A path without such a name, such as an empty one, stays
    // unchanged.
    if (std::optional<std::string_view> name = last_name(s.default_model_path)) {
        // name points into the very string being replaced, so the new text has to be complete
        // before the assignment, as it is here.
        s.default_model_path = base::path_text(paths.models_dir() / *name);
    }
    // Replaces this one combination only; if any of the three values differs, both settings stay
    // as they were stored.
    if (s.run_mode == RunMode::WhilePlaying && s.present_mode == PresentModePref::Mailbox &&
        s.max_frame_latency == 1) {
        s.present_mode = PresentModePref::AutoVsync;
        s.max_frame_latency = 2;
    }
    // The keymap is complete by construction.
}

// ---------------------------------------------------------------------------
// Writing

std::string fs_failure(base::FsOp op, const fs::path& path, std::error_code cause) {
    return base::to_failure(base::FsError{op, path, {}, cause}).display();
}

// The file a write replaces: a symbolic link's target, so the link stays.
fs::path link_target(const fs::path& path) {
    std::error_code ec;
    // A path that doesn't exist yet is no link either and is returned unchanged.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) {
        return path;
    }
    // Follows the whole chain of links, but needs the final file to exist.
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) {
        return resolved;
    }
    fs::path target = fs::read_symlink(path, ec);  // a dangling link: where it points
    if (ec) {
        return path;
    }
    // A relative link counts from the folder that holds it, not from the working directory: a link
    // in /a to ../b/s gives /a/../b/s.
    return target.is_absolute() ? target : path.parent_path() / target;
}

// Whether an existing file holds something the loader would fall back from.
bool is_faulty_settings(const fs::path& path) {
    std::expected<std::string, std::error_code> text =
        base::read_utf8_file(path, settings_size_limit);
    if (!text) {
        // Bad encoding and excess size are faults of the content. Other errors, such as a missing
        // file, say nothing about it and don't count.
        return text.error() == std::errc::illegal_byte_sequence ||
               text.error() == std::errc::file_too_large;
    }
    // Only success matters here, so plain AppSettings serve as the defaults and the result is
    // dropped.
    return !read_settings(*text, AppSettings{}).has_value();
}

}  // namespace

std::expected<std::string, ron::Error> print_settings(const AppSettings& settings) {
    ron::WriterConfig config = ron::WriterConfig::stored();
    config.depth_limit = 4;
    ron::Writer w(config);
    w.begin_struct("AppSettings");
    std::apply(
        [&](const auto&... f) { ((w.key(f.name), write_value(w, settings.*(f.member))), ...); },
        settings_fields);
    w.end_struct();
    return w.finish();
}

std::expected<AppSettings, ron::Error> read_settings(std::string_view text,
                                                     const AppSettings& defaults) {
    // Reading works on a copy of the defaults. Keys missing from the text keep their default, and
    // on an error the half-filled copy is discarded, so callers get either the full result or the
    // error.
    AppSettings s = defaults;
    ron::Status read = ron::read_document(text, [&](ron::Reader& r) {
        return r.read_struct("AppSettings", settings_ron_fields, [&](std::size_t index) {
            return read_field(r, s, index, std::make_index_sequence<settings_field_count>{});
        });
    });
    if (!read) {
        return std::unexpected(std::move(read).error());
    }
    return s;
}

// Always returns settings. A problem text is set when a file exists but can't be read or parsed;
// in that case none of its values are used, not even those before the error.
LoadedSettings load_settings_reporting(const paths::AppPaths& paths, unsigned cpus) {
    const AppSettings defaults = defaults_for(paths, cpus);
    LoadedSettings loaded{defaults, std::nullopt};
    const fs::path path = paths.settings_path();
    const auto unusable = [&](const std::string& cause) {
        loaded.problem = "Settings file " + base::path_text(path) + " could not be read (" + cause +
                         "); defaults in use";
    };
    std::expected<std::string, std::error_code> text =
        base::read_utf8_file(path, settings_size_limit);
    if (!text) {
        // A missing file is normal, for instance before the first save, and isn't reported.
        if (text.error() != std::errc::no_such_file_or_directory) {
            unusable(text.error().message());
        }
    } else if (std::expected<AppSettings, ron::Error> read = read_settings(*text, defaults)) {
        loaded.settings = std::move(*read);
    } else {
        unusable(read.error().to_string());
    }
    // Comes last so that it applies to loaded values and defaults alike.
    correct_loaded(loaded.settings, paths);
    return loaded;
}

LoadedSettings load_settings_reporting() {
    return load_settings_reporting(paths::AppPaths::discover(),
                                   std::thread::hardware_concurrency());
}

AppSettings load_settings(const paths::AppPaths& paths, unsigned cpus) {
    // Drops the problem text; a caller that wants to show it needs load_settings_reporting.
    return load_settings_reporting(paths, cpus).settings;
}

AppSettings AppSettings::load() {
    return load_settings_reporting().settings;
}

// Every step that can fail comes before the replacement, and each failure returns at once with a
// text for display, so the existing settings file is untouched until the last call.
std::expected<void, std::string> write_settings_file(const AppSettings& settings,
                                                     const paths::AppPaths& paths) {
    const fs::path path = paths.settings_path();
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            return std::unexpected("create folder " + base::path_text(path.parent_path()) + ": " +
                                   ec.message());
        }
    }
    // Printed before the target is looked at, so settings that can't be printed stop here and
    // leave no copy behind.
    std::expected<std::string, ron::Error> text = print_settings(settings);
    if (!text) {
        return std::unexpected(text.error().to_string());
    }

    const fs::path target = link_target(path);
    // Stays empty when stat finds no target, as there are no permissions to carry over then.
    std::optional<fs::perms> mode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // A rename would replace a read-only file in a writable folder.
        if (::access(target.c_str(), W_OK) != 0) {
            return std::unexpected(
                fs_failure(base::FsOp::Open, target, {errno, std::generic_category()}));
        }
        // Drops the file type bits and keeps the permissions, 0100644 becoming 0644, so the new
        // file gets the mode of the old one.
        mode = static_cast<fs::perms>(st.st_mode) & fs::perms::mask;
        // The loader falls back to defaults for such a file, and saving those would destroy what
        // the user had written. The old content is therefore kept next to it under the same name
        // plus ".bad", replacing an earlier copy. A file that parses gets no copy.
        if (S_ISREG(st.st_mode) && is_faulty_settings(target)) {
            fs::path bad = target;
            bad += ".bad";
            std::error_code ec;
            fs::copy_file(target, bad, fs::copy_options::overwrite_existing, ec);
            // Without the copy the write is given up, since going on would lose the only version
            // of the old content.
            if (ec) {
                return std::unexpected("keep " + base::path_text(target) + " as " +
                                       base::path_text(bad) + ": " + ec.message());
            }
        }
    }
    // Writes to the resolved target, not to path, so a symbolic link stays in place.
    if (std::expected<void, base::FsError> written =
            base::write_file_crash_safe(target, *text, mode);
        !written) {
        return std::unexpected(base::to_failure(written.error()).display());
    }
    return {};
}

}  // namespace velmora::settings
