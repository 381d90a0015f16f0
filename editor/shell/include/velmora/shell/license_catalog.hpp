#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/shell/about_report.hpp"

namespace velmora::shell {

// One licence of a row: its SPDX id and its text, one string per id shared
// by every row that lists it.
struct LicenseText {
    std::string id;
    std::shared_ptr<const std::string> text;
};

// One component and version: "{name} {version}  {license}  " followed by ""
// or " — " and the authors joined by ", ".
struct LicenseCrateRow {
    std::string title;
    std::vector<LicenseText> licenses;
};

// The rows of the licence window, in display order. Built once per process.
struct LicenseCatalog {
    std::vector<LicenseCrateRow> rows;
};

// A row's title.
[[nodiscard]] std::string crate_title(const CratePackage& package, std::string_view license);

// The catalogue of a decoded report:
// - the first text of each licence id wins;
// - a component's ids are every entry naming it in "used_by", by name only
//   (so every version of a name lists the same ids), sorted by bytes and
//   de-duplicated when there are two or more;
// - one row per crate entry, sorted stably by the lower-cased title compared
//   as bytes.
[[nodiscard]] LicenseCatalog build_catalog(AboutData about);

// Decodes `report` and builds its catalogue. A report that does not decode
// is a defect of the build: diagnostics::panic with report_fault_message.
[[nodiscard]] LicenseCatalog catalog_of_report(std::span<const unsigned char> report);

// The report embedded in the program.
[[nodiscard]] std::span<const unsigned char> embedded_report();

// catalog_of_report over the embedded report.
[[nodiscard]] LicenseCatalog load_license_catalog();

// A one-time, thread-safe cell holding a catalogue: the first get() runs the
// loader, every later one returns what it stored. A loader that panics leaves
// the cell empty, so forcing it again fails again.
class LicenseCatalogCell {
  public:
    explicit LicenseCatalogCell(std::function<LicenseCatalog()> load);

    [[nodiscard]] const LicenseCatalog& get();
    [[nodiscard]] bool loaded() const;

  private:
    std::function<LicenseCatalog()> load_;
    mutable std::mutex mutex_;
    std::optional<LicenseCatalog> catalog_;
};

// The process's cell over load_license_catalog, a function-local static;
// nothing forces it at start-up.
[[nodiscard]] LicenseCatalogCell& license_catalog_cell();
// license_catalog_cell().get().
[[nodiscard]] const LicenseCatalog& license_catalog();

}  // namespace velmora::shell
