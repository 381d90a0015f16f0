#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/track/error.hpp"

namespace velmora::store {

namespace store_error {

// The SQLite library's own error: the cause of `Sql`.
struct SqliteCause {
    int code = 0;  // SQLite's extended result code
    std::string message;
    std::string display() const { return message; }
    bool operator==(const SqliteCause&) const = default;
};

// A failure reported by the SQLite library, or made up by the store's SQLite
// layer (type and range checks), with the library's description.
struct Sql {
    int code = 0;  // SQLite's extended result code
    std::string message;
    std::string display() const;
    SqliteCause source() const { return SqliteCause{code, message}; }
    bool operator==(const Sql&) const = default;
};

// An operating-system I/O failure with the system's description.
struct Io {
    std::error_code code;
    std::string message;
    std::string display() const;
    std::error_code source() const { return code; }
    bool operator==(const Io&) const = default;
};

struct Ron {
    std::string message;
    std::string display() const;
    bool operator==(const Ron&) const = default;
};

struct Corrupt {
    std::string kind;  // a fixed word naming the kind of artifact
    std::string artifact_id;
    std::string message;
    std::string display() const;
    bool operator==(const Corrupt&) const = default;
};

struct Invalid {
    std::string message;
    std::string display() const;
    bool operator==(const Invalid&) const = default;
};

struct UnsupportedSchema {
    std::uint32_t found = 0;
    std::uint32_t supported = 0;
    std::string display() const;
    bool operator==(const UnsupportedSchema&) const = default;
};

struct NotFound {
    std::string item;  // such as "snapshot `7`" or "track `voice-1`"
    std::string display() const;
    bool operator==(const NotFound&) const = default;
};

}  // namespace store_error

// The failure of every project-store operation. Each variant has one fixed
// display text; `Sql` and `Io` also carry their cause.
class StoreError
    : public base::ErrorVariant<store_error::Sql, store_error::Io, store_error::Ron,
                                store_error::Corrupt, store_error::Invalid,
                                store_error::UnsupportedSchema, store_error::NotFound> {
  public:
    using ErrorVariant::ErrorVariant;

    using Sql = store_error::Sql;
    using Io = store_error::Io;
    using Ron = store_error::Ron;
    using Corrupt = store_error::Corrupt;
    using Invalid = store_error::Invalid;
    using UnsupportedSchema = store_error::UnsupportedSchema;
    using NotFound = store_error::NotFound;

    static StoreError sql(int code, std::string message);
    static StoreError io(std::error_code code);
    static StoreError io(std::error_code code, std::string message);
    static StoreError ron(std::string message);
    static StoreError corrupt(std::string kind, std::string artifact_id, std::string message);
    static StoreError invalid(std::string message);
    static StoreError unsupported_schema(std::uint32_t found, std::uint32_t supported);
    static StoreError not_found(std::string item);
    // A track record's failed check: `Invalid` with the same message, so the
    // same display text.
    static StoreError from_track(const track::TrackError& error);

    // Whether SQLite gave up on a project that another connection kept busy
    // or locked ("database is locked"): a failure that may pass later.
    bool busy() const;

    // Whether opening failed because the file's folder cannot be written:
    // Io with EROFS, EACCES or EPERM ("the folder {} is read-only").
    bool read_only_folder() const;

    // Whether no file was there to open: Io with ENOENT, which
    // `ProjectStore::open_existing` gives for a missing project.
    bool missing_file() const;
};

}  // namespace velmora::store
