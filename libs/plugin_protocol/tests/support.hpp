#pragma once

// Test-side comparison of plugin records. The records have no equality of
// their own; these texts name every field, floats by their RON text so that
// NaN equals NaN, and JSON values with their exact kinds.

#include <string>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/plugin/control.hpp"
#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin::testing {

std::string dump(const json::Value& v);
std::string dump(const PluginControl& c);
std::string dump(const std::vector<PluginControl>& list);
// The flat members on the first line, then one line per present table.
std::string dump(const PluginManifest& m);

// A test-case name from a row's description.
std::string case_name(std::string_view description);

// The text of a file under the unit's tests/data.
std::string fixture(std::string_view name);

}  // namespace velmora::plugin::testing
