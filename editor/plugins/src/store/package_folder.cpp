/*
 * Maps path text from a package to files inside its folder. package_relative first refuses bad
 * text without touching the disk; resolve then follows links on disk and checks that the real
 * target is a regular file under the canonical folder that open recorded.
 */
#include "velmora/plugins/store/package_folder.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velmora/base/fs.hpp"

namespace velmora::plugins::store {

namespace fs = std::filesystem;

std::optional<std::string> package_relative(std::string_view path) {
    // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
    if (path.empty() || path.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string normal(path);
    // Done before the tests below, so "\a" and "a\..\b" are refused like their forward-slash
    // forms.
    std::replace(normal.begin(), normal.end(), '\\', '/');
    if (normal.front() == '/') {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos) {
            end = normal.size();
        }
        // Compares whole segments: "a/../b" is refused even though it stays inside, while "a..b"
        // passes.
        if (std::string_view(normal).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return normal;
}

std::string PathRefusal::display() const {
    switch (kind) {
        case Kind::NotRelative:
            return fmt::format("`{}` is not a package-relative path", path);
        case Kind::Unresolved:
            return fmt::format("resolve {}", base::path_text(resolved));
        case Kind::Escapes:
            break;
    }
    return fmt::format("{} escapes its package or is not a file", base::path_text(resolved));
}

std::expected<PackageFolder, std::error_code> PackageFolder::open(const fs::path& dir) {
    std::error_code ec;
    // Fails when the folder does not exist; resolve needs this link-free form to compare against.
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    return PackageFolder{dir, std::move(canonical)};
}

fs::path PackageFolder::joined(std::string_view path) const {
    const std::optional<std::string> relative = package_relative(path);
    return dir / (relative ? *relative : std::string(path));
}

std::expected<fs::path, PathRefusal> PackageFolder::resolve(std::string_view path) const {
    const std::optional<std::string> relative = package_relative(path);
    if (!relative) {
        return std::unexpected(
            PathRefusal{{}, PathRefusal::Kind::NotRelative, std::string(path), {}, {}});
    }
    const fs::path joined_path = dir / *relative;
    std::error_code ec;
    // Resolves links, so a link inside the package that points outside fails the comparison below.
    fs::path target = fs::canonical(joined_path, ec);
    if (ec) {
        return std::unexpected(
            PathRefusal{{}, PathRefusal::Kind::Unresolved, std::string(path), joined_path, ec});
    }
    // Component by component: "/p/pkg2" shares the text "/p/pkg" but is not
    // inside it.
    const auto [folder_end, target_end] =
        std::mismatch(canonical.begin(), canonical.end(), target.begin(), target.end());
    const bool inside = folder_end == canonical.end();
    // The folder itself passes the prefix test but is not a regular file, so it is refused here.
    if (!inside || !fs::is_regular_file(target, ec)) {
        return std::unexpected(
            PathRefusal{{}, PathRefusal::Kind::Escapes, std::string(path), std::move(target), {}});
    }
    return target;
}

}  // namespace velmora::plugins::store
