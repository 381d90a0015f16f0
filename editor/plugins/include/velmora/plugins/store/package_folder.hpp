#pragma once

// The package-relative path rule, shared by everything that opens a file of
// a package from a path its manifest gives (guest files, the entry script,
// files an update writes).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/error.hpp"

namespace velmora::plugins::store {

// The form of `path` with "/" separators when it is package-relative: not
// empty, not absolute, no ":" (a drive or stream name on Windows) and no NUL,
// and made only of plain names and "." components; repeated separators
// collapse. "\" counts as "/", so packages written on Windows load. Nullopt
// otherwise; ".." is refused even where it would stay inside the package.
std::optional<std::string> package_relative(std::string_view path);

// Why a package path was refused.
struct PathRefusal : base::ErrorTag {
    enum class Kind {
        NotRelative,  // fails package_relative
        Unresolved,   // the joined path cannot be canonicalised
        Escapes,      // the canonical path is outside the package, or not a regular file
    };
    Kind kind = Kind::NotRelative;
    std::string path;                // as the manifest gives it
    std::filesystem::path resolved;  // Unresolved: the joined path; Escapes: the canonical one
    std::error_code cause;           // Unresolved only

    // "`{path}` is not a package-relative path", "resolve {resolved}",
    // "{resolved} escapes its package or is not a file".
    std::string display() const;
    std::error_code source() const { return cause; }
    bool operator==(const PathRefusal&) const = default;
};

// A package folder with its canonical form.
struct PackageFolder {
    std::filesystem::path dir;        // as given
    std::filesystem::path canonical;  // absolute, links resolved

    // Canonicalises `dir`; the system's error when that fails.
    [[nodiscard]] static std::expected<PackageFolder, std::error_code> open(
        const std::filesystem::path& dir);

    // `dir` joined with the package-relative form of `path` (for messages).
    std::filesystem::path joined(std::string_view path) const;

    // The canonical path of a package file: `path` is package-relative, and
    // canonical(dir / path) has the canonical folder as a component-wise
    // prefix ("/p/pkg2" is not inside "/p/pkg") and is a regular file.
    // Because canonicalisation resolves links, a link to outside is refused.
    [[nodiscard]] std::expected<std::filesystem::path, PathRefusal> resolve(
        std::string_view path) const;
};

}  // namespace velmora::plugins::store
