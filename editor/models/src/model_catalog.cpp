/*
 * Parses voice-model catalogs from TOML and supplies the one the process uses. Text goes through a
 * TOML reader, then through nested record readers for the catalog, its licenses and its models,
 * and last through checks on the format number and the names used as paths. Loading takes the
 * first readable candidate file and falls back to the built-in text, which passes through the same
 * parser. The accessors without a catalog argument share one instance that is loaded on first use.
 */
#include "velmora/models/model_catalog.hpp"

#include <fmt/format.h>

#include <array>
#include <expected>
#include <optional>
#include <utility>

#include "builtin_model_catalog.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/try.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/paths/catalog_file.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::models {

namespace {

using json::Decoder;
using json::Field;
using json::Presence;
using json::Result;

constexpr Presence R = Presence::Required;
constexpr Presence O = Presence::Optional;

Result<std::vector<std::string>> read_strings(Decoder& d) {
    std::vector<std::string> out;
    VELMORA_TRY_VOID(json::read_sequence(
        d,
        [&](Decoder& dec) -> Result<void> {
            VELMORA_TRY(std::string s, json::read_string(dec));
            out.push_back(std::move(s));
            return {};
        },
        "an array of strings"));
    return out;
}

// The order must match `texts` in read_license, which picks the member to fill by position in this
// table.
constexpr std::array<Field, 3> license_fields{{{"id", R}, {"name", R}, {"url", R}}};

Result<ModelLicense> read_license(Decoder& d) {
    ModelLicense l;
    std::string* const texts[] = {&l.id, &l.name, &l.url};
    VELMORA_TRY_VOID(
        json::read_record(d, {"ModelLicense", license_fields, json::UnknownKeys::Skip, false},
                          [&](std::size_t i, Decoder& dec) -> Result<void> {
                              VELMORA_TRY(*texts[i], json::read_string(dec));
                              return {};
                          }));
    return l;
}

// A field's position here is its case number in read_model, with `licenses`, at index 9, taken by
// the default case. Adding or moving a row means renumbering the switch.
constexpr std::array<Field, 10> model_fields{{
    {"id", R},
    {"name", R},
    {"display_name", O},
    {"version", R},
    {"archive_url", R},
    {"face_file", O},
    {"expected_size", O},
    {"sha256", O},
    {"default", O},
    {"licenses", R},
}};

Result<ModelMetadata> read_model(Decoder& d) {
    ModelMetadata m;
    VELMORA_TRY_VOID(json::read_record(
        d, {"ModelMetadata", model_fields, json::UnknownKeys::Skip, false},
        [&](std::size_t i, Decoder& dec) -> Result<void> {
            switch (i) {
                case 0: {
                    VELMORA_TRY(m.id, json::read_string(dec));
                    return {};
                }
                case 1: {
                    VELMORA_TRY(m.name, json::read_string(dec));
                    return {};
                }
                case 2: {
                    VELMORA_TRY(m.display_name, json::read_string(dec));
                    return {};
                }
                case 3: {
                    VELMORA_TRY(m.version, json::read_string(dec));
                    return {};
                }
                case 4: {
                    VELMORA_TRY(m.archive_url, json::read_string(dec));
                    return {};
                }
                case 5: {
                    VELMORA_TRY(m.face_file, json::read_string(dec));
                    return {};
                }
                case 6: {
                    VELMORA_TRY(m.expected_size, json::read_integer<std::uint64_t>(dec));
                    return {};
                }
                case 7: {
                    VELMORA_TRY(m.sha256, json::read_string(dec));
                    return {};
                }
                case 8: {
                    VELMORA_TRY(m.is_default, json::read_bool(dec));
                    return {};
                }
                default: {
                    VELMORA_TRY(m.licenses, read_strings(dec));
                    return {};
                }
            }
        }));
    return m;
}

// Indexes 0, 1 and 2 select the format, the licenses and the models in read_catalog's switch.
constexpr std::array<Field, 3> catalog_fields{{{"format", R}, {"licenses", R}, {"models", R}}};

Result<ModelCatalog> read_catalog(Decoder& d) {
    ModelCatalog c;
    VELMORA_TRY_VOID(json::read_record(
        d, {"ModelCatalog", catalog_fields, json::UnknownKeys::Skip, false},
        [&](std::size_t i, Decoder& dec) -> Result<void> {
            switch (i) {
                case 0: {
                    VELMORA_TRY(c.format, json::read_integer<std::uint32_t>(dec));
                    return {};
                }
                case 1:
                    return json::read_sequence(dec, [&](Decoder& e) -> Result<void> {
                        VELMORA_TRY(ModelLicense l, read_license(e));
                        c.licenses.push_back(std::move(l));
                        return {};
                    });
                default:
                    return json::read_sequence(dec, [&](Decoder& e) -> Result<void> {
                        VELMORA_TRY(ModelMetadata m, read_model(e));
                        c.models.push_back(std::move(m));
                        return {};
                    });
            }
        }));
    return c;
}

constexpr paths::CatalogPlaces places{"casts", "models"};

ModelCatalog builtin_catalog() {
    // This is the last fallback, so there is nothing left to try when it does not parse; that ends
    // in a panic rather than an empty catalog.
    std::expected<ModelCatalog, ModelCatalogError> builtin =
        parse_model_catalog(builtin_model_catalog_text());
    if (!builtin) {
        diagnostics::panic(fmt::format("the built-in voice-model catalog is invalid: {}",
                                       base::to_failure(builtin.error()).display()));
    }
    return std::move(*builtin);
}

}  // namespace

