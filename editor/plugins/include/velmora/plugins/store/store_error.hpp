#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/plugins/store/package_folder.hpp"

namespace velmora::plugins::store {

namespace store_error {

// The manifest's entry path is refused by the package-relative rule.
struct EntryRefused {
    PathRefusal refusal;
    std::string display() const;  // "refused plugin entry", the refusal its cause
    const PathRefusal& source() const { return refusal; }
    bool operator==(const EntryRefused&) const = default;
};

// The entry script (or its package folder) cannot be read.
struct EntryUnreadable {
    std::filesystem::path path;
    std::error_code cause;
    std::string display() const;  // "read {path}"
    std::error_code source() const { return cause; }
    bool operator==(const EntryUnreadable&) const = default;
};

// The entry script's digest differs from the manifest's `sha256`.
struct EntryDigestMismatch {
    std::string expected;
    std::string actual;
    // "entry digest {actual} does not match the manifest's {expected}"
    std::string display() const;
    bool operator==(const EntryDigestMismatch&) const = default;
};

// The entry script is not UTF-8.
struct EntryNotUtf8 {
    std::filesystem::path path;
    base::Utf8Error error;
    std::string display() const;  // "read {path}"
    const base::Utf8Error& source() const { return error; }
    bool operator==(const EntryNotUtf8&) const = default;
};

// The plugins folder cannot be created.
struct CreateFolder {
    std::filesystem::path path;
    std::error_code cause;
    std::string display() const;  // "create folder {path}"
    std::error_code source() const { return cause; }
    bool operator==(const CreateFolder&) const = default;
};

// The enable state file cannot be written.
struct WriteState {
    base::FsError error;
    std::string display() const;  // "save plugin enable state"
    const base::FsError& source() const { return error; }
    bool operator==(const WriteState&) const = default;
};

}  // namespace store_error

// The one error type of the package store.
class StoreError
    : public base::ErrorVariant<store_error::EntryRefused, store_error::EntryUnreadable,
                                store_error::EntryDigestMismatch, store_error::EntryNotUtf8,
                                store_error::CreateFolder, store_error::WriteState> {
  public:
    using EntryRefused = store_error::EntryRefused;
    using EntryUnreadable = store_error::EntryUnreadable;
    using EntryDigestMismatch = store_error::EntryDigestMismatch;
    using EntryNotUtf8 = store_error::EntryNotUtf8;
    using CreateFolder = store_error::CreateFolder;
    using WriteState = store_error::WriteState;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::plugins::store
