/*
 * Turns catalog TOML into a checked list of ONNX Runtime builds and picks out those for the
 * current host. The text comes from the first readable candidate file or, failing that, from the
 * copy compiled into the program. A catalog is accepted or rejected as a whole, so one bad entry
 * in a file brings back the built-in list. The overloads without a catalog argument work on a
 * single instance that is loaded at first use and shared from then on.
 */
#include "velmora/runtime/runtime_catalog.hpp"

#include <fmt/format.h>

#include <array>
#include <expected>
#include <optional>
#include <utility>

#include "builtin_runtime_catalog.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/try.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/paths/catalog_file.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::runtime::catalog {

namespace {

using json::Decoder;
using json::Field;
using json::Presence;
using json::Result;

constexpr Presence R = Presence::Required;
constexpr Presence O = Presence::Optional;

// The order is a contract with read_runtime, which receives positions and not names: 0 to 6 are
// the texts, 7 is the size and 8 the hash. The last two may be absent here, but install_runtime
// refuses an entry that lacks either.
constexpr std::array<Field, 9> runtime_fields{{
    {"id", R},
    {"component", R},
    {"os", R},
    {"arch", R},
    {"version", R},
    {"archive", R},
    {"url", R},
    {"expected_size", O},
    {"sha256", O},
}};

Result<RuntimeMetadata> read_runtime(Decoder& d) {
    RuntimeMetadata r;
    // Must list the members in the same order as the first seven fields, because the field index
    // selects the pointer directly.
    std::string* const texts[] = {&r.id,      &r.component, &r.os, &r.arch,
                                  &r.version, &r.archive,   &r.url};
    VELMORA_TRY_VOID(json::read_record(
        d, {"RuntimeMetadata", runtime_fields, json::UnknownKeys::Skip, false},
        [&](std::size_t i, Decoder& dec) -> Result<void> {
            if (i < std::size(texts)) {
                VELMORA_TRY(*texts[i], json::read_string(dec));
            } else if (i == 7) {
                VELMORA_TRY(r.expected_size, json::read_integer<std::uint64_t>(dec));
            } else {
                VELMORA_TRY(r.sha256, json::read_string(dec));
            }
            return {};
        }));
    return r;
}

constexpr std::array<Field, 2> catalog_fields{{{"format", R}, {"runtimes", R}}};

Result<RuntimeCatalog> read_catalog(Decoder& d) {
    RuntimeCatalog c;
    VELMORA_TRY_VOID(
        json::read_record(d, {"RuntimeCatalog", catalog_fields, json::UnknownKeys::Skip, false},
                          [&](std::size_t i, Decoder& dec) -> Result<void> {
                              if (i == 0) {
                                  VELMORA_TRY(c.format, json::read_integer<std::uint32_t>(dec));
                                  return {};
                              }
                              // Index 1 is the runtimes list. The first entry that fails to decode
                              // ends the read with its error, and the entries before it are
                              // dropped too.
                              return json::read_sequence(dec, [&](Decoder& e) -> Result<void> {
                                  VELMORA_TRY(RuntimeMetadata r, read_runtime(e));
                                  c.runtimes.push_back(std::move(r));
                                  return {};
                              });
                          }));
    return c;
}

// Accepts 1.24.3 but neither 1.25.0 nor 1.240.0, and only the two archive names, compared exactly.
// It runs on entries for every system, not just the host's. An installed version must also pass
// the prefix test in installed_runtimes, so the two limits have to move together.
bool supported_entry(const RuntimeMetadata& r) {
    return r.version.starts_with("1.24.") && (r.archive == "zip" || r.archive == "tar_gz");
}

constexpr paths::CatalogPlaces places{"runtimes", "runtimes"};

RuntimeCatalog builtin_catalog() {
    std::expected<RuntimeCatalog, RuntimeCatalogError> builtin =
        parse_runtime_catalog(builtin_runtime_catalog_text());
    if (!builtin) {
        // There is nothing further to fall back to, and the callers return a catalog without an
        // error path, so a broken built-in text stops the program.
        diagnostics::panic(fmt::format("the built-in ONNX Runtime catalog is invalid: {}",
                                       base::to_failure(builtin.error()).display()));
    }
    return std::move(*builtin);
}

}  // namespace

