#pragma once

// The guest's `file` global: one frozen object per package, named by its id,
// holding one ArrayBuffer per file, named by the file name.

#include <quickjs.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins::files {

// A package's guest files by name, in byte order of the names; the bytes are
// shared with the package record and never change.
using GuestFiles = std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>;

struct GuestFilesEntry {
    std::string package_id;
    GuestFiles files;
};

// Defines `file` on the global object: enumerable, not writable, not
// configurable, holding a frozen object of frozen objects. Packages appear in
// entry order (a repeated id keeps its first place and takes the later
// files), files in name order; every property is defined, never assigned, so
// a file named "__proto__" is an ordinary property. No entries give a frozen
// empty object.
//
// Every runtime gets its own copy of each file: the engine has no read-only
// ArrayBuffer, and a guest writing through a view must change neither the
// record's bytes nor what another runtime reads. The copies are handed to the
// engine with a release function, so, like the shared bytes they stand for,
// they do not count against the runtime's memory limit.
[[nodiscard]] std::expected<void, GuestError> install_guest_files(
    JSContext* ctx, std::span<const GuestFilesEntry> entries);

}  // namespace velmora::plugins::files
