/*
 * Derives a model's id from its path and converts between model ids and cast ids. The last
 * component of the path, trimmed and upper-cased, is the model id; a cast id is a fixed prefix
 * followed by that id in lower case. Input that holds no id gives an empty optional or an empty
 * string.
 */
#include "velmora/score/voices.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::score::voices {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of a leading Windows prefix: a UNC `\\server\share` or a drive
// `C:`. The root separator after it is a component separator like any other.
std::size_t prefix_length(std::string_view path) {
    // `\\srv\share\Alto` gives 11, leaving `\Alto`. Server and share are thus never taken for a
    // component; a path that ends early is prefix to its end.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        std::size_t i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < path.size() && !is_separator(path[i])) {
                ++i;
            }
            if (part == 0 && i < path.size()) {
                ++i;  // the separator between server and share
            }
        }
        return i;
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return 2;
    }
    return 0;
}

}  // namespace

// The result is a view into `path` and lives no longer than its text.
std::optional<std::string_view> last_path_component(std::string_view path) {
    std::string_view rest = path.substr(prefix_length(path));
    std::optional<std::string_view> last;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i])) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < rest.size() && !is_separator(rest[i])) {
            ++i;
        }
        const std::string_view part = rest.substr(begin, i - begin);
        // Empty and `.` parts leave the previous one standing, so `v/Tenor/.` gives `Tenor`. A
        // `..` does replace it, and as the final component it yields nothing.
        if (!part.empty() && part != ".") {
            last = part;
        }
    }
    if (last && *last == "..") {
        return std::nullopt;
    }
    return last;
}

std::optional<std::string> model_id_from_path(std::string_view path) {
    const std::optional<std::string_view> component = last_path_component(base::trim(path));
    if (!component) {
        return std::nullopt;
    }
    // Trimming the path leaves blanks inside it, as in `/v/ alto /`, so the component is trimmed
    // again.
    const std::string_view trimmed = base::trim(*component);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return base::to_ascii_upper(trimmed);
}

std::string cast_id_from_model_id(std::string_view model_id) {
    const std::string_view trimmed = base::trim(model_id);
    if (trimmed.empty()) {
        return {};
    }
    return std::string(model_cast_prefix) + base::to_ascii_lower(trimmed);
}

std::optional<std::string> model_id_from_cast_id(std::string_view cast_id) {
    std::string_view id = base::trim(cast_id);
    if (id.empty() || id == reference_audio_cast_id) {
        return std::nullopt;
    }
    // The prefix is optional and matched with its letter case: a bare `alto` gives `ALTO` too.
    if (id.starts_with(model_cast_prefix)) {
        id.remove_prefix(model_cast_prefix.size());
    }
    id = base::trim(id);
    if (id.empty()) {
        return std::nullopt;
    }
    return base::to_ascii_upper(id);
}

std::string display_for_cast_id(std::string_view cast_id) {
    if (base::is_blank(cast_id)) {
        return "(unassigned)";
    }
    return std::string(cast_id) + " (custom)";
}

bool is_single_path_component(std::string_view id) {
    if (id.empty() || id.size() > 255 || id == "." || id == "..") {
        return false;
    }
    // The explicit length 4 keeps the NUL in the set; built from the pointer alone, the view would
    // end before it.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace velmora::score::voices
