/*
 * Reads and writes preset files. Reading checks the name, loads the text within the size limit and
 * passes it to F0FxPreset::parse. Writing normalises the path, prepares the folder, fills a
 * temporary file beside the target and renames it into place, so a reader of the target sees
 * either the old text or the complete new one. Once the temporary file is open, each failure
 * passes through one cleanup step that removes it.
 */
#include "velmora/f0fxp/preset_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/base/unique_fd.hpp"

namespace velmora::f0fxp {

namespace {

constexpr std::string_view kExtension = ".f0fxp.ron";
constexpr std::string_view kFallbackName = "preset.f0fxp.ron";

// The file name when the path has one that is UTF-8.
std::optional<std::string> utf8_file_name(const std::filesystem::path& path) {
    std::string name = path.filename().native();
    if (name.empty() || !base::is_valid_utf8(name)) {
        return std::nullopt;
    }
    return name;
}

// Only for failures before the temporary file exists; later ones need discard.
std::unexpected<F0FxPresetError> write_error(std::error_code code) {
    return std::unexpected(F0FxPresetError(F0FxPresetError::Write{PresetIoError::system(code)}));
}

// Call straight after the failing call, before anything else can overwrite errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

bool has_f0fxp_extension(const std::filesystem::path& path) {
    const std::optional<std::string> name = utf8_file_name(path);
    // The extension itself is 10 bytes, so a bare ".f0fxp.ron" counts as a name that has it.
    return name && name->size() > 9 && base::to_ascii_lower(*name).ends_with(kExtension);
}

std::filesystem::path normalize_f0fxp_path(const std::filesystem::path& path) {
    if (has_f0fxp_extension(path)) {
        return path;
    }
    std::filesystem::path out = path;
    if (const std::optional<std::string> name = utf8_file_name(path)) {
        // Only the endings are compared in lower case. ASCII lowering keeps the length, so the
        // sizes cut from the original name match: "Lead.F0FXP" gives "Lead.f0fxp.ron", while
        // "lead.txt" gives "lead.txt.f0fxp.ron".
        const std::string lower = base::to_ascii_lower(*name);
        std::string stem = *name;
        if (lower.ends_with(".f0fxp")) {
            stem.resize(stem.size() - 6);
        } else if (lower.ends_with(".ron")) {
            stem.resize(stem.size() - 4);
        }
        out.replace_filename(stem + std::string(kExtension));
        return out;
    }
    if (path.has_filename()) {
        out.replace_extension("f0fxp.ron");
    }
    return out;
}

std::expected<F0FxPreset, F0FxPresetError> read_preset(const std::filesystem::path& path,
                                                       const F0FxCatalog& catalog) {
    if (!has_f0fxp_extension(path)) {
        return std::unexpected(F0FxPresetError::Extension{});
    }
    std::expected<std::string, std::error_code> text =
        base::read_utf8_file(path, kMaxPresetFileBytes);
    if (!text) {
        return std::unexpected(F0FxPresetError::Read{PresetIoError::system(text.error())});
    }
    return F0FxPreset::parse(*text, catalog);
}

std::expected<std::filesystem::path, F0FxPresetError> write_preset_atomic(
    const std::filesystem::path& path, const F0FxPreset& preset) {
    const std::filesystem::path target = normalize_f0fxp_path(path);
    const std::filesystem::path folder = base::folder_of(target);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        return write_error(made);
    }
    // A rename over a folder, FIFO or device would replace it.
    if (auto replaceable = base::check_replaceable(target); !replaceable) {
        return write_error(replaceable.error().cause);
    }
    const std::string name = utf8_file_name(target).value_or(std::string(kFallbackName));
    // Staying in the target's folder keeps the rename within one directory. For "lead.f0fxp.ron"
    // and process 4242 the name is ".lead.f0fxp.ron.4242.part"; O_TRUNC below clears a leftover of
    // the same name.
    const std::filesystem::path temporary = folder / fmt::format(".{}.{}.part", name, ::getpid());

    // O_NOFOLLOW: a link left at the temporary name must not redirect the write.
    base::UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return write_error(last_error());
    }
    // Closes the file before removing it. A failed removal is dropped, so the caller gets the
    // error that caused it.
    auto discard = [&](F0FxPresetError error) -> std::unexpected<F0FxPresetError> {
        fd.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(std::move(error));
    };
    auto system_failure = [&](std::error_code code) {
        return discard(F0FxPresetError::Write{PresetIoError::system(code)});
    };

    std::expected<std::string, F0FxPresetError> text = preset.to_ron_string();
    if (!text) {
        // The RON error is wrapped as text, so callers see a Write here as for the other write
        // failures.
        return discard(F0FxPresetError::Write{PresetIoError::message(text.error().display())});
    }
    if (auto written = base::write_fully(fd.get(), *text, temporary); !written) {
        return system_failure(written.error().cause);
    }
    // Must precede the rename: otherwise a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(fd.get()) != 0) {
        return system_failure(last_error());
    }
    // A failing close may report a write error that fsync did not.
    if (::close(fd.release()) != 0) {
        return system_failure(last_error());
    }
    if (auto renamed = base::rename_file(temporary, target); !renamed) {
        return system_failure(renamed.error().cause);
    }
    (void)base::sync_folder(folder);
    return target;
}

std::expected<std::filesystem::path, F0FxPresetError> write_validated_preset(
    const std::filesystem::path& path, const F0FxPreset& preset, const F0FxCatalog& catalog) {
    // Runs before the write creates folders or the temporary file, so a refused preset leaves the
    // disk untouched.
    if (auto valid = preset.validate(catalog); !valid) {
        return std::unexpected(std::move(valid).error());
    }
    return write_preset_atomic(path, preset);
}

}  // namespace velmora::f0fxp
