/*
 * Turns the embedded licence report into the sorted rows that the licences dialog shows. The
 * report's bytes are decoded, licence texts are joined to the crates that use them, and the rows
 * are ordered by title without regard to case. A process-wide cell does this at the first request
 * and keeps the result for later ones. A report that can't be decoded ends in a panic rather than
 * an empty list.
 */
#include "velmora/shell/license_catalog.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "velmora/base/unicode.hpp"
#include "velmora/diagnostics/panic.hpp"

extern "C" {
extern const unsigned char velmora_about_report[];
extern const unsigned long long velmora_about_report_size;
}

namespace velmora::shell {

std::string crate_title(const CratePackage& package, std::string_view license) {
    std::string title;
    title.append(package.name).append(" ").append(package.version).append("  ");
    title.append(license).append("  ");
    for (std::size_t i = 0; i < package.authors.size(); ++i) {
        title.append(i == 0 ? " — " : ", ").append(package.authors[i]);
    }
    return title;
}

// Takes the report by value because the licence texts are moved out of it. Rows hold shared
// pointers, so a long text used by many crates exists once.
LicenseCatalog build_catalog(AboutData about) {
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts;
    std::map<std::string, std::vector<std::string>, std::less<>> usage;
    for (LicenseEntry& entry : about.licenses) {
        // The first entry with an id supplies its text; later entries with that id add only their
        // users.
        if (!texts.contains(entry.id)) {
            texts.emplace(entry.id, std::make_shared<const std::string>(std::move(entry.text)));
        }
        for (const LicenseUsedBy& user : entry.used_by) {
            usage[user.crate.name].push_back(entry.id);
        }
    }
    for (auto& [name, ids] : usage) {
        if (ids.size() >= 2) {
            // std::unique removes only neighbouring duplicates, so the sort must come first: MIT,
            // Apache-2.0, MIT becomes Apache-2.0, MIT.
            std::ranges::sort(ids);
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    }

    struct Keyed {
        std::string key;
        LicenseCrateRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(about.crates.size());
    for (const CrateEntry& crate : about.crates) {
        LicenseCrateRow row{crate_title(crate.package, crate.license), {}};
        // A crate that no licence entry names keeps an empty list, and its row stays in the
        // catalogue.
        if (const auto ids = usage.find(crate.package.name); ids != usage.end()) {
            for (const std::string& id : ids->second) {
                if (const auto text = texts.find(id); text != texts.end()) {
                    row.licenses.push_back(LicenseText{id, text->second});
                }
            }
        }
        // The key is made while the title is still in place, before the row is moved. Storing it
        // spares lowering both titles at each comparison.
        std::string key = base::to_lower(row.title);
        keyed.push_back(Keyed{std::move(key), std::move(row)});
    }
    // std::string compares as unsigned bytes, which is the UTF-8 order.
    std::ranges::stable_sort(keyed, std::less<>{}, &Keyed::key);

    LicenseCatalog catalog;
    catalog.rows.reserve(keyed.size());
    for (Keyed& k : keyed) {
        catalog.rows.push_back(std::move(k.row));
    }
    return catalog;
}

LicenseCatalog catalog_of_report(std::span<const unsigned char> report) {
    std::expected<AboutData, ReportError> about = decode_report(report);
    if (!about) {
        // The panic must not return, as about holds no value to dereference after a failed decode.
        diagnostics::panic(report_fault_message(about.error()));
    }
    return build_catalog(std::move(*about));
}

std::span<const unsigned char> embedded_report() {
    return {velmora_about_report, static_cast<std::size_t>(velmora_about_report_size)};
}

LicenseCatalog load_license_catalog() {
    return catalog_of_report(embedded_report());
}

LicenseCatalogCell::LicenseCatalogCell(std::function<LicenseCatalog()> load)
    : load_(std::move(load)) {}

const LicenseCatalog& LicenseCatalogCell::get() {
    // A loader that unwinds leaves the cell empty and the lock released.
    const std::lock_guard lock(mutex_);
    // The lock is held during the load, so callers that arrive together wait and share one result.
    // The reference returned is used after the lock is gone, which works because a filled
    // catalogue is not replaced here.
    if (!catalog_) {
        catalog_.emplace(load_());
    }
    return *catalog_;
}

// Never starts a load, but waits for one in progress, since get holds the same mutex throughout.
bool LicenseCatalogCell::loaded() const {
    const std::lock_guard lock(mutex_);
    return catalog_.has_value();
}

// The cell is built at the first call, and building it only stores the loader; the report is
// decoded at the first get.
LicenseCatalogCell& license_catalog_cell() {
    static LicenseCatalogCell cell(load_license_catalog);
    return cell;
}

const LicenseCatalog& license_catalog() {
    return license_catalog_cell().get();
}

}  // namespace velmora::shell
