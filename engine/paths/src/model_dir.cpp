/*
 * Turns a requested voice-model path into the folder to use, by trying a fixed series of rules and
 * returning at the first that applies. The environment and the working directory come before the
 * executable's folder, and only a request found in neither place is matched by name against the
 * models prefix. The helpers turn file-system errors and invalid text into plain answers, so a
 * later rule still gets its turn.
 */
#include "quorvantel/paths/model_dir.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::paths {

namespace fs = std::filesystem;

namespace {

// A path whose status cannot be read, for lack of permission for example, counts as absent instead
// of throwing.
bool exists_no_throw(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

// Only `text` is folded, so `lower` must already be in lower case.
bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// The rest of a request after a leading "models" or "data"/"models", or
// nothing when it does not start so.
std::optional<fs::path> models_rest(const fs::path& requested) {
    std::vector<fs::path> parts(requested.begin(), requested.end());
    std::size_t skip = 0;
    // The lossy text serves comparison only; the rest is joined from the original parts and keeps
    // their bytes.
    auto text = [&](std::size_t i) { return velmora::base::lossy_utf8(parts[i].native()); };
    if (!parts.empty() && equals_ascii_ignoring_case(text(0), "models")) {
        skip = 1;
    } else if (parts.size() >= 2 && equals_ascii_ignoring_case(text(0), "data") &&
               equals_ascii_ignoring_case(text(1), "models")) {
        skip = 2;
    } else {
        return std::nullopt;
    }
    fs::path rest;
    for (std::size_t i = skip; i < parts.size(); ++i) {
        rest /= parts[i];
    }
    return rest;
}

}  // namespace

fs::path resolve_model_dir(const fs::path& requested) {
    if (const char* value = std::getenv("QUORVANTEL_MODEL_DIR"); value != nullptr && *value != 0) {
        return fs::path(std::string(value));
    }
    if (requested.is_absolute()) {
        return requested;
    }
    if (exists_no_throw(requested)) {
        return requested;
    }
    auto exe = velmora::base::executable_path();
    if (!exe || !exe->has_parent_path()) {
        return requested;
    }
    const fs::path folder = exe->parent_path();
    if (exists_no_throw(folder / requested)) {
        return folder / requested;
    }
    if (std::optional<fs::path> rest = models_rest(requested)) {
        const fs::path models = folder / "data" / "models";
        // Joining an empty rest would leave a trailing separator, so "models" alone gives the
        // plain folder.
        return rest->empty() ? models : models / *rest;
    }
    return requested;
}

}  // namespace quorvantel::paths