std::string catalog_error::NotPlainId::display() const {
    return fmt::format("catalog id `{}` is not a plain folder name", id);
}

// The checks run in a fixed order and the first failure is returned: TOML syntax, record shape,
// format number, then names. One bad model id rejects the whole catalog, not just that model.
std::expected<ModelCatalog, ModelCatalogError> parse_model_catalog(std::string_view text) {
    std::expected<toml::Reader, toml::Error> reader = toml::Reader::parse(text);
    if (!reader) {
        return std::unexpected(catalog_error::Invalid{reader.error().to_string()});
    }
    Result<ModelCatalog> catalog = read_catalog(reader->root());
    if (!catalog) {
        return std::unexpected(catalog_error::Invalid{catalog.error().to_string()});
    }
    // The format is tested after the whole record has been read, so a catalog of another format
    // whose fields also differ in shape is reported as Invalid, not as UnsupportedFormat.
    if (catalog->format != 1) {
        return std::unexpected(catalog_error::UnsupportedFormat{catalog->format});
    }
    for (const ModelMetadata& m : catalog->models) {
        // The id is later joined to the models folder to form a path, so it must be a single plain
        // folder name. An id such as `a/b` would name a nested folder instead.
        if (!paths::is_plain_id(m.id)) {
            return std::unexpected(catalog_error::NotPlainId{m.id});
        }
        if (m.face_file && !paths::is_plain_id(*m.face_file)) {
            return std::unexpected(catalog_error::NotPlainId{*m.face_file});
        }
    }
    return std::move(*catalog);
}

std::string_view builtin_model_catalog_text() {
    return builtin_catalog_text;
}

// The first model flagged as default wins, even if several are. With no flag the first model is
// taken, and an empty catalog gives null. The pointer leads into `catalog`, so it is valid only
// while that object lives and its model list is unchanged.
const ModelMetadata* default_model(const ModelCatalog& catalog) {
    for (const ModelMetadata& m : catalog.models) {
        if (m.is_default) {
            return &m;
        }
    }
    return catalog.models.empty() ? nullptr : &catalog.models.front();
}

std::vector<std::filesystem::path> catalog_candidates(const paths::AppPaths& paths,
                                                      const std::filesystem::path& working_folder,
                                                      bool include_working_folder) {
    return paths::catalog_candidates(paths, working_folder, include_working_folder, places);
}

ModelCatalog load_model_catalog(std::span<const std::filesystem::path> candidates) {
    // Only one file is considered. If the chosen one does not parse, later candidates are not
    // tried: a warning is logged and the built-in catalog is used.
    std::optional<paths::CatalogText> chosen = paths::load_first_readable(candidates);
    if (!chosen) {
        return builtin_catalog();
    }
    std::expected<ModelCatalog, ModelCatalogError> catalog = parse_model_catalog(chosen->text);
    if (catalog) {
        return std::move(*catalog);
    }
    base::log_event(base::LogLevel::Warn, "velmora::models", "voice-model catalog ignored",
                    {{"path", base::path_text(chosen->path)},
                     {"error", base::to_failure(catalog.error()).display()}});
    return builtin_catalog();
}

const ModelCatalog& catalog() {
    // A function-local static is initialised once, even when several threads call at the same
    // time. Changes to a catalog file after the first call are therefore not seen until the
    // process restarts.
    static const ModelCatalog instance = load_model_catalog(
        catalog_candidates(paths::AppPaths::discover(), {}, paths::working_folder_catalogs()));
    return instance;
}

// Points into the shared instance, so the result stays valid for as long as that static does.
const ModelMetadata* default_model() {
    return default_model(catalog());
}

}  // namespace velmora::models