std::string catalog_error::NotPlainId::display() const {
    return fmt::format("catalog id `{}` is not a plain folder name", id);
}

std::expected<RuntimeCatalog, RuntimeCatalogError> parse_runtime_catalog(std::string_view text) {
    std::expected<toml::Reader, toml::Error> reader = toml::Reader::parse(text);
    if (!reader) {
        return std::unexpected(catalog_error::Invalid{reader.error().to_string()});
    }
    Result<RuntimeCatalog> catalog = read_catalog(reader->root());
    if (!catalog) {
        return std::unexpected(catalog_error::Invalid{catalog.error().to_string()});
    }
    // The format is compared only after the whole document has been decoded, so a file of another
    // format whose fields do not fit is reported as Invalid, not as UnsupportedFormat.
    if (catalog->format != 1) {
        return std::unexpected(catalog_error::UnsupportedFormat{catalog->format});
    }
    for (const RuntimeMetadata& r : catalog->runtimes) {
        if (!supported_entry(r)) {
            return std::unexpected(catalog_error::UnsupportedEntry{r.id});
        }
    }
    // A second pass, so an unsupported entry anywhere in the list is reported before a bad id. Ids
    // become folder names under the runtimes folder, which is why they are checked here.
    for (const RuntimeMetadata& r : catalog->runtimes) {
        if (!paths::is_plain_id(r.id)) {
            return std::unexpected(catalog_error::NotPlainId{r.id});
        }
    }
    return std::move(*catalog);
}

std::string_view builtin_runtime_catalog_text() {
    return builtin_catalog_text;
}

// The pointers refer into the given catalog, in its order. They stay valid only while it lives and
// its list is not changed, so do not pass a temporary.
std::vector<const RuntimeMetadata*> host_runtimes(const RuntimeCatalog& catalog) {
    std::vector<const RuntimeMetadata*> host;
    for (const RuntimeMetadata& r : catalog.runtimes) {
        if (r.os == HOST_OS && r.arch == HOST_ARCH) {
            host.push_back(&r);
        }
    }
    return host;
}

// The first "cpu" entry for this host, or null if there is none; callers must test for null.
const RuntimeMetadata* host_runtime(const RuntimeCatalog& catalog) {
    for (const RuntimeMetadata* r : host_runtimes(catalog)) {
        if (r->component == "cpu") {
            return r;
        }
    }
    return nullptr;
}

std::vector<std::filesystem::path> catalog_candidates(const paths::AppPaths& paths,
                                                      const std::filesystem::path& working_folder,
                                                      bool include_working_folder) {
    return paths::catalog_candidates(paths, working_folder, include_working_folder, places);
}

// Only the first readable file is considered. If its content is rejected, the built-in catalog is
// used and later candidates are not tried; the warning names the file and the reason.
RuntimeCatalog load_runtime_catalog(std::span<const std::filesystem::path> candidates) {
    std::optional<paths::CatalogText> chosen = paths::load_first_readable(candidates);
    if (!chosen) {
        return builtin_catalog();
    }
    std::expected<RuntimeCatalog, RuntimeCatalogError> catalog =
        parse_runtime_catalog(chosen->text);
    if (catalog) {
        return std::move(*catalog);
    }
    base::log_event(base::LogLevel::Warn, "velmora::runtime", "ONNX Runtime catalog ignored",
                    {{"path", base::path_text(chosen->path)},
                     {"error", base::to_failure(catalog.error()).display()}});
    return builtin_catalog();
}

const RuntimeCatalog& catalog() {
    // The static makes the load happen once, even when several threads call first together. A
    // catalog file changed afterwards is not seen until the program restarts, and pointers into
    // this instance stay usable while it runs.
    static const RuntimeCatalog instance = load_runtime_catalog(
        catalog_candidates(paths::AppPaths::discover(), {}, paths::working_folder_catalogs()));
    return instance;
}

std::vector<const RuntimeMetadata*> host_runtimes() {
    return host_runtimes(catalog());
}

const RuntimeMetadata* host_runtime() {
    return host_runtime(catalog());
}

}  // namespace velmora::runtime::catalog
