#pragma once

// The pitch-effect packages installed and the pitch controls they declare:
// what presets are validated against, and which parameters they capture from
// and replace in a voice cast.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/plugin/control.hpp"

namespace velmora::f0fxp {

// The stage names that make a declared control a pitch control.
inline constexpr std::string_view kPitchStages[] = {"f0", "post_pitch", "pitch"};

// Per package id (as inserted), its pitch controls by key; both maps in byte
// order. A package may have no controls.
class F0FxCatalog {
  public:
    using Controls = std::map<std::string, plugin::PluginControl, std::less<>>;
    using Packages = std::map<std::string, Controls, std::less<>>;

    // Adds the package with no controls unless it is there already. An id
    // that is empty after trimming white space is ignored; the id is stored
    // as given.
    void insert_package(std::string_view package_id);
    // Adds the package as insert_package does, then stores the control under
    // its key, replacing one of the same key. A control whose key begins with
    // "_" is dropped (the package is still added); a blank package id drops
    // the control and adds nothing.
    void insert_control(std::string_view package_id, plugin::PluginControl control);

    // The package's controls, or null when the package is not in the catalogue.
    const Controls* find(std::string_view package_id) const;
    const Packages& packages() const { return packages_; }

    // What validation needs of one control, kept small and contiguous: the
    // full records are large and scattered, and a preset read from a file
    // is checked against thousands of them with the caches full of the text.
    struct Check {
        std::string key;
        plugin::PluginControlType control_type = plugin::PluginControlType::Boolean;
        double min = 0.0;                  // -infinity when the control has none
        double max = 0.0;                  // +infinity when the control has none
        std::vector<std::string> choices;  // the choice values

        bool operator==(const Check&) const = default;
    };
    // A package's checks in key byte order, one per control.
    struct PackageChecks {
        std::string package_id;
        std::vector<Check> checks;

        bool operator==(const PackageChecks&) const = default;
    };
    // The package's checks, or null when the package is not in the catalogue.
    const PackageChecks* find_checks(std::string_view package_id) const;

    bool operator==(const F0FxCatalog&) const = default;

  private:
    Packages packages_;
    std::vector<PackageChecks> checks_;  // in package id byte order
};

// One declared control of a loaded plugin package.
struct F0FxControlRow {
    std::string package_id;
    bool post_pitch = false;  // the package offers the post-pitch operation
    plugin::PluginControl control;
};

// Every post-pitch package, with its controls whose stages name a pitch stage
// exactly, in row order.
F0FxCatalog catalog_from_rows(std::span<const F0FxControlRow> rows);

}  // namespace velmora::f0fxp
