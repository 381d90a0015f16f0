/*
 * Reads up to two small TOML files from a folder and picks an id and a version out of them. Each
 * file becomes a generic JSON value or nothing, and a lookup on nothing gives nothing, so a failed
 * read leads straight to the next fallback. The caller gets no error and cannot tell a broken file
 * from a missing one.
 */
#include "folder_metadata.hpp"

#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::project {

namespace fs = std::filesystem;

namespace {

// Metadata files are a few lines; anything this large is not one.
constexpr std::uintmax_t kMaxMetadataBytes = std::uintmax_t{1} << 20;

std::optional<json::Value> read_toml(const fs::path& file) {
    std::expected<std::string, std::error_code> text =
        base::read_utf8_file(file, kMaxMetadataBytes);
    if (!text) {
        return std::nullopt;
    }
    std::expected<toml::Reader, toml::Error> reader = toml::Reader::parse(*text);
    if (!reader) {
        return std::nullopt;
    }
    json::Result<json::Value> root = reader->root().read_value();
    if (!root) {
        return std::nullopt;
    }
    return std::move(*root);
}

// A value of another type counts as missing: `version = 2` is a number and gives nothing, while
// `version = ""` is a string and is returned, which stops the fallback.
std::optional<std::string> string_member(const std::optional<json::Value>& document,
                                         std::string_view key) {
    if (!document) {
        return std::nullopt;
    }
    const json::Value* value = document->find(key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return *value->as_string();
}

}  // namespace

FolderMetadata read_folder_metadata(const fs::path& folder) {
    FolderMetadata out;
    if (folder.empty()) {
        return out;
    }
    const std::optional<json::Value> model = read_toml(folder / "velmora-model.toml");
    const std::optional<json::Value> info = read_toml(folder / "info.toml");

    out.model_id = string_member(model, "id");
    if (!out.model_id) {
        // An id written in the file keeps its case, but a folder "voices/Mika" gives "mika".
        const std::string name = folder.filename().string();
        if (base::is_valid_utf8(name) && !base::is_blank(name)) {
            out.model_id = base::to_ascii_lower(name);
        }
    }
    // Independent of the id: a model file with an id but no version still takes the version from
    // info.toml.
    out.model_version = string_member(model, "version");
    if (!out.model_version) {
        out.model_version = string_member(info, "version");
    }
    return out;
}

}  // namespace velmora::project
