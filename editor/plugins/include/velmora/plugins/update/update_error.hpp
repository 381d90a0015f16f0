#pragma once

#include <string>

#include "velmora/base/error.hpp"

namespace velmora::plugins::update {

// The records of UpdateError, one per variant. Use them through the error's
// own names (UpdateError::Http and so on).
namespace update_error {

// The package has no [update] table, or its updates are turned off.
struct Disabled {
    std::string display() const;
    bool operator==(const Disabled&) const = default;
};

// A request failed, or was refused before it was sent. `url` is the URL
// asked for, or "client" when no client could be built.
struct Http {
    std::string url;
    std::string message;
    std::string display() const;
    bool operator==(const Http&) const = default;
};

// The remote plugin.toml cannot be read, or the new one cannot be written.
struct RemoteManifest {
    std::string message;
    std::string display() const;
    bool operator==(const RemoteManifest&) const = default;
};

// The remote manifest belongs to another package.
struct IdMismatch {
    std::string remote;
    std::string local;
    std::string display() const;
    bool operator==(const IdMismatch&) const = default;
};

// Neither manifest names where the entry script is published.
struct MissingEntryUrl {
    std::string display() const;
    bool operator==(const MissingEntryUrl&) const = default;
};

// The downloaded entry script is not the one the remote manifest vouches for.
struct HashMismatch {
    std::string computed;  // lower case
    std::string expected;  // as the remote manifest writes it
    std::string display() const;
    bool operator==(const HashMismatch&) const = default;
};

// A folder or file of the package cannot be created or written.
struct Io {
    std::string message;
    std::string display() const;
    bool operator==(const Io&) const = default;
};

// The remote manifest gives no digest to check the download against.
struct MissingDigest {
    std::string display() const;
    bool operator==(const MissingDigest&) const = default;
};

// The remote manifest's entry would be written outside the package.
struct EntryPath {
    std::string entry;
    std::string display() const;
    bool operator==(const EntryPath&) const = default;
};

}  // namespace update_error

// The one error type of plugin updates, in the order:
//
//   Disabled         "no [update] block or updates disabled"
//   Http             "HTTP {url}: {message}"
//   RemoteManifest   "remote manifest: {message}"
//   IdMismatch       "remote package id {remote} != local {local}"
//   MissingEntryUrl  "entry download missing URL"
//   HashMismatch     "SHA-256 mismatch: got {computed}, expected {expected}"
//   Io               "I/O: {message}"
//   MissingDigest    "remote manifest has no sha256; refusing an unverified download"
//   EntryPath        "remote entry path must be package-relative, got `{entry}`"
class UpdateError
    : public base::ErrorVariant<
          update_error::Disabled, update_error::Http, update_error::RemoteManifest,
          update_error::IdMismatch, update_error::MissingEntryUrl, update_error::HashMismatch,
          update_error::Io, update_error::MissingDigest, update_error::EntryPath> {
  public:
    using Disabled = update_error::Disabled;
    using Http = update_error::Http;
    using RemoteManifest = update_error::RemoteManifest;
    using IdMismatch = update_error::IdMismatch;
    using MissingEntryUrl = update_error::MissingEntryUrl;
    using HashMismatch = update_error::HashMismatch;
    using Io = update_error::Io;
    using MissingDigest = update_error::MissingDigest;
    using EntryPath = update_error::EntryPath;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::plugins::update
